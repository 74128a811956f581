// Direct node transforms against closed forms.
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace {

using nfft_test::owning;
using nfft_test::scoped_plan;

constexpr double pi = std::numbers::pi;
constexpr double eps = 2.220446049250313e-16;

void init_direct(scoped_plan& plan, std::initializer_list<int> N, int M) {
    int lengths[4], grid[4];
    int d = 0;
    for (const int v : N) {
        lengths[d] = v;
        grid[d++] = 2 * v;
    }
    gorx_init_guru(plan.get(), d, lengths, M, grid, 1, owning, FFTW_ESTIMATE);
}

TEST(DirectTransform, ExactValues) {
    scoped_plan plan;
    init_direct(plan, {4, 6, 2}, 3);
    gorx_plan& p = plan.plan;
    // Node 0 at the origin: every term is 1, the sum N_total exactly.
    const double x[] = {0.0, 0.0, 0.0, 0.31, -0.27, 0.11, -0.5, 0.4999, -0.01};
    std::copy(std::begin(x), std::end(x), p.x);
    for (std::int64_t k = 0; k < p.N_total; ++k) p.f_hat[k] = 1.0;
    gorx_trafo_direct(&p);
    EXPECT_EQ(p.f[0], gorx_complex(48.0, 0.0));
    // Only the frequency 0, at position (2, 3, 1): 1 at every node, exactly.
    for (std::int64_t k = 0; k < p.N_total; ++k) p.f_hat[k] = 0.0;
    p.f_hat[(2 * 6 + 3) * 2 + 1] = 1.0;
    gorx_trafo_direct(&p);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(p.f[j], gorx_complex(1.0, 0.0)) << j;
}

TEST(DirectTransform, HalfPeriodNode) {
    scoped_plan plan;
    init_direct(plan, {4, 4}, 1);
    plan->x[0] = -0.5;
    plan->x[1] = 0.0;
    for (std::int64_t k = 0; k < 16; ++k) plan->f_hat[k] = 0.0;
    plan->f_hat[3 * 4 + 2] = 1.0; // frequency (1, 0)
    gorx_trafo_direct(plan.get());
    EXPECT_NEAR(plan->f[0].real(), -1.0, 4 * eps);
    EXPECT_NEAR(plan->f[0].imag(), 0.0, 4 * eps);
}

// Position i of a one-dimensional plan holds frequency i - N/2 (odd N: i - floor(N/2)), in both
// directions.
TEST(DirectTransform, OneDimensionalFrequencyPositions) {
    for (const int N : {4, 5}) {
        scoped_plan plan;
        init_direct(plan, {N}, 1);
        const double x = 0.137;
        plan->x[0] = x;
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < N; ++k) plan->f_hat[k] = k == i ? 1.0 : 0.0;
            gorx_trafo_direct(plan.get());
            const double k = i - N / 2;
            EXPECT_NEAR(std::abs(plan->f[0] - std::exp(gorx_complex(0, -2 * pi * k * x))), 0.0,
                        4 * eps)
                << N << " " << i;
        }
        plan->f[0] = 1.0;
        gorx_adjoint_direct(plan.get());
        for (int i = 0; i < N; ++i) {
            const double k = i - N / 2;
            EXPECT_NEAR(std::abs(plan->f_hat[i] - std::exp(gorx_complex(0, 2 * pi * k * x))), 0.0,
                        4 * eps)
                << N << " " << i;
        }
    }
}

// Adjoint then forward is the product with the kernel sum_k e^{-2 pi i k (x_j - x_l)}, per axis
// the Dirichlet kernel D_N(y) = e^{i pi y} sin(pi N y) / sin(pi y).
TEST(DirectTransform, GramMatrixIsTheDirichletKernel) {
    scoped_plan plan;
    init_direct(plan, {6, 8}, 9);
    nfft_test::fill_random(plan.get(), 11);
    gorx_plan& p = plan.plan;
    const auto f = nfft_test::copy_of(p.f, p.M_total);
    auto dirichlet = [](int N, double y) {
        if (y == 0.0) return gorx_complex(N, 0.0);
        return std::exp(gorx_complex(0.0, pi * y)) * (std::sin(pi * N * y) / std::sin(pi * y));
    };
    gorx_adjoint_direct(&p);
    gorx_trafo_direct(&p);
    for (int j = 0; j < 9; ++j) {
        gorx_complex expected = 0.0;
        for (int l = 0; l < 9; ++l)
            expected += f[l] * dirichlet(6, p.x[2 * j] - p.x[2 * l]) *
                        dirichlet(8, p.x[2 * j + 1] - p.x[2 * l + 1]);
        // Each of the 9 * 48 terms carries a few rounding errors of its exponential.
        EXPECT_NEAR(std::abs(p.f[j] - expected), 0.0, 9 * 48 * 8 * eps) << j;
    }
}

} // namespace
