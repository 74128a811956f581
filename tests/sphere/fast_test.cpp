// The fast spherical transforms against the direct sums, and the properties of the pipeline.
#include "sphere/sphere_fixture.hpp"

#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace {

using complex = std::complex<double>;
using gorx_test::sphere_plan;

// The program's node-transform flags, and the library default that also orders the nodes.
constexpr std::uint32_t program_node_flags =
    PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;
constexpr std::uint32_t ordered_node_flags = VEXIL_DEFAULT_NODE_FLAGS;
constexpr int cutoff = 6;

double max_abs(const std::vector<complex>& v) {
    double m = 0.0;
    for (const auto& z : v) m = std::max(m, std::abs(z));
    return m;
}

double relative_error(const std::vector<complex>& got, const std::vector<complex>& want) {
    double e = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) e = std::max(e, std::abs(got[i] - want[i]));
    return e / max_abs(want);
}

constexpr double eps = 2.220446049250313e-16;

// Error bounds of the pipeline relative to the largest direct value, from the errors measured
// with 300 random nodes and coefficients (in brackets) and a safety factor of about 4:
// - the node stage with cut-off 6 and oversampling 4N/(2N+2) >= 1.67 is accurate to
//   about 4e-11 [3.7e-11 at N = 5, falling as the oversampling approaches 2];
// - the stabilised polynomial transform at threshold 1000 loses accuracy roughly with the square
//   of the threshold and a power of N [5.6e-14 at N = 16, 1.1e-12 at 32, 1.3e-11 at 64, adjoint];
// - with both stages direct only the summation rounding remains [7e-14 at N = 64].
double polynomial_stage_bound(int N) {
    if (N <= 9) return 3e-14;
    if (N <= 16) return 2.5e-13;
    if (N <= 32) return 5e-12;
    return 5e-11;
}

double error_bound(int N, std::uint32_t step_flags) {
    double bound = 8.0 * eps * (N + 8) * (N + 8); // summation rounding of the direct stages
    if (!(step_flags & VEXIL_DIRECT_NODE_STEP)) bound += 1.5e-10;
    if (!(step_flags & VEXIL_DIRECT_POLY_STEP)) bound += polynomial_stage_bound(N);
    return bound;
}

struct step_flags {
    std::uint32_t flags;
    const char* name;
};
constexpr step_flags step_cases[] = {
    {0, "fast stages"},
    {VEXIL_DIRECT_POLY_STEP, "direct polynomial stage"},
    {VEXIL_DIRECT_NODE_STEP, "direct node stage"},
    {VEXIL_DIRECT_POLY_STEP | VEXIL_DIRECT_NODE_STEP, "direct stages"},
};

class FastTransform : public gorx_test::SphereTest, public ::testing::WithParamInterface<int> {};

TEST_P(FastTransform, ForwardAgreesWithDirectSum) {
    const int N = GetParam();
    vexil_precompute(N, 1000.0, 0, 0);
    for (const auto& step : step_cases) {
        sphere_plan plan(N, 300, VEXIL_ORTHONORMAL | VEXIL_KEEP_F_HAT | step.flags,
                         program_node_flags, cutoff);
        plan.random_nodes(11);
        plan.random_coefficients(12, complex(7, 7)); // spare entries must not matter
        vexil_precompute_x(plan.get());
        vexil_trafo_direct(plan.get());
        const auto want = plan.f();
        vexil_trafo(plan.get());
        const double err = relative_error(plan.f(), want);
        EXPECT_LE(err, error_bound(N, step.flags)) << step.name << ", N = " << N;
    }
}

TEST_P(FastTransform, AdjointAgreesWithDirectSum) {
    const int N = GetParam();
    vexil_precompute(N, 1000.0, 0, 0);
    for (const auto& step : step_cases) {
        sphere_plan plan(N, 300, VEXIL_ORTHONORMAL | VEXIL_CLEAR_UNUSED | step.flags,
                         program_node_flags, cutoff);
        plan.random_nodes(21);
        plan.random_values(22);
        vexil_precompute_x(plan.get());
        vexil_adjoint_direct(plan.get());
        const auto want = plan.f_hat();
        std::fill(plan->f_hat, plan->f_hat + plan->N_total, complex(5, 5));
        vexil_adjoint(plan.get());
        const double err = relative_error(plan.f_hat(), want);
        EXPECT_LE(err, error_bound(N, step.flags)) << step.name << ", N = " << N;
        // Everything outside the triangle is cleared exactly.
        for (std::int64_t i = 0; i < plan->N_total; ++i) {
            if (!gorx_test::in_triangle(N, i)) {
                ASSERT_EQ(plan->f_hat[i], complex(0)) << i;
            }
        }
    }
}

// <A f^, f> = <f^, A^H f> for the fast pair when the spare entries of f^ are zero.
TEST_P(FastTransform, FastPairIsAdjoint) {
    const int N = GetParam();
    vexil_precompute(N, 1000.0, 0, 0);
    sphere_plan plan(N, 257, VEXIL_ORTHONORMAL | VEXIL_KEEP_F_HAT, ordered_node_flags, cutoff);
    plan.random_nodes(31);
    vexil_precompute_x(plan.get());
    plan.random_coefficients(32);
    const auto f_hat = plan.f_hat();
    vexil_trafo(plan.get());
    const auto a_f_hat = plan.f();
    plan.random_values(33);
    const auto f = plan.f();
    vexil_adjoint(plan.get());
    complex lhs = 0, rhs = 0;
    double scale = 0;
    for (std::size_t j = 0; j < f.size(); ++j) {
        lhs += std::conj(f[j]) * a_f_hat[j];
        scale += std::abs(f[j]) * std::abs(a_f_hat[j]);
    }
    for (std::int64_t i = 0; i < plan->N_total; ++i)
        rhs += std::conj(plan->f_hat[i]) * f_hat[static_cast<std::size_t>(i)];
    EXPECT_LE(std::abs(lhs - rhs), 1e-13 * scale * N) << "N = " << N;
}

INSTANTIATE_TEST_SUITE_P(Bandwidths, FastTransform, ::testing::Values(5, 8, 9, 16, 32, 64));

class FastPath : public gorx_test::SphereTest {};

TEST_F(FastPath, KeepFHatLeavesCoefficientsAndRepeatsExactly) {
    vexil_precompute(12, 1000.0, 0, 0);
    sphere_plan plan(12, 100, VEXIL_ORTHONORMAL | VEXIL_KEEP_F_HAT, program_node_flags, cutoff);
    plan.random_nodes(41);
    plan.random_coefficients(42);
    vexil_precompute_x(plan.get());
    const auto f_hat = plan.f_hat();
    vexil_trafo(plan.get());
    const auto first = plan.f();
    vexil_trafo(plan.get());
    EXPECT_EQ(plan.f_hat(), f_hat);
    EXPECT_EQ(plan.f(), first);
}

TEST_F(FastPath, ForwardWithoutKeepOverwritesCoefficients) {
    vexil_precompute(6, 1000.0, 0, 0);
    sphere_plan plan(6, 50, 0, program_node_flags, cutoff);
    plan.random_nodes(43);
    plan.random_coefficients(44);
    vexil_precompute_x(plan.get());
    const auto f_hat = plan.f_hat();
    vexil_trafo(plan.get());
    EXPECT_NE(plan.f_hat(), f_hat);
    // Row 0 (order N+1) and column 0 carry nothing after the conversion to Fourier series.
    for (std::int64_t i = 0; i < 14; ++i) EXPECT_EQ(plan->f_hat[i], complex(0));
    for (std::int64_t r = 0; r < 14; ++r) EXPECT_EQ(plan->f_hat[14 * r], complex(0));
}

TEST_F(FastPath, BandwidthAboveThePrecomputedOneLeavesOutputUntouched) {
    vexil_precompute(8, 1000.0, 0, 0);
    sphere_plan plan(9, 20, 0, program_node_flags, cutoff);
    plan.random_nodes(45);
    plan.random_coefficients(46);
    plan.random_values(47);
    vexil_precompute_x(plan.get());
    const auto f = plan.f();
    const auto f_hat = plan.f_hat();
    vexil_trafo(plan.get());
    EXPECT_EQ(plan.f(), f);
    vexil_adjoint(plan.get());
    EXPECT_EQ(plan.f_hat(), f_hat);
}

TEST_F(FastPath, ModuleStateAndNodePlans) {
    vexil_precompute(5, 1000.0, 0, 0);
    EXPECT_EQ(gorx::sphere::default_tables()->n_max(), 8);
    EXPECT_NE(gorx::sphere::default_tables()->poly_set(), nullptr);
    {
        sphere_plan plan(5, 10, VEXIL_NO_FAST, program_node_flags, cutoff);
        EXPECT_EQ(plan->node_plan.N, nullptr); // no node plan, and finalize leaves it alone
    }
    sphere_plan plan(5, 10, 0, program_node_flags, cutoff);
    EXPECT_EQ(plan->node_plan.N[0], 12);
    EXPECT_EQ(plan->node_plan.n[1], 20);
    vexil_forget();
    EXPECT_EQ(gorx::sphere::default_tables(), nullptr);
    vexil_precompute(4, 1000.0, 0, 0);
    EXPECT_EQ(gorx::sphere::default_tables()->poly_set(), nullptr); // direct sums only
}

// Without whole tables the set copies its rows, and the fast path still works.
TEST_F(FastPath, NoTablesUsesCopiedRecurrences) {
    vexil_precompute(10, 1000.0, 0, 0);
    sphere_plan plan(10, 80, VEXIL_KEEP_F_HAT, program_node_flags, cutoff);
    plan.random_nodes(51);
    plan.random_coefficients(52);
    vexil_precompute_x(plan.get());
    vexil_trafo_direct(plan.get());
    const auto want = plan.f();
    vexil_forget();
    vexil_precompute(10, 1000.0, VEXIL_NO_TABLES, 0);
    vexil_trafo(plan.get());
    EXPECT_LE(relative_error(plan.f(), want), error_bound(10, 0));
}

// Plans of bandwidth <= 4 carry node plans that are never used (for N = 0 their FFT lengths
// are 0, for N = 1 shorter than the window); creating, preparing and releasing them is harmless
// and the direct sums still serve.
TEST_F(FastPath, SmallBandwidthsKeepTheirNodePlansHarmless) {
    for (int N = 0; N <= 4; ++N) {
        vexil_precompute(N, 1000.0, 0, 0);
        sphere_plan plan(N, 7, VEXIL_KEEP_F_HAT, program_node_flags, cutoff);
        plan.random_nodes(60 + N);
        plan.random_coefficients(70 + N);
        vexil_precompute_x(plan.get());
        vexil_trafo_direct(plan.get());
        const auto want = plan.f();
        vexil_trafo(plan.get());
        EXPECT_EQ(plan.f(), want) << "N = " << N;
        vexil_forget();
    }
}

} // namespace
