/*
 * Checks how the default tables, built by vexil_precompute and dropped by vexil_forget, decide
 * what the spherical transforms do, and how a plan owns and scales its arrays. A typical test
 * builds the tables, fills a sphere_plan from fixed seeds, runs a transform and compares the
 * output with a reference or with the values that stood there before. The default instance is
 * shared state: a second vexil_precompute changes nothing until vexil_forget has run, so the order
 * of these calls matters. On the fast path, vexil_precompute_x must also run after the nodes are
 * set and before the first transform.
 */
#include "sphere/sphere_fixture.hpp"

#include <gorx/solver.hpp>
#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using gorx_test::sphere_plan;
using complex = std::complex<double>;

constexpr double eps = std::numeric_limits<double>::epsilon();

class SphereModule : public gorx_test::SphereTest {};

TEST_F(SphereModule, PrecomputedBandwidthIsTheNextPowerOfTwo) {
    // Each case is the requested bandwidth, the expected n_max and the expected t_max, where n_max
    // = 2^t_max. A request for 5 gives 8 = 2^3, an exact power such as 16 stays as it is, and 0 is
    // raised to 1.
    const int cases[][3] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1},  {3, 4, 2},
                            {4, 4, 2}, {5, 8, 3}, {16, 16, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        vexil_precompute(c[0], 1000.0, 0, 0);
        const gorx::sphere::tables* t = gorx::sphere::default_tables();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->n_max(), c[1]);
        EXPECT_EQ(t->t_max(), c[2]);
        const int n = t->n_max();
        // One row of n + 2 slots for each order 0 ... n, so n = 8 needs 9 * 10 = 90 values.
        std::vector<double> want((n + 1) * (n + 2));
        alpha_al_all(want.data(), n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), t->alpha()));
        beta_al_all(want.data(), n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), t->beta()));
        gamma_al_all(want.data(), n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), t->gamma()));
        // Without this the next case would still see the tables of this one, since a live instance
        // is kept.
        vexil_forget();
        EXPECT_EQ(gorx::sphere::default_tables(), nullptr);
    }
    // With VEXIL_NO_TABLES the instance still exists, but its three recurrence tables are null, so
    // a caller has to test the pointers before reading them.
    vexil_precompute(3, 1000.0, VEXIL_NO_TABLES | 0x1, 0);
    const gorx::sphere::tables* t = gorx::sphere::default_tables();
    EXPECT_EQ(t->flags(), VEXIL_NO_TABLES | 0x1u); // other bits are kept
    EXPECT_EQ(t->alpha(), nullptr);
    EXPECT_EQ(t->beta(), nullptr);
    EXPECT_EQ(t->gamma(), nullptr);
}

TEST_F(SphereModule, SecondPrecomputeKeepsTheFirstAndForgetIsIdempotent) {
    vexil_forget(); // not ready: nothing
    vexil_precompute(2, 1000.0, VEXIL_NO_FAST, 0);
    const gorx::sphere::tables* first = gorx::sphere::default_tables();
    const double* alpha = first->alpha();
    // Ignored because tables are live: bandwidth, flags and the table address stay those of the
    // first call. The same request after vexil_forget takes effect and rounds 9 up to 16.
    vexil_precompute(9, 1000.0, 0, 0);
    EXPECT_EQ(gorx::sphere::default_tables(), first);
    EXPECT_EQ(first->n_max(), 2);
    EXPECT_EQ(first->flags(), VEXIL_NO_FAST);
    EXPECT_EQ(first->alpha(), alpha);
    vexil_forget();
    vexil_forget();
    EXPECT_EQ(gorx::sphere::default_tables(), nullptr);
    vexil_precompute(9, 1000.0, VEXIL_NO_FAST, 0);
    EXPECT_EQ(gorx::sphere::default_tables()->n_max(), 16);
}

// Which of the four transforms act, by the state of the module and the plan's bandwidth.
TEST_F(SphereModule, DispatchCases) {
    struct dispatch_case {
        const char* name;
        bool prepare;
        int request;
        std::uint32_t wisdom_flags;
        int N;
        std::uint32_t plan_flags;
        bool dispatched; // vexil_trafo / vexil_adjoint act
        bool direct;     // vexil_trafo_direct / vexil_adjoint_direct act
    };
    // The bandwidth case asks for 2, which gives n_max = 2, and then runs a plan with N = 3, so
    // none of the four calls may act. VEXIL_NO_FAST stops only the dispatched pair, whereas at
    // this small N VEXIL_NO_TABLES stops the direct pair and the dispatched pair alike.
    const dispatch_case cases[] = {
        {"not prepared", false, 4, 0, 3, 0, false, false},
        {"prepared", true, 4, 0, 3, 0, true, true},
        {"direct stage flags are irrelevant", true, 4, 0, 4,
         VEXIL_DIRECT_NODE_STEP | VEXIL_DIRECT_POLY_STEP, true, true},
        {"bandwidth above n_max", true, 2, 0, 3, 0, false, false},
        {"no fast path", true, 4, VEXIL_NO_FAST, 3, VEXIL_NO_FAST, false, true},
        {"no tables", true, 4, VEXIL_NO_TABLES, 3, 0, false, false},
        {"neither", true, 4, VEXIL_NO_TABLES | VEXIL_NO_FAST, 3, VEXIL_NO_FAST, false, false},
    };
    // The reference values come from a plain precomputation.
    auto reference = [](int N, auto&& fill, bool forward) {
        // Builds and drops its own default instance, so it may only be called while none is live.
        // Otherwise its vexil_precompute would be ignored and its vexil_forget would drop the
        // caller's tables.
        vexil_precompute(4, 1000.0, 0, 0);
        sphere_plan plan(N, 9, 0);
        fill(plan);
        forward ? vexil_trafo_direct(plan.get()) : vexil_adjoint_direct(plan.get());
        vexil_forget();
        return forward ? plan.f() : plan.f_hat();
    };
    // Fixed seeds give every plan of a given size the same input, which is what permits exact
    // comparison below. Coefficients and values are both filled, so an idle transform is
    // recognised by output that has not changed.
    auto fill = [](sphere_plan& plan) {
        plan.random_nodes(11);
        plan.random_coefficients(12, complex(7, 7));
        plan.random_values(13);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both references are computed before the case prepares its own tables, as the lambda
        // requires.
        const auto want_f = reference(c.N, fill, true), want_f_hat = reference(c.N, fill, false);
        if (c.prepare) vexil_precompute(c.request, 1000.0, c.wisdom_flags, 0);
        using transform = void (*)(vexil_sphere_plan*);
        const std::pair<transform, bool> calls[] = {{vexil_trafo, c.dispatched},
                                                    {vexil_adjoint, c.dispatched},
                                                    {vexil_trafo_direct, c.direct},
                                                    {vexil_adjoint_direct, c.direct}};
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            sphere_plan plan(c.N, 9, c.plan_flags);
            fill(plan);
            const auto f0 = plan.f(), f_hat0 = plan.f_hat();
            calls[i].first(plan.get());
            // Calls 0 and 2 are forward and write f; calls 1 and 3 are adjoint and write f_hat.
            const bool forward = i % 2 == 0;
            // A call that acts must match the direct reference bit for bit, even when it is the
            // dispatched one; a call that does not act must leave the earlier output.
            const auto& want =
                calls[i].second ? (forward ? want_f : want_f_hat) : (forward ? f0 : f_hat0);
            EXPECT_EQ(forward ? plan.f() : plan.f_hat(), want) << "call " << i;
            if (forward)
                EXPECT_EQ(plan.f_hat(), f_hat0) << "call " << i;
            else
                EXPECT_EQ(plan.f(), f0) << "call " << i;
        }
        vexil_forget();
    }
}

// On the fast path the window data come from vexil_precompute_x: a plan without them is not
// prepared, and its transforms leave the output untouched as in the other unprepared cases.
TEST_F(SphereModule, FastPathWithoutNodePrecomputationDoesNothing) {
    vexil_precompute(8, 1000.0, 0, 0);
    // The stage flags do not lift the requirement: both flag sets need the node data.
    for (const std::uint32_t flags : {0u, VEXIL_DIRECT_NODE_STEP | VEXIL_DIRECT_POLY_STEP}) {
        sphere_plan plan(8, 20, flags, 0x611, 6);
        plan.random_nodes(31);
        plan.random_coefficients(32);
        plan.random_values(33);
        const auto f0 = plan.f(), f_hat0 = plan.f_hat();
        vexil_trafo(plan.get());
        EXPECT_EQ(plan.f(), f0);
        vexil_adjoint(plan.get());
        EXPECT_EQ(plan.f_hat(), f_hat0);
        // The same plan starts to work once its node data exist, so the earlier idle calls have
        // not spoiled it.
        vexil_precompute_x(plan.get());
        vexil_trafo(plan.get());
        EXPECT_NE(plan.f(), f0);
    }
}

TEST_F(SphereModule, OrthonormalForwardScalesFHatUnlessKept) {
    vexil_precompute(3, 1000.0, 0, 0);
    // Without VEXIL_KEEP_F_HAT the plan works in f_hat itself, and a forward transform leaves the
    // scaled coefficients there. With it, work_coeffs is a separate array, so the transform can be
    // repeated with the same result.
    sphere_plan scaled(3, 7, VEXIL_ORTHONORMAL), kept(3, 7, VEXIL_ORTHONORMAL | VEXIL_KEEP_F_HAT);
    for (auto* p : {&scaled, &kept}) {
        p->random_nodes(14);
        p->random_coefficients(15);
    }
    // Also serves as the unscaled input of the other plan, which was filled from the same seed.
    const auto original = kept.f_hat();
    vexil_trafo(kept.get());
    const auto first = kept.f();
    vexil_trafo(kept.get());
    EXPECT_EQ(kept.f(), first);
    EXPECT_EQ(kept.f_hat(), original);
    EXPECT_NE(kept->work_coeffs, kept->f_hat);

    vexil_trafo(scaled.get());
    EXPECT_EQ(scaled.f(), first);
    EXPECT_EQ(scaled->work_coeffs, scaled->f_hat);
    const std::int64_t i = gorx_test::coefficient_index(3, 2, -1);
    // The factor is sqrt((2k + 1) / (4 pi)); for degree k = 2 it is sqrt(5 / (4 pi)), about 0.631.
    EXPECT_LE(std::abs(scaled->f_hat[i] - original[i] * std::sqrt(5 / (4 * std::numbers::pi))),
              2 * eps * std::abs(original[i]));
}

TEST_F(SphereModule, AdjointClearsUnusedEntries) {
    vexil_precompute(4, 1000.0, 0, 0);
    // Tables for bandwidth 4 also serve the smaller plan with N = 1.
    for (int N : {1, 4}) {
        sphere_plan plan(N, 8, VEXIL_CLEAR_UNUSED);
        plan.random_nodes(16);
        plan.random_values(17);
        // Non-zero everywhere, so an entry outside the triangle can only be zero afterwards if the
        // adjoint cleared it.
        std::fill(plan->f_hat, plan->f_hat + plan->N_total, complex(5, 5));
        vexil_adjoint(plan.get());
        for (std::int64_t i = 0; i < plan->N_total; ++i)
            if (!gorx_test::in_triangle(N, i)) {
                EXPECT_EQ(plan->f_hat[i], complex(0)) << i;
            }
    }
}

TEST_F(SphereModule, PlanLifeCycle) {
    vexil_sphere_plan plan;
    vexil_init(&plan, 3, 11);
    EXPECT_EQ(plan.flags, VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F);
    EXPECT_EQ(plan.N, 3);
    // The coefficient array is a square of side 2N + 2, here 8 * 8 = 64, which is more than the (N
    // + 1)^2 = 16 coefficients in use.
    EXPECT_EQ(plan.N_total, 64);
    EXPECT_EQ(plan.M_total, 11);
    EXPECT_NE(plan.x, nullptr);
    EXPECT_NE(plan.f, nullptr);
    EXPECT_NE(plan.f_hat, nullptr);
    EXPECT_EQ(plan.work_coeffs, nullptr);
    vexil_finalize(&plan);
    vexil_finalize(nullptr);

    // Arrays not owned are the caller's and stay as the caller set them.
    std::vector<double> x(2 * 4, 0.1);
    // Sizes for N = 2 and M = 4: (2 * 2 + 2)^2 = 36 coefficients, 4 values and, above, two
    // coordinates per node.
    std::vector<complex> f_hat(36), f(4);
    vexil_sphere_plan borrowed;
    borrowed.x = x.data();
    borrowed.f_hat = f_hat.data();
    borrowed.f = f.data();
    // No VEXIL_OWN_ flag is passed, so the three pointers have to be set before this call. Only
    // work_coeffs is allocated here, because of VEXIL_KEEP_F_HAT.
    vexil_init_advanced(&borrowed, 2, 4, VEXIL_NO_FAST | VEXIL_KEEP_F_HAT);
    EXPECT_EQ(borrowed.x, x.data());
    EXPECT_EQ(borrowed.f_hat, f_hat.data());
    EXPECT_EQ(borrowed.f, f.data());
    EXPECT_NE(borrowed.work_coeffs, nullptr);

    // The header's operations are the spherical transforms.
    vexil_precompute(2, 1000.0, 0, 0);
    // A single coefficient of 1 makes every value cos(theta). Coordinates are in turns, so 0.1
    // means theta = 36 degrees and a value near 0.809.
    f_hat[gorx_test::coefficient_index(2, 1, 0)] = 1.0; // P~_1^0 = cos theta
    matvec_plan* header = &borrowed;
    header->matvec_forward(header);
    for (const auto& v : f) EXPECT_LE(std::abs(v - std::cos(2 * std::numbers::pi * 0.1)), 2 * eps);
    header->matvec_adjoint(header);
    // This entry was zero before, so a non-zero value shows that the adjoint wrote into the
    // caller's array.
    EXPECT_NE(f_hat[gorx_test::coefficient_index(2, 2, 1)], complex(0));
    vexil_finalize(&borrowed);
    EXPECT_EQ(borrowed.x, x.data());
}

// The solver drives a spherical plan through its header: CGNE interpolates M scattered values
// with a bandwidth-2 expansion (9 coefficients) in M steps; in floating point two more steps
// bring the residual down to the rounding floor (measured: 2000 eps after M steps, 1.2 eps
// after M + 2).
TEST_F(SphereModule, SolverInterpolatesThroughTheSphericalPlan) {
    constexpr int N = 2, M = 6;
    vexil_precompute(N, 1000.0, 0, 0);
    sphere_plan plan(N, M, VEXIL_ORTHONORMAL);
    plan.random_nodes(18);
    solver_state_complex s;
    solver_init_advanced_complex(&s, plan.get(), ITER_CGNE);
    plan.random_values(19);
    // The samples are copied out because the solver keeps its own array. Samples and the zero
    // start estimate must both be in place before solver_before_loop_complex computes the first
    // residual.
    std::copy(plan->f, plan->f + M, s.samples);
    std::fill(s.estimate, s.estimate + plan->N_total, complex(0));
    solver_before_loop_complex(&s);
    const double first = s.residual_norm2;
    for (int step = 0; step < M + 2; ++step) solver_loop_one_step_complex(&s);
    // residual_norm2 is a squared norm, hence the square root of the ratio.
    EXPECT_LT(std::sqrt(s.residual_norm2 / first), 16 * eps);
    const gorx_complex* f_hat = plan->f_hat;
    // Copied rather than repointed: without VEXIL_KEEP_F_HAT the transform scales f_hat in place,
    // and s.estimate must not be changed by it.
    std::copy(s.estimate, s.estimate + plan->N_total, plan->f_hat);
    vexil_trafo(plan.get());
    for (int j = 0; j < M; ++j)
        EXPECT_LE(std::abs(plan->f[j] - s.samples[j]), 16 * eps * std::sqrt(first));
    EXPECT_EQ(plan->f_hat, f_hat);
    solver_finalize_complex(&s);
}

} // namespace
