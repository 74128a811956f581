// The Voronoi areas by clipping on several threads: every region is found and summed by one
// thread from the nodes alone, so the areas are the same, bit for bit, for every count.
#include "voronoi/clipping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

TEST(VoronoiClippingThreads, SameAreasForEveryCount) {
    // Random nodes, a quarter of them crowded into a small cap (regions of very different size).
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> uz(-1.0, 1.0), uphi(-std::numbers::pi, std::numbers::pi),
        cap(0.999, 1.0);
    std::vector<double> x, y, z;
    for (int j = 0; j < 40000; ++j) {
        const double zj = j % 4 == 0 ? cap(rng) : uz(rng), phi = uphi(rng);
        const double r = std::sqrt(1.0 - zj * zj);
        x.push_back(r * std::cos(phi)), y.push_back(r * std::sin(phi)), z.push_back(zj);
    }
    const int n = static_cast<int>(x.size());
    std::vector<double> two(n);
    ASSERT_TRUE(
        gorx::voronoi::clipped_region_areas(n, x.data(), y.data(), z.data(), two.data(), 2));
    double sum = 0.0;
    for (const double a : two) sum += a;
    EXPECT_NEAR(sum, 4 * std::numbers::pi, 1e-12);
    for (const int threads : {1, 3, 8}) {
        std::vector<double> area(n);
        ASSERT_TRUE(gorx::voronoi::clipped_region_areas(n, x.data(), y.data(), z.data(),
                                                        area.data(), threads));
        EXPECT_EQ(area, two) << threads;
    }
}
