// The Legendre grid stage against an independent evaluation of the sums it represents, its
// adjointness, and its range at bandwidths where sin^m(theta) underflows.
#include "reference.hpp"

#include <gorx/legendre_grid.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using cplx = std::complex<double>;

std::size_t at(int N, int col, int n) {
    return static_cast<std::size_t>(2 * N + 2) * static_cast<std::size_t>(N + 1 - n) +
           static_cast<std::size_t>(N + 1 + col);
}

std::vector<cplx> random_array(int N, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    std::vector<cplx> v(static_cast<std::size_t>(2 * N + 2) * static_cast<std::size_t>(2 * N + 2));
    for (auto& z : v) z = {g(rng), g(rng)};
    return v;
}

/// lambda_k^m(theta) for k = 0 ... N in long double (the unnormalised recurrence of reference.hpp
/// run once for every degree).
std::vector<long double> lambdas(int N, int m, long double theta) {
    std::vector<long double> out(static_cast<std::size_t>(N) + 1, 0.0L);
    if (m > N) return out;
    const long double t = std::cos(theta), s = std::sin(theta);
    long double p_prev = 0.0L, p = 1.0L;
    for (int i = 1; i <= m; ++i) p *= (2.0L * i - 1.0L) * s;
    for (int k = m; k <= N; ++k) {
        const long double norm =
            std::sqrt((2.0L * k + 1.0L) / (4.0L * std::numbers::pi_v<long double>)) *
            std::exp(0.5L * (std::lgamma(k - m + 1.0L) - std::lgamma(k + m + 1.0L)));
        out[static_cast<std::size_t>(k)] = p * norm;
        const long double next = ((2.0L * k + 1.0L) * t * p - (k + m) * p_prev) / (k - m + 1.0L);
        p_prev = p;
        p = next;
    }
    return out;
}

/// Largest |sum_l c(l, n) e^{-i l theta} - sum_k a(k, n) lambda_k^|n|(theta)| over the orders and
/// colatitudes, relative to the largest |sum_k ...|.
double worst_relative_error(int N, const std::vector<cplx>& a, const std::vector<cplx>& c,
                            const std::vector<int>& orders, const std::vector<double>& thetas) {
    double worst = 0.0, largest = 0.0;
    for (double theta : thetas)
        for (int n : orders) {
            const auto lam = lambdas(N, std::abs(n), theta);
            std::complex<long double> reference = 0.0L, series = 0.0L;
            for (int k = std::abs(n); k <= N; ++k)
                reference += std::complex<long double>(a[at(N, k, n)]) * lam[std::size_t(k)];
            for (int l = -N; l <= N; ++l)
                series += std::complex<long double>(c[at(N, l, n)]) *
                          std::polar(1.0L, -static_cast<long double>(l) * theta);
            worst = std::max(worst, static_cast<double>(std::abs(series - reference)));
            largest = std::max(largest, static_cast<double>(std::abs(reference)));
        }
    return worst / largest;
}

/// <stage(a), c> = <a, stage^T(c)> to rounding for random a and c (seeds); returns stage^T(c),
/// written over a buffer of non-zero values (the adjoint must set every entry).
std::vector<cplx> expect_adjoint(gorx::sphere::legendre_grid& stage, int N, unsigned a_seed,
                                 unsigned c_seed) {
    const auto a = random_array(N, a_seed), c = random_array(N, c_seed);
    std::vector<cplx> fa(a.size()), ac(a.size(), cplx{5.0, 5.0});
    stage.forward(a.data(), fa.data());
    stage.adjoint(c.data(), ac.data());
    cplx lhs = 0.0, rhs = 0.0;
    double scale = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        lhs += fa[i] * std::conj(c[i]);
        rhs += a[i] * std::conj(ac[i]);
        scale += std::abs(fa[i] * std::conj(c[i])) + std::abs(a[i] * std::conj(ac[i]));
    }
    EXPECT_LT(std::abs(lhs - rhs), 1e-14 * scale);
    return ac;
}

TEST(LegendreGrid, FourierSeriesAgreesWithTheLegendreSums) {
    for (int N : {0, 1, 5, 16, 37, 64}) {
        SCOPED_TRACE(N);
        gorx::sphere::legendre_grid stage(N, 2);
        EXPECT_GE(stage.points(), N + 1);
        const auto a = random_array(N, 7u + static_cast<unsigned>(N));
        std::vector<cplx> c(a.size(), cplx{1.0, 1.0});
        stage.forward(a.data(), c.data());
        std::vector<int> orders;
        for (int n = -N; n <= N; ++n) orders.push_back(n);
        const std::vector<double> thetas = {
            0.0, 1e-3, 0.3, std::numbers::pi / 2, 2.0, std::numbers::pi - 1e-3, std::numbers::pi};
        EXPECT_LT(worst_relative_error(N, a, c, orders, thetas), 1e-13);
        // Nothing beyond |l|, |n| <= N.
        for (int i = 0; i <= 2 * N + 1; ++i) {
            EXPECT_EQ(c[static_cast<std::size_t>(i)], cplx{});
            EXPECT_EQ(c[static_cast<std::size_t>(i) * (2 * N + 2)], cplx{});
        }
    }
}

TEST(LegendreGrid, AdjointIsTheTranspose) {
    for (int N : {0, 1, 6, 17, 40}) {
        SCOPED_TRACE(N);
        gorx::sphere::legendre_grid stage(N, 3);
        const std::vector<cplx> ac = expect_adjoint(stage, N, 1u, 2u);
        // The adjoint clears everything outside the triangle |n| <= k <= N.
        for (std::size_t i = 0; i < ac.size(); ++i) {
            const int n = N + 1 - static_cast<int>(i / std::size_t(2 * N + 2));
            const int k = static_cast<int>(i % std::size_t(2 * N + 2)) - (N + 1);
            if (!(std::abs(n) <= k && k <= N)) {
                EXPECT_EQ(ac[i], cplx{}) << i;
            }
        }
    }
}

// At N = 1200 the start values sin^m(theta) of the high orders underflow near the poles by
// hundreds of orders of magnitude: the scaled recurrence must still give every order. (The
// error near the poles grows like N^2 times the rounding of cos theta_j: 1.2e-12 here.)
TEST(LegendreGrid, HighOrdersNearThePoles) {
    const int N = 1200;
    gorx::sphere::legendre_grid stage(N, 4);
    const auto a = random_array(N, 3u);
    std::vector<cplx> c(a.size());
    stage.forward(a.data(), c.data());
    EXPECT_LT(worst_relative_error(N, a, c, {0, 1, -150, 600, -1101, 1200}, {0.02, 0.4, 2.9}),
              3e-12);
}

// The adjoint's passes over the points take the range checks only for the polar points whose
// values are still scaled: at N = 1200 that run is long, and the transpose must hold across it.
TEST(LegendreGrid, AdjointIsTheTransposeWhereTheStartValuesUnderflow) {
    const int N = 1200;
    gorx::sphere::legendre_grid stage(N, 3);
    expect_adjoint(stage, N, 4u, 5u);
}

TEST(LegendreGrid, FriendlyLengths) {
    using gorx::sphere::legendre_grid;
    EXPECT_EQ(legendre_grid::friendly_length(1), 1);
    EXPECT_EQ(legendre_grid::friendly_length(11), 12);
    EXPECT_EQ(legendre_grid::friendly_length(257), 270);
    EXPECT_EQ(legendre_grid::friendly_length(513), 525);
    EXPECT_EQ(legendre_grid::friendly_length(1024), 1024);
}

} // namespace
