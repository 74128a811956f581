// The spherical transform on several threads, through the reconstruction layer and the plan
// routines: agreement with one thread, run-to-run identity, the precomputation on threads.
#include "reconstruction/layer_fixture.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <complex>
#include <vector>

using namespace gorx_test;

namespace {

using cvector = std::vector<std::complex<double>>;

struct outputs {
    cvector forward, adjoint;
};

outputs run(int N, const std::vector<gorx::node>& nodes, int threads, bool direct_poly = false,
            double threshold = 10.0) {
    gorx::transform_options o;
    o.threads = threads;
    o.threshold = threshold;
    o.direct_poly_step = direct_poly;
    gorx::sphere_transform t(N, nodes, o);
    const gorx::coefficients a = random_coefficients(N, 11);
    outputs out;
    out.forward.resize(nodes.size());
    t.forward(a, out.forward);
    gorx::coefficients b(N);
    t.adjoint(out.forward, b);
    out.adjoint.assign(b.data().begin(), b.data().end());
    return out;
}

} // namespace

// The threaded forward transform differs from the single-threaded one only through the FFT
// (measured: no difference up to N = 64, 3e-16 at 128). The threaded scatter adds the nodes'
// contributions to a grid point in another order (1e-16 relative in the node transform's
// adjoint), and the transposed polynomial transforms amplify that as they amplify any change in
// the last bit: with threshold 10, 2.5e-15 (N = 16), 9e-15 (45), 3e-14 (64) between the counts,
// where a last-bit change of the values moves the single-threaded adjoint by 2.4e-14 at N = 64
// (threshold 1000: 9.5e-13 between counts, 9.1e-13 from the last bit).
TEST(SphereThreads, ForwardAndAdjointAgreeAcrossCounts) {
    for (const int N : {16, 45, 64}) {
        const auto nodes = random_nodes(6000, 5);
        const outputs one = run(N, nodes, 1);
        for (const int threads : {2, 7}) {
            const outputs many = run(N, nodes, threads);
            EXPECT_LE(relative_error(many.forward, one.forward), 1e-14) << N << " " << threads;
            EXPECT_LE(relative_error(many.adjoint, one.adjoint), 1e-13) << N << " " << threads;
        }
    }
}

TEST(SphereThreads, DirectPolynomialStageOnThreads) {
    const auto nodes = random_nodes(2000, 9);
    const outputs one = run(20, nodes, 1, true), many = run(20, nodes, 7, true);
    EXPECT_LE(relative_error(many.forward, one.forward), 1e-14);
    EXPECT_LE(relative_error(many.adjoint, one.adjoint), 1e-14);
}

// From run to run, and from one count >= 2 to another, bit for bit.
TEST(SphereThreads, AdjointIsTheSameFromRunToRun) {
    const auto nodes = random_nodes(6000, 6);
    const outputs first = run(64, nodes, 7), second = run(64, nodes, 7), third = run(64, nodes, 3);
    EXPECT_EQ(first.adjoint, second.adjoint);
    EXPECT_EQ(first.forward, second.forward);
    EXPECT_EQ(first.adjoint, third.adjoint);
    EXPECT_EQ(first.forward, third.forward);
}

// The set precomputed on threads is the set precomputed on one: a single-threaded plan gives the
// same bits with either.
TEST(SphereThreads, PrecomputationOnThreadsBuildsTheSameSet) {
    constexpr int N = 40, M = 3000;
    const auto nodes = random_nodes(M, 2);
    const gorx::coefficients a = random_coefficients(N, 4);
    auto transform_with = [&](int precompute_threads, std::uint32_t module_flags) {
        vexil_forget();
        vexil_precompute_threads(N, 1000.0, module_flags, 0, precompute_threads);
        vexil_sphere_plan plan{};
        vexil_init(&plan, N, M);
        for (int j = 0; j < M; ++j) {
            plan.x[2 * j] = gorx::scaled_longitude(nodes[j].phi);
            plan.x[2 * j + 1] = gorx::scaled_colatitude(nodes[j].theta);
        }
        vexil_precompute_x(&plan);
        std::vector<std::complex<double>> f_hat(plan.N_total);
        a.to_plan_layout(f_hat);
        std::copy(f_hat.begin(), f_hat.end(), plan.f_hat);
        vexil_trafo(&plan);
        cvector f(plan.f, plan.f + M);
        vexil_adjoint(&plan);
        cvector back(plan.f_hat, plan.f_hat + plan.N_total);
        vexil_finalize(&plan);
        vexil_forget();
        f.insert(f.end(), back.begin(), back.end());
        return f;
    };
    for (const std::uint32_t flags : {0u, VEXIL_NO_TABLES})
        EXPECT_EQ(transform_with(6, flags), transform_with(1, flags)) << flags;
}

TEST(SphereThreads, NegativeCountIsRefused) {
    gorx::transform_options o;
    o.threads = -1;
    EXPECT_THROW(gorx::sphere_transform(16, random_nodes(10, 1), o), gorx::error);
}
