// The Kaiser-Bessel window pair, I0, the table sizes of PRE_LIN_PSI, the deconvolution tables and
// the Gaussian of the fast-Gaussian modes.
#include "nonequispaced/weights.hpp"
#include "nonequispaced/window.hpp"
#include "nonequispaced/window_values.hpp"
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace gorx::nonequispaced;
using nfft_test::owning;
using nfft_test::scoped_plan;

constexpr double eps = 2.220446049250313e-16;

// I0(x) = sum_k (x^2/4)^k / (k!)^2, summed in long double until the terms stop mattering.
double bessel_i0_series(double x) {
    long double term = 1.0L, sum = 1.0L;
    const long double q = static_cast<long double>(x) * x / 4.0L;
    for (int k = 1; term > 1e-22L * sum; ++k) {
        term *= q / (static_cast<long double>(k) * k);
        sum += term;
    }
    return static_cast<double>(sum);
}

TEST(BesselI0, KnownValuesBothBranches) {
    EXPECT_EQ(gorx_bessel_i0(0.0), 1.0);
    EXPECT_NEAR(gorx_bessel_i0(1.0), 1.2660658777520084, 4 * eps * 1.27);
    // 15 takes the series branch, 15.1 the asymptotic one; the values are given to 15 digits.
    EXPECT_NEAR(gorx_bessel_i0(15.0), 339649.373297914, 1e-14 * 339649.4);
    EXPECT_NEAR(gorx_bessel_i0(15.1), 374103.411190409, 1e-14 * 374103.4);
    EXPECT_NEAR(gorx_bessel_i0(30.0), 781672297823.9775, 4 * eps * 7.82e11);
}

TEST(BesselI0, EvenAndWithinFourEpsilonOfTheSeries) {
    for (double x = 0.05; x <= 50.0; x += 0.0625) {
        EXPECT_EQ(gorx_bessel_i0(-x), gorx_bessel_i0(x)) << x;
        const double exact = bessel_i0_series(x);
        EXPECT_LE(std::fabs(gorx_bessel_i0(x) - exact), 4e-15 * exact) << x;
    }
}

TEST(M2K, TableRowsAndClamping) {
    const std::int64_t cases[][2] = {{0, 2 * 2},   {1, 3 << 3},     {2, 4 << 7},      {6, 8 << 20},
                                     {7, 9 << 23}, {8, 10ll << 24}, {12, 14ll << 24}, {-1, 1 * 2}};
    for (const auto& c : cases) EXPECT_EQ(gorx_m2K(c[0]), c[1]) << c[0];
    EXPECT_EQ(gorx_m2K(6), 8388608);
}

class KaiserBessel : public ::testing::Test {
  protected:
    void SetUp() override {
        const int N[] = {18, 18}, n[] = {32, 32};
        gorx_init_guru(plan.get(), 2, N, 4, n, 6, PRE_DECONV | owning, FFTW_ESTIMATE);
    }
    scoped_plan plan;
};

TEST_F(KaiserBessel, SpatialWindowAtAndBeyondTheCutoff) {
    const gorx_plan* p = plan.get();
    const double b = p->b[0];
    EXPECT_EQ(window_phi(p, 0, 6.0), b * one_over_pi);
    EXPECT_EQ(window_phi(p, 0, -6.0), b * one_over_pi);
    EXPECT_DOUBLE_EQ(window_phi(p, 0, 0.0), std::sinh(6.0 * b) / (pi * 6.0));
    // Beyond |y| = m the sine branch continues: sin(b sqrt(y^2 - m^2)) / (pi sqrt(y^2 - m^2)).
    const double r = std::sqrt(6.5 * 6.5 - 36.0);
    EXPECT_DOUBLE_EQ(window_phi(p, 0, 6.5), std::sin(b * r) / (pi * r));
    EXPECT_NE(window_phi(p, 0, 6.5), 0.0);
}

// The window polynomials of the precomputation against the formula, for cut-offs they serve
// (the smallest, the largest and some between) and one they leave to the formula, nodes
// everywhere on the axis (both ends of every interval, a node on a grid point): within
// 24 + 2 b m units in the last place of the largest value on the point's interval (the rounding
// of 25 coefficients and of the recurrence over them, and that of the formula, whose sinh of an
// argument up to b m turns the argument's rounding into a relative error of b m eps), plus what
// a change of the distance by its rounding (a few eps n grid units, as x carries eps/2) does to
// phi; both evaluations round the distance differently.
TEST(WindowPolynomials, AgreeWithTheFormulaPointByPoint) {
    for (const int m : {1, 2, 4, 6, 8, 9, 10, 12, 13}) {
        scoped_plan plan;
        const int N[] = {4 * m + 8, 2 * m + 6}, n[] = {8 * m + 16, 6 * m + 17};
        gorx_init_guru(plan.get(), 2, N, 1, n, m, PRE_DECONV | owning, FFTW_ESTIMATE);
        const window_polynomials window(plan.get());
        std::vector<double> fast(2 * m + 2), formula(2 * m + 2);
        for (int t = 0; t < 2; ++t) {
            const gorx_plan* p = plan.get();
            const double nd = p->n[t], shift = 4 * eps * nd;
            for (int k = 0; k <= 1000; ++k) {
                const double x = -0.5 + k / 1000.0 * (1.0 - eps);
                window.values(t, x, fast.data());
                kaiser_bessel_weights(p, t, x, formula.data());
                const double first = std::floor(x * nd) - m;
                for (int l = 0; l < 2 * m + 2; ++l) {
                    const double largest =
                        std::max({std::abs(formula[l]), std::abs(window_phi(p, t, m - l)),
                                  std::abs(window_phi(p, t, m - l + 1.0))});
                    const double y = (x - (first + l) / nd) * nd;
                    const double moved =
                        std::abs(window_phi(p, t, y + shift) - window_phi(p, t, y - shift));
                    const double ulps = 24.0 + 2.0 * p->b[t] * m;
                    EXPECT_NEAR(fast[l], formula[l], ulps * eps * largest + moved)
                        << m << " " << t << " " << x << " " << l;
                }
            }
        }
    }
}

TEST_F(KaiserBessel, DeconvolutionTables) {
    const gorx_plan* p = plan.get();
    const double b = (2.0 - 18.0 / 32.0) * pi;
    for (int t = 0; t < 2; ++t) {
        EXPECT_DOUBLE_EQ(p->deconv[t][9], 1.0 / gorx_bessel_i0(6.0 * b));
        for (int i = 0; i < 18; ++i) {
            const double w = (i - 9) * 2.0 * pi / 32.0;
            EXPECT_DOUBLE_EQ(p->deconv[t][i], 1.0 / gorx_bessel_i0(6.0 * std::sqrt(b * b - w * w)))
                << t << " " << i;
        }
    }
}

TEST(GaussianWindow, ExponentTable) {
    double table[14];
    gorx_2d_init_fg_exp_l(table, 6, 2.7);
    for (int l = 0; l < 14; ++l) EXPECT_NEAR(table[l], std::exp(-l * l / 2.7), 4 * l * eps) << l;
}

// The fast-Gaussian recurrence reproduces the Gaussian at the node's 2m+2 distances, and the
// plan's deconvolution tables hold that window's Fourier coefficients.
TEST(GaussianWindow, RecurrenceMatchesTheWindowAndItsTables) {
    scoped_plan plan;
    const int N[] = {16}, n[] = {40};
    gorx_init_guru(plan.get(), 1, N, 1, n, 5, PRE_DECONV | PRE_FG_SEEDS | owning, FFTW_ESTIMATE);
    const gorx_plan* p = plan.get();
    const double c = gaussian_shape(p, 0);
    EXPECT_DOUBLE_EQ(c, 2.0 * 6.0 / ((2.0 - 16.0 / 40.0) * pi));
    double exp_l[12], w[12];
    gorx_2d_init_fg_exp_l(exp_l, 5, c);
    for (const double x : {-0.5, -0.2371, 0.0, 0.013, 0.4999}) {
        fg_weights(fg_seeds(p, 0, x), exp_l, 12, w);
        const double first = std::floor(x * 40.0) - 5.0;
        for (int l = 0; l < 12; ++l) {
            const double exact = std::exp(-std::pow(x * 40.0 - (first + l), 2) / c);
            EXPECT_NEAR(w[l], exact, 64 * eps) << x << " " << l;
        }
    }
    for (int i = 0; i < 16; ++i) {
        const double k = i - 8;
        EXPECT_DOUBLE_EQ(p->deconv[0][i],
                         1.0 / (std::sqrt(pi * c) * std::exp(-c * std::pow(pi * k / 40.0, 2))));
    }
}

} // namespace
