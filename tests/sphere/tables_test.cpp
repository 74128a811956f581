// Tables as values: what decides whether two requests share one tables object, and plans with
// tables of their own (vexil_use_tables) against plans on the default instance.
#include "sphere/sphere_fixture.hpp"

#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace {

using gorx::sphere::shared_tables;
using gorx_test::sphere_plan;

class SphereTables : public gorx_test::SphereTest {};

TEST_F(SphereTables, SharedWhileAliveByContent) {
    struct request {
        int bandwidth;
        double threshold;
        std::uint32_t flags;
    };
    struct share_case {
        const char* name;
        request first, second;
        bool shared;
    };
    const share_case cases[] = {
        {"same request", {20, 1000.0, 0}, {20, 1000.0, 0}, true},
        {"same power of two", {17, 1000.0, 0}, {32, 1000.0, 0}, true},
        {"another power of two", {16, 1000.0, 0}, {17, 1000.0, 0}, false},
        {"another threshold", {20, 1000.0, 0}, {20, 10.0, 0}, false},
        {"threshold without a set", {20, 1000.0, VEXIL_NO_FAST}, {20, 10.0, VEXIL_NO_FAST}, true},
        {"threshold below the fast path", {4, 1000.0, 0}, {3, 10.0, 0}, true},
        {"fast path or not", {20, 1000.0, 0}, {20, 1000.0, VEXIL_NO_FAST}, false},
        {"whole tables or not", {20, 1000.0, 0}, {20, 1000.0, VEXIL_NO_TABLES}, false},
    };
    for (const share_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = gorx::sphere::tables::built_count();
        const auto a = shared_tables(c.first.bandwidth, c.first.threshold, c.first.flags, 0);
        const auto b = shared_tables(c.second.bandwidth, c.second.threshold, c.second.flags, 0);
        EXPECT_EQ(a == b, c.shared);
        EXPECT_EQ(gorx::sphere::tables::built_count() - built, c.shared ? 1u : 2u);
    }
    // Released with the last holder: the next request builds anew.
    const auto built = gorx::sphere::tables::built_count();
    shared_tables(20, 1000.0, 0, 0);
    shared_tables(20, 1000.0, 0, 0);
    EXPECT_EQ(gorx::sphere::tables::built_count() - built, 2u);
    // Every request gets the default instance's content but never the instance itself.
    vexil_precompute(20, 1000.0, 0, 0);
    EXPECT_NE(shared_tables(20, 1000.0, 0, 0).get(), gorx::sphere::default_tables());
}

// A plan reading tables of its own, with its own buffers, computes what a plan on the default
// instance of the same precomputation computes, bit for bit, on one thread and on several, and
// vexil_precompute / vexil_forget do not reach it.
TEST_F(SphereTables, PlanWithTablesOfItsOwn) {
    constexpr int N = 40, M = 500;
    for (const std::uint32_t flags : {0u, VEXIL_NO_TABLES})
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", threads " << threads);
            auto run = [&](const gorx::sphere::tables* own) {
                sphere_plan plan(N, M, VEXIL_KEEP_F_HAT | VEXIL_ORTHONORMAL,
                                 VEXIL_DEFAULT_NODE_FLAGS, 6);
                vexil_set_threads(plan.get(), threads);
                vexil_use_tables(plan.get(), own);
                plan.random_nodes(3);
                plan.random_coefficients(4);
                vexil_precompute_x(plan.get());
                vexil_trafo(plan.get());
                const std::vector<std::complex<double>> f = plan.f();
                vexil_adjoint(plan.get());
                return std::pair{f, plan.f_hat()};
            };
            vexil_precompute(N, 1000.0, flags, 0);
            const auto on_default = run(nullptr);
            vexil_forget();
            const gorx::sphere::tables own(N, 1000.0, flags, 0, 2);
            EXPECT_EQ(run(&own), on_default);
            vexil_precompute(8, 10.0, VEXIL_NO_FAST, 0); // someone else's default instance
            EXPECT_EQ(run(&own), on_default);
            vexil_forget();
        }
}

// A plan given tables (and more threads after them) and taken back to the default instance reads
// the default instance again.
TEST_F(SphereTables, PlanReturnsToTheDefaultInstance) {
    const gorx::sphere::tables own(10, 1000.0, 0, 0);
    sphere_plan plan(10, 30, VEXIL_KEEP_F_HAT, VEXIL_DEFAULT_NODE_FLAGS, 4);
    plan.random_nodes(5);
    plan.random_coefficients(6);
    vexil_use_tables(plan.get(), &own);
    vexil_set_threads(plan.get(), 4);
    vexil_precompute_x(plan.get());
    vexil_trafo(plan.get());
    const auto f = plan.f();
    vexil_use_tables(plan.get(), nullptr);
    EXPECT_EQ(plan->scratch, nullptr);
    plan.random_values(7);
    const auto untouched = plan.f();
    vexil_trafo(plan.get()); // no default instance: nothing
    EXPECT_EQ(plan.f(), untouched);
    vexil_precompute(10, 1000.0, 0, 0);
    vexil_trafo(plan.get());
    EXPECT_EQ(plan.f(), f);
}

// A static object of the program releases its plan and the default instance after main, when
// the statics made after it are gone: the library's own (the default instance, the planner lock)
// must still work then. This object is made before them; a fault shows as a crash at exit.
struct released_at_exit {
    bool used = false;
    vexil_sphere_plan plan{};
    ~released_at_exit() {
        if (!used) return;
        vexil_finalize(&plan);
        vexil_forget();
    }
} kept;

TEST(SphereTablesAtExit, PlanAndDefaultInstanceOutliveMain) {
    vexil_precompute(20, 1000.0, 0, 0);
    vexil_init(&kept.plan, 20, 50);
    kept.used = true;
}

} // namespace
