// The Voronoi areas of a band of nodes from the triangulation of the band with a halo, against
// the weights of the whole set: equal to rounding wherever the halo covers a region's reach,
// and no claim where it does not or where the band is not surrounded.
#include <gorx/fit_parts.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

// Random nodes, uniform on the sphere where z_low <= z < z_high.
void add_uniform(std::vector<gorx::node>& to, int count, std::mt19937_64& rng, double z_low = -1.0,
                 double z_high = 1.0) {
    std::uniform_real_distribution<double> uz(z_low, z_high), uphi(-pi, pi);
    for (int j = 0; j < count; ++j) to.push_back({std::acos(uz(rng)), uphi(rng)});
}

// A Gaussian cluster of angular width `width` around (theta, phi).
void add_cluster(std::vector<gorx::node>& to, int count, double theta, double phi, double width,
                 std::mt19937_64& rng) {
    std::normal_distribution<double> step(0.0, width);
    for (int j = 0; j < count; ++j)
        to.push_back({std::clamp(theta + step(rng), 0.0, pi), phi + step(rng) / std::sin(theta)});
}

struct Case {
    const char* what;
    std::vector<gorx::node> nodes;
    double z_low, z_high;  // the band: z_low <= z < z_high (z_high > 1: up to the pole)
    double halo_spacings;  // the halo's width in mean spacings sqrt(4 pi / M)
    double tolerance;      // relative, of a covered area against the whole set's
    bool all_covered;      // every own region certified and its reach covered
    bool some_uncertified; // the halo does not surround the band
};

std::vector<Case> cases() {
    std::vector<Case> c;
    std::mt19937_64 rng(31);
    std::vector<gorx::node> random;
    add_uniform(random, 20000, rng);
    c.push_back({"random, a halo of twelve spacings", random, -0.1, 0.4, 12.0, 1e-12, true, false});
    c.push_back({"random, a polar band (a triangulation with a boundary)", random, 0.6, 2.0, 12.0,
                 1e-12, true, false});
    c.push_back({"random, a halo of one spacing", random, -0.1, 0.4, 1.0, 1e-12, false, false});
    c.push_back({"random, a polar band without halo", random, 0.6, 2.0, 0.0, 1e-12, false, true});
    // Dense clusters (a hundred times the mean density and more) across the band's bounds and
    // inside it, in a sparse rest: the regions there reach far beyond the first halo.
    std::vector<gorx::node> clustered;
    add_uniform(clustered, 3000, rng);
    add_cluster(clustered, 6000, std::acos(0.4), 1.0, 0.02, rng);
    add_cluster(clustered, 6000, std::acos(0.1), -2.0, 0.005, rng);
    c.push_back({"clustered, a thin halo", clustered, -0.1, 0.4, 3.0, 1e-10, false, false});
    c.push_back({"clustered", clustered, -0.1, 0.4, 12.0, 1e-10, true, false});
    // The band's first three nodes on the equator: the triangulation starts from others.
    std::vector<gorx::node> great_circle = {{pi / 2, 0.0}, {pi / 2, 2.0}, {pi / 2, -2.5}};
    add_uniform(great_circle, 5000, rng);
    c.push_back(
        {"first three on one great circle", great_circle, -0.3, 0.3, 12.0, 1e-12, true, false});
    return c;
}

// Whether the halo holds every node within chord `reach` of a node at colatitude theta: the
// cap of that chord lies within the colatitudes the halo and band cover, [low, high].
bool covered(double theta, double reach, double low, double high) {
    const double r = 2.0 * std::asin(std::min(reach / 2.0, 1.0));
    return (low <= 0.0 || theta - r >= low) && (high >= pi || theta + r <= high);
}

TEST(TriangulatedRegions, AreTheWholeSetsWhereTheHaloCoversTheirReach) {
    for (const Case& c : cases()) {
        const gorx::weights_result whole = gorx::voronoi_weights(c.nodes, 1);
        ASSERT_EQ(whole.warning.find("equal weights"), std::string::npos) << c.what;
        const std::vector<gorx::vec3> u = gorx::fit_parts::unit_vectors(c.nodes);
        // The band and, as the MPI layer gathers it, every other node whose colatitude lies
        // within the halo's angle of the band's colatitudes.
        const double angle = c.halo_spacings * std::sqrt(4.0 * pi / c.nodes.size());
        const double low = std::acos(std::min(c.z_high, 1.0)) - angle;
        const double high = std::acos(c.z_low) + angle;
        std::vector<gorx::vec3> own, halo;
        std::vector<std::size_t> index;
        for (std::size_t j = 0; j < u.size(); ++j) {
            const double theta = std::acos(u[j].z);
            if (u[j].z >= c.z_low && u[j].z < c.z_high) {
                own.push_back(u[j]);
                index.push_back(j);
            } else if (theta >= low && theta <= high) {
                halo.push_back(u[j]);
            }
        }
        const std::size_t n = own.size();
        std::vector<double> area(n), reach(n);
        std::vector<char> certified(n);
        gorx::fit_parts::triangulated_regions(own, halo, area, reach, certified, 1);
        std::size_t uncertified = 0, uncovered = 0, wrong = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!certified[i]) {
                ++uncertified;
                continue;
            }
            if (!covered(std::acos(own[i].z), reach[i], low, high)) {
                ++uncovered;
                continue;
            }
            const double expected = whole.weights[index[i]];
            if (!(std::abs(area[i] - expected) <= c.tolerance * expected)) {
                if (wrong++ < 5)
                    ADD_FAILURE() << c.what << ": node " << index[i] << " has the area " << area[i]
                                  << ", the whole set " << expected;
            }
        }
        EXPECT_EQ(wrong, 0u) << c.what;
        if (c.all_covered) {
            EXPECT_EQ(uncertified + uncovered, 0u) << c.what;
        } else {
            EXPECT_GT(uncertified + uncovered, 0u) << c.what;
            EXPECT_GT(n - uncertified - uncovered, n / 2) << c.what;
        }
        EXPECT_EQ(uncertified > 0, c.some_uncertified) << c.what;

        // The same bits on several threads.
        std::vector<double> area3(n), reach3(n);
        std::vector<char> certified3(n);
        gorx::fit_parts::triangulated_regions(own, halo, area3, reach3, certified3, 3);
        EXPECT_EQ(certified3, certified) << c.what;
        for (std::size_t i = 0; i < n; ++i) {
            if (certified[i]) {
                ASSERT_TRUE(area3[i] == area[i] && reach3[i] == reach[i]) << c.what << i;
            }
        }
    }
}

TEST(TriangulatedRegions, CertifyNothingWhereThereIsNoTriangulation) {
    const double s = std::sqrt(0.5);
    struct row {
        const char* what;
        std::vector<gorx::vec3> own, halo;
    };
    const row rows[] = {
        {"on one great circle", {{1, 0, 0}, {0, 1, 0}, {s, s, 0}}, {{-1, 0, 0}, {0, -1, 0}}},
        {"three points", {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}}},
        {"a point twice", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, -1}, {0, 1, 0}}},
        {"no own points", {}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}}},
    };
    for (const row& r : rows) {
        const std::size_t n = r.own.size();
        std::vector<double> area(n), reach(n);
        std::vector<char> certified(n, 1);
        gorx::fit_parts::triangulated_regions(r.own, r.halo, area, reach, certified, 1);
        for (std::size_t i = 0; i < n; ++i) EXPECT_FALSE(certified[i]) << r.what << i;
    }
}

} // namespace
