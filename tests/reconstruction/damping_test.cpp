#include "reconstruction/damping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using gorx::reconstruction::fill_damping;

// Index of degree k, order n in the coefficient array of bandwidth N.
std::int64_t index(int N, int k, int n) {
    return (2 * N + 2) * (N + 1 - n) + (N + 1 + k);
}

TEST(Damping, DecaysWithTheDegreeAndLeavesSpareEntriesZero) {
    struct row {
        int N;
        bool oversampled;
        double (*expected)(int k);
    };
    const row rows[] = {
        {0, true, [](int) { return 1.0; }},
        {2, false, [](int k) { return 1.0 / ((k + 1.0) * (k + 1.0)); }},
        {5, true, [](int k) { return std::pow(k + 1.0, -2.5); }},
        {4, false, [](int k) { return std::pow(k + 1.0, -2.0); }},
    };
    for (const row& r : rows) {
        const int side = 2 * r.N + 2;
        std::vector<double> damping(side * side, -1.0); // every entry must be written
        fill_damping(damping.data(), r.N, r.oversampled);
        std::vector<bool> in_triangle(damping.size(), false);
        for (int k = 0; k <= r.N; ++k)
            for (int n = -k; n <= k; ++n) {
                const auto i = index(r.N, k, n);
                in_triangle[i] = true;
                // (k+1)^(-5/2) via one square root differs from pow by at most a few ulps.
                EXPECT_NEAR(damping[i], r.expected(k), 4e-16 * r.expected(k))
                    << "N=" << r.N << " k=" << k << " n=" << n;
            }
        for (std::size_t i = 0; i < damping.size(); ++i)
            if (!in_triangle[i]) {
                EXPECT_EQ(damping[i], 0.0) << "N=" << r.N << " entry " << i;
            }
    }
}

TEST(Damping, ExactValuesOfTheDriversCases) {
    // N = 2 interpolating: degree 2 is damped by exactly 1/9; N = 5 oversampled: 6^(-5/2).
    std::vector<double> small(36);
    fill_damping(small.data(), 2, false);
    for (int n = -2; n <= 2; ++n) EXPECT_EQ(small[index(2, 2, n)], 1.0 / 9.0);
    std::vector<double> large(144);
    fill_damping(large.data(), 5, true);
    for (int n = -5; n <= 5; ++n)
        EXPECT_EQ(large[index(5, 5, n)], 1.0 / (6.0 * 6.0 * std::sqrt(6.0)));
}

} // namespace
