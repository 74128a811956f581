// The set's cosine transforms against their definition sums, for every length of a set and both
// kinds, on the real and imaginary parts as independent sequences.
#include "fpt/set.hpp"
#include "tests/fpt/fixture.hpp"

#include <gorx/util.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace {

using namespace fpt_test;
using wide = std::complex<long double>;

constexpr double eps = 0x1p-52;

// synthesis: Y_j = X_0 + 2 sum_{k>=1} X_k cos(pi k (j + 1/2) / L),
// analysis:  Y_k = 2 sum_j X_j cos(pi k (j + 1/2) / L), in long double; the angle is
// pi m / (2L) with m = k (2j + 1) reduced modulo 4L, so every cosine comes from one table.
std::vector<wide> definition(bool analysis, const std::vector<gorx_complex>& x) {
    const long long L = static_cast<long long>(x.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> c(4 * L);
    for (long long m = 0; m < 4 * L; ++m) c[m] = std::cos(pi * m / (2 * L));
    std::vector<wide> y(L);
    for (long long out = 0; out < L; ++out) {
        wide sum = analysis ? wide{} : wide(x[0]);
        for (long long in = analysis ? 0 : 1; in < L; ++in) {
            const long long k = analysis ? out : in, j = analysis ? in : out;
            sum += 2.0L * c[(k * (2 * j + 1)) % (4 * L)] * wide(x[in]);
        }
        y[out] = sum;
    }
    return y;
}

// ||y - reference||_2 / ||reference||_2.
double relative_error(const gorx_complex* y, const std::vector<wide>& reference) {
    long double d = 0.0L, r = 0.0L;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        d += std::norm(wide(y[i]) - reference[i]);
        r += std::norm(reference[i]);
    }
    return static_cast<double>(std::sqrt(d / r));
}

// A transform through an FFT errs by O(eps log2 L) in the 2-norm, relative to the output.
// Measured: 0.39 eps log2 L at most (synthesis, L = 4), 0.1 from L = 1024 on.
constexpr double error_per_level = eps;

TEST(CosineTransforms, AgreeWithTheDefinitionAtEveryLengthAndKind) {
    constexpr int t = 11; // lengths 4 ... 2N = 4096
    const set_ptr set(fpt_init(1, t, FPT_DIRECT_ONLY));
    ASSERT_NE(set, nullptr);
    // A buffer of its own, as the transforms run on arrays other than the planned one.
    gorx_complex* data = gorx_alloc<gorx_complex>(2 << t);
    for (int j = 0; j < t; ++j) {
        const int L = 4 << j;
        for (const bool analysis : {false, true}) {
            SCOPED_TRACE(std::string(analysis ? "analysis" : "synthesis") + ", L " +
                         std::to_string(L));
            const auto x = random_vector(L, 31u * L + analysis);
            std::copy(x.begin(), x.end(), data);
            (analysis ? gorx::fpt::analysis : gorx::fpt::synthesis)(*set, j, data);
            const double e = relative_error(data, definition(analysis, x));
            EXPECT_LE(e, error_per_level * std::log2(L));
        }
    }
    gorx_free(data);
}

// The pruned forms of the stabilised blocks: synthesis of n coefficients at the T nodes and the
// first n coefficients of the analysis of T node values, for every grid T = 8 ... 1024 and
// n = 2 ... T/4, on two operands at once; the same bound as the full transforms of length T.
TEST(CosineTransforms, PrunedFormsAgreeWithTheDefinition) {
    constexpr int t = 10;
    const set_ptr set(fpt_init(1, t, FPT_FAST_ONLY));
    ASSERT_NE(set, nullptr);
    gorx_complex* u = gorx_alloc<gorx_complex>(1 << t);
    gorx_complex* v = gorx_alloc<gorx_complex>(1 << t);
    for (int e = 3; e <= t; ++e) {
        const int T = 1 << e;
        for (int n = 2; 4 * n <= T; n *= 2) {
            SCOPED_TRACE("T " + std::to_string(T) + ", n " + std::to_string(n));
            const gorx::fpt::pruned_plan* p = gorx::fpt::pruned_for(*set, e, n);
            ASSERT_NE(p, nullptr);
            // Synthesis: inputs beyond n are not read (filled with garbage here).
            auto x = random_vector(T, 7u * T + n), z = random_vector(T, 11u * T + n);
            std::copy(x.begin(), x.end(), u);
            std::copy(z.begin(), z.end(), v);
            std::fill(x.begin() + n, x.end(), gorx_complex{});
            std::fill(z.begin() + n, z.end(), gorx_complex{});
            gorx::fpt::pruned_synthesis(*p, u, v);
            EXPECT_LE(relative_error(u, definition(false, x)), error_per_level * e);
            EXPECT_LE(relative_error(v, definition(false, z)), error_per_level * e);
            // Analysis: the first n coefficients.
            x = random_vector(T, 13u * T + n);
            z = random_vector(T, 17u * T + n);
            std::copy(x.begin(), x.end(), u);
            std::copy(z.begin(), z.end(), v);
            gorx::fpt::pruned_analysis(*p, u, v);
            auto first = [n](std::vector<wide> y) { return y.resize(n), y; };
            EXPECT_LE(relative_error(u, first(definition(true, x))), error_per_level * e);
            EXPECT_LE(relative_error(v, first(definition(true, z))), error_per_level * e);
        }
        // Grids shorter than 4n take the full transforms.
        EXPECT_EQ(gorx::fpt::pruned_for(*set, e, T / 2), nullptr);
    }
    gorx_free(u);
    gorx_free(v);
}

} // namespace
