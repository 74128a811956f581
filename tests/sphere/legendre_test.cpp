#include "sphere/reference.hpp"

#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();

// P_k = gamma[0] * eval_al is P~_k^m for even m and P~_k^m / sqrt(1 - t^2) for odd m; the rows
// are checked through all slots 1 ... N+1, including those below degree m.
TEST(LegendreRows, EvaluateTheNormalisedFunctions) {
    constexpr int N = 24;
    const double ts[] = {-1.0, -0.93, -0.5, 0.0, 0.3, 0.77, 0.999, 1.0};
    std::vector<double> alpha(N + 2), beta(N + 2), gamma(N + 2), y(std::size(ts));
    double worst = 0;
    for (int m = 0; m <= N; ++m) {
        alpha_al_row(alpha.data(), N, m);
        beta_al_row(beta.data(), N, m);
        gamma_al_row(gamma.data(), N, m);
        EXPECT_EQ(alpha[0], 0.0);
        EXPECT_EQ(beta[0], 0.0);
        for (int k = m; k <= N + 1; ++k) {
            eval_al(ts, y.data(), static_cast<int>(std::size(ts)), k, alpha.data(), beta.data(),
                    gamma.data());
            for (std::size_t i = 0; i < std::size(ts); ++i) {
                const double t = ts[i];
                const double odd_factor = m % 2 ? std::sqrt(1.0 - t * t) : 1.0;
                const double got = gamma[0] * y[i] * odd_factor;
                const double want = static_cast<double>(gorx_test::legendre_normalised(k, m, t));
                // Each of the k steps rounds once and the normalised values stay below 1, so
                // the error grows at most linearly in k.
                const double err = std::fabs(got - want);
                worst = std::max(worst, err / ((k + 1) * eps));
                EXPECT_LE(err, 4 * (k + 1) * eps) << "k=" << k << " m=" << m << " t=" << t;
            }
        }
    }
    RecordProperty("worst_error_in_k_eps", std::to_string(worst));
}

TEST(LegendreRows, SlotsOfTheRecurrence) {
    constexpr int N = 6;
    double alpha[N + 2], beta[N + 2], gamma[N + 2];
    // Order 3 (odd): steps below degree 3 are 1, (1 + t), (1 - t); then the normalised steps.
    alpha_al_row(alpha, N, 3);
    beta_al_row(beta, N, 3);
    gamma_al_row(gamma, N, 3);
    const double alpha_low[] = {0.0, 0.0, 1.0, -1.0};
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(alpha[s], alpha_low[s]) << s;
        EXPECT_EQ(beta[s], 1.0) << s;
        EXPECT_EQ(gamma[s], 0.0) << s;
    }
    EXPECT_DOUBLE_EQ(alpha[4], std::sqrt(7.0 * 7.0 / (1.0 * 7.0))); // k = m = 3
    EXPECT_EQ(gamma[4], 0.0);
    EXPECT_DOUBLE_EQ(alpha[5], std::sqrt(9.0 * 9.0 / (2.0 * 8.0))); // k = 4
    EXPECT_DOUBLE_EQ(gamma[5], -std::sqrt(1.0 / 2.0 * (7.0 / 8.0)));
    EXPECT_EQ(beta[5], 0.0);
    // sqrt(6!) / (2^3 3!) = sqrt(720) / 48.
    EXPECT_NEAR(gamma[0], std::sqrt(720.0) / 48.0, 4 * eps);
    // Order 2 (even) starts with (1 - t)(1 + t); order 0 has the Legendre steps (2k+1)/(k+1).
    alpha_al_row(alpha, N, 2);
    EXPECT_EQ(alpha[1], -1.0);
    EXPECT_EQ(alpha[2], 1.0);
    alpha_al_row(alpha, N, 0);
    gamma_al_row(gamma, N, 0);
    EXPECT_EQ(alpha[1], 1.0);
    EXPECT_DOUBLE_EQ(alpha[4], 7.0 / 4.0);
    EXPECT_DOUBLE_EQ(gamma[4], -3.0 / 4.0);
    EXPECT_NEAR(gamma[0], 1.0, 2 * eps);
}

TEST(LegendreRows, WholeTablesAndEmptyRows) {
    constexpr int N = 5;
    std::vector<double> all((N + 1) * (N + 2));
    double row[N + 2];
    using row_fn = void (*)(double*, int, int);
    using all_fn = void (*)(double*, int);
    const std::pair<row_fn, all_fn> kinds[] = {
        {alpha_al_row, alpha_al_all}, {beta_al_row, beta_al_all}, {gamma_al_row, gamma_al_all}};
    for (const auto& [one, whole] : kinds) {
        whole(all.data(), N);
        for (int m = 0; m <= N; ++m) {
            one(row, N, m);
            for (int s = 0; s < N + 2; ++s) EXPECT_EQ(all[m * (N + 2) + s], row[s]);
        }
        // N = -1 fills slot 0 only, N < -1 nothing; whole tables for N < 0 nothing.
        double sentinel[3] = {7, 7, 7};
        one(sentinel, -2, 0);
        whole(sentinel, -1);
        EXPECT_EQ(sentinel[0], 7.0);
        one(sentinel, -1, 0);
        EXPECT_EQ(sentinel[1], 7.0);
    }
    double g[1];
    gamma_al_row(g, -1, 0);
    EXPECT_NEAR(g[0], 1.0, 2 * eps);
}

TEST(LegendreRows, ThresholdStopsAtTheFirstLargeValue) {
    constexpr int N = 8;
    double alpha[N + 2], beta[N + 2], gamma[N + 2];
    alpha_al_row(alpha, N, 0);
    beta_al_row(beta, N, 0);
    gamma_al_row(gamma, N, 0);
    // P_k / P_0 for order 0 is the Legendre polynomial: 1 at t = 1, |P_k| < 1 inside.
    const double t[] = {0.2, 2.0, 0.4, 3.0};
    double y[4] = {0, 0, -9, -9}, full[4];
    eval_al(t, full, 4, 5, alpha, beta, gamma);
    EXPECT_EQ(eval_al_thresh(t, y, 4, 5, alpha, beta, gamma, 10.0), 1);
    EXPECT_EQ(y[0], full[0]);
    EXPECT_EQ(y[1], full[1]); // P_5(2) = 444.8 > 10: computed, then stop
    EXPECT_EQ(y[2], -9.0);
    EXPECT_EQ(eval_al_thresh(t, y, 1, 5, alpha, beta, gamma, 10.0), 0);
    EXPECT_DOUBLE_EQ(full[1], (63 * 32.0 - 70 * 8.0 + 15 * 2.0) / 8.0);
    eval_al(t, y, 1, 0, alpha, beta, gamma);
    EXPECT_EQ(y[0], 1.0);
}

// log Gamma(a) - log Gamma(b) in long double. Below 20 from lgamma (its values stay below 40,
// so their rounding stays near 1e-18); above, lgamma's own error ~ |log Gamma| 1e-19 would
// swamp the comparison at large z, so the difference is taken from Stirling's series,
//   log Gamma(x) = (x - 1/2) log x - x + log(2 pi)/2 + sum_k B_2k / (2k (2k-1) x^(2k-1)),
// with the leading terms combined as (a - 1/2) log1p((a-b)/b) + (a-b) log b - (a-b).
long double log_gamma_difference(long double a, long double b) {
    if (std::min(a, b) < 20) return std::lgamma(a) - std::lgamma(b);
    auto series = [](long double x) {
        const long double c[] = {1.0L / 12,   -1.0L / 360,         1.0L / 1260, -1.0L / 1680,
                                 1.0L / 1188, -691.0L / 360360.0L, 1.0L / 156};
        long double sum = 0, power = 1 / x;
        for (long double ck : c) {
            sum += ck * power;
            power /= x * x;
        }
        return sum;
    };
    return (a - 0.5L) * std::log1p((a - b) / b) + (a - b) * std::log(b) - (a - b) + series(a) -
           series(b);
}

// lambda(z, eps) = Gamma(z + eps) / Gamma(z + 1) against the long-double reference.
TEST(Lambda, AgreesWithLogGamma) {
    const double zs[] = {0.0, 0.25, 0.5, 1.0, 2.5, 7.0, 19.5, 30.0, 128.0, 1000.0, 40000.0};
    const double es[] = {0.0, 0.25, 0.5, 0.75, 1.0, 1.5};
    double worst = 0;
    for (double z : zs)
        for (double e : es) {
            if (z + e == 0.0) continue; // Gamma has a pole at 0
            const long double want =
                std::exp(log_gamma_difference(static_cast<long double>(z) + e, z + 1.0L));
            const double rel = std::fabs(static_cast<double>((gorx_lambda(z, e) - want) / want));
            worst = std::max(worst, rel / eps);
            // The Lanczos series with g = 6.02... is accurate to ~1e-15; exp and log1p of
            // arguments ~z each add a few eps.
            EXPECT_LT(rel, 16 * eps) << "z=" << z << " eps=" << e; // measured: 4 eps
        }
    RecordProperty("worst_relative_error_in_eps", std::to_string(worst));
}

} // namespace
