// Where the fast transforms put things: window placement and wrap splitting, the deconvolution's
// quadrants (octants, ...) for every dimension, the node order, and the equivalences between modes
// and entries.
#include "nonequispaced/geometry.hpp"
#include "nonequispaced/weights.hpp"
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace nfft_test;
using gorx::nonequispaced::axis_run;
using gorx::nonequispaced::window_run;

// n = 32, m = 6: u = floor(32 x), the window covers (u-6 ... u+7) mod 32; start and end are its
// first and last grid index; a wrapping window runs start ... 31, then 0 ... end.
TEST(WindowPlacement, StartEndAndWrap) {
    struct {
        double x;
        std::int64_t u, start, end;
    } const cases[] = {{-0.5, -16, 10, 23}, {-0.3, -10, 16, 29}, {0.0, 0, 26, 7},
                       {0.1, 3, 29, 10},    {0.2, 6, 0, 13},     {0.49, 15, 9, 22}};
    for (const auto& c : cases) {
        EXPECT_EQ(gorx::nonequispaced::window_cell(c.x, 32), c.u) << c.x;
        const axis_run run = window_run(c.x, 32, 6);
        EXPECT_EQ(run.start, c.start) << c.x;
        const bool wraps = c.start > c.end;
        EXPECT_EQ(run.first, wraps ? 32 - c.start : 14) << c.x;
        EXPECT_EQ((run.start + 13) % 32, c.end) << c.x;
    }
}

/// The grid after the scatter of a single node with value 1: the adjoint's FFT must preserve its
/// input to leave the grid readable.
std::vector<gorx_complex> scattered_grid(int n, int N, int m, double x0, double x1) {
    scoped_plan plan;
    const int sizes[] = {N, N}, lengths[] = {n, n};
    gorx_init_guru(plan.get(), 2, sizes, 1, lengths, m,
                   PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | owning,
                   FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    plan->x[0] = x0;
    plan->x[1] = x1;
    plan->f[0] = 1.0;
    gorx_precompute_one_psi(plan.get());
    gorx_adjoint_2d(plan.get());
    return copy_of(plan->fft_out, plan->grid_total);
}

/// Expected grid: weight w_0[l_0] w_1[l_1] at ((u_0-m+l_0) mod n, (u_1-m+l_1) mod n), else 0.
std::vector<gorx_complex> expected_grid(int n, int N, int m, double x0, double x1) {
    scoped_plan plan;
    const int sizes[] = {N, N}, lengths[] = {n, n};
    gorx_init_guru(plan.get(), 2, sizes, 1, lengths, m, owning, FFTW_ESTIMATE);
    std::vector<double> w0(2 * m + 2), w1(2 * m + 2);
    gorx::nonequispaced::kaiser_bessel_weights(plan.get(), 0, x0, w0.data());
    gorx::nonequispaced::kaiser_bessel_weights(plan.get(), 1, x1, w1.data());
    std::vector<gorx_complex> grid(static_cast<std::size_t>(n) * n, 0.0);
    const auto u0 = static_cast<int>(std::floor(x0 * n)), u1 = static_cast<int>(std::floor(x1 * n));
    for (int l0 = 0; l0 < 2 * m + 2; ++l0)
        for (int l1 = 0; l1 < 2 * m + 2; ++l1) {
            const int g0 = ((u0 - m + l0) % n + n) % n, g1 = ((u1 - m + l1) % n + n) % n;
            grid[static_cast<std::size_t>(g0) * n + g1] += w0[l0] * w1[l1];
        }
    return grid;
}

/// The scattered grid agrees with the expected one point by point, to the rounding of the
/// window values (evaluated four at a time in the precomputation), and is zero where it is.
void expect_same_grid(const std::vector<gorx_complex>& grid,
                      const std::vector<gorx_complex>& expected) {
    ASSERT_EQ(grid.size(), expected.size());
    double largest = 0.0;
    for (const auto& g : expected) largest = std::max(largest, std::abs(g));
    for (std::size_t i = 0; i < grid.size(); ++i) {
        EXPECT_NEAR(grid[i].real(), expected[i].real(), 1e-13 * largest) << i;
        EXPECT_EQ(grid[i].imag(), 0.0) << i;
        if (expected[i] == 0.0) {
            EXPECT_EQ(grid[i], 0.0) << i;
        }
    }
}

// Every pair of the placement coordinates: the four wrap cases of the kernel.
TEST(WindowPlacement, ScatterCoversTheWrappedWindow) {
    const double coords[] = {-0.5, -0.3, 0.0, 0.1, 0.2, 0.49};
    for (const double x0 : coords)
        for (const double x1 : coords) {
            SCOPED_TRACE(testing::Message() << x0 << " " << x1);
            expect_same_grid(scattered_grid(32, 16, 6, x0, x1), expected_grid(32, 16, 6, x0, x1));
        }
}

// With n = 2m+2 every window covers a whole period: its two runs add up to n.
TEST(WindowPlacement, WindowOfExactlyOnePeriod) {
    for (const double x : {-0.5, -0.21, 0.0, 0.3}) {
        const axis_run run = window_run(x, 14, 6);
        EXPECT_EQ(run.first + run.start, 14) << x;
        const auto grid = scattered_grid(14, 8, 6, x, -x / 2);
        SCOPED_TRACE(x);
        expect_same_grid(grid, expected_grid(14, 8, 6, x, -x / 2));
        for (const auto& g : grid) EXPECT_NE(g, 0.0) << x;
    }
    // And the transforms stay as accurate as the window allows at sigma = 14/8.
    scoped_plan plan;
    const int N[] = {8, 8}, n[] = {14, 14};
    gorx_init_guru(plan.get(), 2, N, 50, n, 6, PRE_DECONV | PRE_TENSOR_PSI | owning, FFTW_ESTIMATE);
    fill_random(plan.get(), 4);
    gorx_precompute_one_psi(plan.get());
    const auto f_hat = copy_of(plan->f_hat, 64);
    gorx_trafo_direct(plan.get());
    const auto direct = copy_of(plan->f, 50);
    gorx_trafo_2d(plan.get());
    EXPECT_LE(max_abs_difference(copy_of(plan->f, 50), direct),
              (kaiser_bessel_error(6, 14.0 / 8.0) + rounding_error(6, 2, 196)) * norm_l1(f_hat));
}

// Coefficient position i_t (frequency i_t - N_t/2) lands at grid index (i_t - N_t/2) mod n_t,
// multiplied by the deconvolution factors; nothing else in the grid is written. Read from the
// forward FFT's preserved input, for the members d = 1, 2, 3 and the general form (d = 4).
TEST(Deconvolution, CoefficientsLandAtTheirFrequencies) {
    const std::vector<std::vector<int>> shapes = {{4}, {4, 6}, {4, 4, 6}, {4, 6, 4, 4}};
    for (const auto& N : shapes) {
        const int d = static_cast<int>(N.size());
        std::vector<int> n(N.size());
        for (int t = 0; t < d; ++t) n[t] = 2 * N[t];
        scoped_plan plan;
        gorx_init_guru(plan.get(), d, N.data(), 3, n.data(), 3,
                       PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | owning,
                       FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        fill_random(plan.get(), 12);
        gorx_precompute_one_psi(plan.get());
        gorx_trafo(plan.get());
        std::vector<bool> written(static_cast<std::size_t>(plan->grid_total), false);
        for (std::int64_t i = 0; i < plan->N_total; ++i) {
            std::int64_t rest = i, g = 0, stride = 1;
            double factor = 1.0;
            for (int t = d - 1; t >= 0; --t) {
                const std::int64_t it = rest % N[t];
                rest /= N[t];
                g += ((it - N[t] / 2 + n[t]) % n[t]) * stride;
                stride *= n[t];
                factor *= plan->deconv[t][it];
            }
            written[static_cast<std::size_t>(g)] = true;
            const gorx_complex expected = plan->f_hat[i] * factor;
            // d+1 products, rounded in another order than the kernel's.
            EXPECT_NEAR(std::abs(plan->fft_in[g] - expected), 0.0,
                        (d + 1) * 2.220446049250313e-16 * std::abs(expected))
                << d << " " << i;
        }
        for (std::int64_t g = 0; g < plan->grid_total; ++g) {
            if (!written[static_cast<std::size_t>(g)]) {
                EXPECT_EQ(plan->fft_in[g], 0.0) << g;
            }
        }
    }
    // The one-dimensional example: N = 4, n = 8 puts coefficients 0, 1, 2, 3 at 6, 7, 0, 1.
    scoped_plan plan;
    const int N[] = {4}, n[] = {8};
    gorx_init_guru(plan.get(), 1, N, 1, n, 3, PRE_DECONV | SEPARATE_FFT_OUTPUT | owning,
                   FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    for (int i = 0; i < 4; ++i) plan->f_hat[i] = 1.0 / plan->deconv[0][i] * (i + 1);
    gorx_trafo_1d(plan.get());
    const double expected[] = {3, 4, 0, 0, 0, 0, 1, 2};
    for (int g = 0; g < 8; ++g) EXPECT_NEAR(plan->fft_in[g].real(), expected[g], 1e-15) << g;
}

// PRE_LIN_PSI reads its table T[k] = phi(k/p), p = K/(m+2) entries per grid unit, only at
// indices up to (m+1)p + 1: the distances to the window points lie in (-(m+1), m+1]. With the
// entries above that bound set to NaN, nodes at both ends of their grid cell still give the
// values of the clean table.
TEST(LinearTable, ReadsStayBelowTheReachOfTheWindow) {
    constexpr int m = 6, p = 16, K = (m + 2) * p, n = 32;
    const double cell = 1.0 / n;
    const double coords[] = {-0.5,
                             std::nextafter(-0.5 + cell, -1.0),
                             0.0,
                             std::nextafter(0.0, -1.0),
                             3 * cell,
                             std::nextafter(4 * cell, -1.0),
                             std::nextafter(0.5, -1.0),
                             0.2345};
    constexpr int M = 8;
    auto run = [&](bool poison) {
        scoped_plan plan;
        const int N[] = {16, 16}, lengths[] = {n, n};
        gorx_init_lin(plan.get(), 2, N, M, lengths, m, K, PRE_DECONV | PRE_LIN_PSI | owning,
                      FFTW_ESTIMATE);
        EXPECT_EQ(plan->K, K);
        fill_random(plan.get(), 40);
        for (int j = 0; j < M; ++j) {
            plan->x[2 * j] = coords[j];
            plan->x[2 * j + 1] = coords[(j + 3) % M];
        }
        gorx_precompute_one_psi(plan.get());
        if (poison)
            for (int t = 0; t < 2; ++t)
                for (int k = (m + 1) * p + 2; k <= K; ++k)
                    plan->psi[t * (K + 1) + k] = std::numeric_limits<double>::quiet_NaN();
        gorx_trafo_2d(plan.get());
        gorx_adjoint_2d(plan.get());
        return std::pair{copy_of(plan->f, M), copy_of(plan->f_hat, plan->N_total)};
    };
    const auto clean = run(false), poisoned = run(true);
    EXPECT_EQ(poisoned.first, clean.first);
    EXPECT_EQ(poisoned.second, clean.second);
}

class ProgramPlan : public ::testing::Test {
  protected:
    void make(scoped_plan& plan, std::uint32_t flags, int M = 200) {
        const int N[] = {34, 34}, n[] = {64, 64};
        gorx_init_guru(plan.get(), 2, N, M, n, 6, flags | owning, FFTW_ESTIMATE);
        fill_random(plan.get(), 21);
        gorx_precompute_one_psi(plan.get());
    }
    static constexpr std::uint32_t program =
        PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;
};

TEST_F(ProgramPlan, ConstantPolynomialAndZeroAdjoint) {
    scoped_plan plan;
    make(plan, program);
    for (std::int64_t k = 0; k < plan->N_total; ++k) plan->f_hat[k] = 0.0;
    plan->f_hat[17 * 34 + 17] = 1.0;
    gorx_trafo_2d(plan.get());
    const double bound = kaiser_bessel_error(6, 64.0 / 34.0) + rounding_error(6, 2, 4096);
    for (int j = 0; j < 200; ++j) EXPECT_NEAR(std::abs(plan->f[j] - 1.0), 0.0, bound) << j;
    for (int j = 0; j < 200; ++j) plan->f[j] = 0.0;
    gorx_adjoint_2d(plan.get());
    for (std::int64_t k = 0; k < plan->N_total; ++k) EXPECT_EQ(plan->f_hat[k], 0.0) << k;
}

// Node order changes which node is visited when, never a forward value (each is a sum of its
// own); the adjoint's sums change order, so only rounding differs. The product mode scatters the
// same products in the same order as the per-axis kernel (identical adjoint); its gather is one
// running sum instead of weighted row sums, equal up to rounding.
TEST_F(ProgramPlan, OrderAndProductModeChangeNothing) {
    scoped_plan plain, ordered, product;
    make(plain, program);
    make(ordered, program | ORDER_NODES);
    make(product, PRE_DECONV | PRE_PRODUCT_PSI | SEPARATE_FFT_OUTPUT);
    for (std::int64_t i = 1; i < 200; ++i)
        EXPECT_LE(ordered->node_order[i - 1].key, ordered->node_order[i].key);
    const auto f = copy_of(plain->f, 200);
    const double f_hat_l1 = norm_l1(copy_of(plain->f_hat, plain->N_total));
    for (auto* p : {plain.get(), ordered.get(), product.get()}) gorx_trafo_2d(p);
    EXPECT_EQ(copy_of(ordered->f, 200), copy_of(plain->f, 200));
    EXPECT_LE(max_abs_difference(copy_of(product->f, 200), copy_of(plain->f, 200)),
              rounding_error(6, 2, 4096) * f_hat_l1);
    for (auto* p : {plain.get(), ordered.get(), product.get()}) {
        std::copy(f.begin(), f.end(), p->f);
        gorx_adjoint_2d(p);
    }
    const auto reference = copy_of(plain->f_hat, plain->N_total);
    EXPECT_LE(max_abs_difference(copy_of(product->f_hat, plain->N_total), reference),
              rounding_error(6, 2, 4096) * norm_l1(f));
    EXPECT_LE(max_abs_difference(copy_of(ordered->f_hat, plain->N_total), reference),
              rounding_error(6, 2, 4096) * norm_l1(f));
}

TEST_F(ProgramPlan, GenericEntriesAreTheTwoDimensionalMembers) {
    scoped_plan a, b;
    make(a, program | ORDER_NODES);
    make(b, program | ORDER_NODES);
    gorx_trafo_2d(a.get());
    b->matvec_forward(b.get());
    EXPECT_EQ(copy_of(a->f, 200), copy_of(b->f, 200));
    gorx_trafo(b.get());
    EXPECT_EQ(copy_of(a->f, 200), copy_of(b->f, 200));
    gorx_adjoint_2d(a.get());
    b->matvec_adjoint(b.get());
    EXPECT_EQ(copy_of(a->f_hat, a->N_total), copy_of(b->f_hat, a->N_total));
    gorx_adjoint(b.get());
    EXPECT_EQ(copy_of(a->f_hat, a->N_total), copy_of(b->f_hat, a->N_total));
}

// A member of a fixed dimension leaves a plan of another dimension alone.
TEST_F(ProgramPlan, MembersCheckTheDimension) {
    scoped_plan plan;
    make(plan, program, 5);
    const auto f = copy_of(plan->f, 5);
    gorx_trafo_1d(plan.get());
    gorx_trafo_3d(plan.get());
    EXPECT_EQ(copy_of(plan->f, 5), f);
}

} // namespace
