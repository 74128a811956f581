// Closed forms: the Chebyshev recurrence (the transform is the identity), the Legendre
// polynomials (their Chebyshev expansion is known), node values as the Chebyshev series at the
// nodes, and the smallest degrees.
#include "tests/fpt/fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using namespace fpt_test;

constexpr double eps = 0x1p-52;
constexpr double pi = std::numbers::pi;

// P_k = T_k: P_0 = 1, P_1 = x, P_k = 2x P_{k-1} - P_{k-2}.
rows chebyshev_rows(int N) {
    rows r{std::vector<double>(N + 1, 2.0), std::vector<double>(N + 1, 0.0),
           std::vector<double>(N + 1, -1.0)};
    r.alpha[1] = 1.0;
    r.gamma[0] = 1.0;
    return r;
}

// P_k = Legendre polynomial: k P_k = (2k-1) x P_{k-1} - (k-1) P_{k-2}.
rows legendre_polynomial_rows(int N) {
    rows r{std::vector<double>(N + 1), std::vector<double>(N + 1, 0.0), std::vector<double>(N + 1)};
    r.gamma[0] = 1.0;
    for (int k = 1; k <= N; ++k) {
        r.alpha[k] = (2.0 * k - 1.0) / k;
        r.gamma[k] = -(k - 1.0) / k;
    }
    return r;
}

// Chebyshev coefficients of P_n: P_n(cos t) = sum_{k=0}^{n} a_k a_{n-k} cos((n - 2k) t) with
// a_k = binom(2k, k) / 4^k.
std::vector<double> legendre_in_chebyshev(int n) {
    std::vector<double> a(n + 1);
    a[0] = 1.0;
    for (int k = 1; k <= n; ++k) a[k] = a[k - 1] * (2.0 * k - 1.0) / (2.0 * k);
    std::vector<double> c(n + 1, 0.0);
    for (int k = 0; k <= n; ++k) c[std::abs(n - 2 * k)] += a[k] * a[n - k];
    return c;
}

// One-transform set for `rec` with first degree k_start.
set_ptr single(int t, std::uint32_t flags, rows& rec, int k_start, double threshold = 1000.0) {
    set_ptr set(fpt_init(1, t, flags));
    fpt_precompute(set.get(), 0, rec.alpha.data(), rec.beta.data(), rec.gamma.data(), k_start,
                   threshold);
    return set;
}

using forward_form = void (*)(fpt_transform_set*, std::int32_t, const gorx_complex*, gorx_complex*,
                              std::int32_t, std::uint32_t);
const struct {
    const char* name;
    forward_form run;
} forward_forms[] = {{"fast", fpt_trafo}, {"direct", fpt_trafo_direct}};

TEST(ClosedForms, ChebyshevRecurrenceIsTheIdentity) {
    const int t = 6;
    rows rec = chebyshev_rows(1 << t);
    for (int k_start : {0, 1, 5}) {
        const set_ptr set = single(t, 0, rec, k_start);
        for (int k_end : {2, 3, 4, 7, 8, 9, 31, 32, 64}) {
            if (k_end < k_start) continue;
            const auto x = random_vector(k_end - k_start + 1, 3 + k_end);
            std::vector<gorx_complex> padded(k_end + 1);
            std::copy(x.begin(), x.end(), padded.begin() + k_start);
            for (const auto& form : forward_forms) {
                SCOPED_TRACE(std::string(form.name) + " k_start " + std::to_string(k_start) +
                             ", k_end " + std::to_string(k_end));
                std::vector<gorx_complex> y(k_end + 1), values(k_end + 1);
                form.run(set.get(), 0, x.data(), y.data(), k_end, 0);
                // Clenshaw summation and cascade both lose O(k_end eps) on a Chebyshev series
                // (measured at most 1.4 eps (k_end + 1)).
                EXPECT_LE(relative_error(y, padded), 4 * eps * (k_end + 1));
                // Node values: f(cos t_j) = sum_k x_k cos(k t_j), t_j = pi (j + 1/2)/(k_end + 1).
                form.run(set.get(), 0, x.data(), values.data(), k_end, FPT_NODE_VALUES);
                std::vector<gorx_complex> expected(k_end + 1);
                for (int j = 0; j <= k_end; ++j)
                    for (int k = k_start; k <= k_end; ++k)
                        expected[j] += padded[k] * std::cos(k * pi * (j + 0.5) / (k_end + 1));
                EXPECT_LE(relative_error(values, expected), 8 * eps * (k_end + 1)); // measured 2.9
            }
            // The transpose of the identity is the truncation.
            const auto yin = random_vector(k_end + 1, 9 + k_end);
            std::vector<gorx_complex> xf(x.size()), xd(x.size()), yc = yin;
            fpt_transposed(set.get(), 0, xf.data(), yin.data(), k_end, 0);
            fpt_transposed_direct(set.get(), 0, xd.data(), yc.data(), k_end, 0);
            const std::vector<gorx_complex> truncated(yin.begin() + k_start, yin.end());
            EXPECT_LE(relative_error(xf, truncated), 4 * eps * (k_end + 1)); // measured 1.1
            EXPECT_LE(relative_error(xd, truncated), 4 * eps * (k_end + 1));
        }
    }
}

TEST(ClosedForms, UnitCoefficientGivesTheLegendreChebyshevExpansion) {
    const int t = 6, N = 1 << t;
    rows rec = legendre_polynomial_rows(N);
    for (std::uint32_t flags : {0u, FPT_SYMMETRIC_BLOCKS}) {
        const set_ptr set = single(t, flags, rec, 0);
        for (int k_end : {4, 5, 16, 31, 64}) {
            for (int n = 0; n <= k_end; ++n) {
                std::vector<gorx_complex> x(k_end + 1);
                x[n] = 1.0;
                const auto c = legendre_in_chebyshev(n);
                std::vector<gorx_complex> expected(k_end + 1);
                std::copy(c.begin(), c.end(), expected.begin());
                for (const auto& form : forward_forms) {
                    SCOPED_TRACE(std::string(form.name) + " k_end " + std::to_string(k_end) +
                                 ", degree " + std::to_string(n));
                    std::vector<gorx_complex> y(k_end + 1);
                    form.run(set.get(), 0, x.data(), y.data(), k_end, 0);
                    // |P_n| <= 1 and its associated polynomials stay small: nothing is
                    // stabilised and the rounding grows with the degree, here relative to the
                    // largest coefficient, which falls like n^(-1/2) (measured 11 eps (n + 1)).
                    EXPECT_LE(relative_error(y, expected), 32 * eps * (n + 1));
                }
            }
        }
    }
}

TEST(ClosedForms, NodeValuesOfTheLegendreRowsAreTheSumAtTheNodes) {
    const int t = 5, N = 1 << t;
    for (int m : {0, 3, 10}) {
        const legendre_set set(t, FPT_SYMMETRIC_BLOCKS, 1000.0, [](int mm) { return mm; }, {m});
        const rows& rec = set.row(m);
        for (int k_end : {m, m + 1, 17, N}) {
            const auto x = random_vector(k_end - m + 1, 40 + k_end);
            std::vector<gorx_complex> expected(k_end + 1);
            for (int j = 0; j <= k_end; ++j) {
                const long double z = std::cos(pi * (j + 0.5) / (k_end + 1));
                long double prev = 0.0L, cur = rec.gamma[0];
                std::complex<long double> sum = 0.0L;
                for (int k = 0; k <= k_end; ++k) {
                    if (k >= 1) { // gamma[1] is never used
                        const long double next = (rec.alpha[k] * z + rec.beta[k]) * cur +
                                                 (k >= 2 ? rec.gamma[k] * prev : 0.0L);
                        prev = cur;
                        cur = next;
                    }
                    if (k >= m) sum += std::complex<long double>(x[k - m]) * cur;
                }
                expected[j] = {static_cast<double>(sum.real()), static_cast<double>(sum.imag())};
            }
            std::vector<gorx_complex> y(k_end + 1);
            fpt_trafo_direct(set.get(), m, x.data(), y.data(), k_end, FPT_NODE_VALUES);
            EXPECT_LE(relative_error(y, expected), 4 * eps * (k_end + 1)) // measured 1.0
                << "m " << m << ", k_end " << k_end;
        }
    }
}

TEST(ClosedForms, DegreesZeroAndOne) {
    // P_0 = g0, P_1 = g0 (a1 x + b1): coefficients (g0 (x0 + b1 x1), g0 a1 x1), values at the
    // single node cos(pi / 2) = 0 and at cos(pi / 4), cos(3 pi / 4).
    rows rec = legendre_rows(8, 2); // P_1 = g0 (1 - x)
    const double g0 = rec.gamma[0];
    const set_ptr set = single(3, FPT_SYMMETRIC_BLOCKS, rec, 0);
    const gorx_complex x[2] = {{0.75, -0.5}, {0.25, 2.0}};
    gorx_complex y[2] = {}, v[2] = {};
    fpt_trafo(set.get(), 0, x, y, 0, 0);
    EXPECT_NEAR(std::abs(y[0] - g0 * x[0]), 0.0, 4 * eps);
    fpt_trafo(set.get(), 0, x, v, 0, FPT_NODE_VALUES);
    EXPECT_NEAR(std::abs(v[0] - g0 * x[0]), 0.0, 4 * eps);
    fpt_trafo(set.get(), 0, x, y, 1, 0);
    EXPECT_NEAR(std::abs(y[0] - g0 * (x[0] + x[1])), 0.0, 8 * eps);
    EXPECT_NEAR(std::abs(y[1] + g0 * x[1]), 0.0, 8 * eps);
    fpt_trafo(set.get(), 0, x, v, 1, FPT_NODE_VALUES);
    const double z0 = std::cos(pi / 4);
    EXPECT_NEAR(std::abs(v[0] - g0 * (x[0] + x[1] * (1 - z0))), 0.0, 8 * eps);
    EXPECT_NEAR(std::abs(v[1] - g0 * (x[0] + x[1] * (1 + z0))), 0.0, 8 * eps);
    // Transposed: x0 = g0 y0 for degree 0.
    const gorx_complex yin[1] = {{1.5, 0.5}};
    gorx_complex xt[1] = {};
    fpt_transposed(set.get(), 0, xt, yin, 0, FPT_NODE_VALUES);
    EXPECT_NEAR(std::abs(xt[0] - g0 * yin[0]), 0.0, 4 * eps);
    fpt_transposed(set.get(), 0, xt, yin, 0, 0);
    EXPECT_NEAR(std::abs(xt[0] - g0 * yin[0]), 0.0, 4 * eps);
}

TEST(ClosedForms, FastOnlySetHasNoDirectForms) {
    rows rec = legendre_rows(16, 1);
    const set_ptr set = single(4, FPT_FAST_ONLY | FPT_SYMMETRIC_BLOCKS, rec, 1);
    const gorx_complex mark{3.0, 3.0};
    const auto x = random_vector(16, 1);
    std::vector<gorx_complex> y(17, mark), xt(16, mark), yc(17, mark);
    fpt_trafo_direct(set.get(), 0, x.data(), y.data(), 16, 0);
    fpt_transposed_direct(set.get(), 0, xt.data(), yc.data(), 16, 0);
    for (const auto& z : y) EXPECT_EQ(z, mark);
    for (const auto& z : xt) EXPECT_EQ(z, mark);
    // The fast forms still work.
    fpt_trafo(set.get(), 0, x.data(), y.data(), 16, 0);
    EXPECT_NE(y[0], mark);
}

} // namespace
