// The Voronoi areas by clipping each region on its own, against the triangulation's areas on
// sets that test the geometry (clusters, cocircular grids, nodes very close together), and the
// sets where the clipping has to give up.
#include "voronoi/clipping.hpp"
#include "voronoi/regions.hpp"
#include "voronoi/weights.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;
constexpr double four_pi = 4 * pi;

struct Points {
    std::vector<double> x, y, z;
    void add(double theta, double phi) {
        x.push_back(std::sin(theta) * std::cos(phi));
        y.push_back(std::sin(theta) * std::sin(phi));
        z.push_back(std::cos(theta));
    }
    int size() const { return static_cast<int>(x.size()); }
};

void add_random(Points& p, int count, std::mt19937_64& rng, double z_min = -1.0) {
    std::uniform_real_distribution<double> uz(z_min, 1.0), uphi(-pi, pi);
    for (int j = 0; j < count; ++j) p.add(std::acos(uz(rng)), uphi(rng));
}

// count nodes uniform in the cap of chord radius r around the direction (theta, phi).
void add_cap(Points& p, int count, double theta, double phi, double r, std::mt19937_64& rng) {
    const double z_min = 1.0 - r * r / 2;
    std::uniform_real_distribution<double> uz(z_min, 1.0), uphi(-pi, pi);
    const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
    for (int j = 0; j < count; ++j) {
        const double z = uz(rng), a = uphi(rng), s = std::sqrt(1.0 - z * z);
        const double x0 = s * std::cos(a), y0 = s * std::sin(a);
        // Rotate the north pole to (theta, phi): about y by theta, then about z by phi.
        const double x1 = ct * x0 + st * z, z1 = -st * x0 + ct * z;
        p.x.push_back(cp * x1 - sp * y0);
        p.y.push_back(sp * x1 + cp * y0);
        p.z.push_back(z1);
    }
}

// The triangulation's areas of the points, inserted in the weight block's order.
std::vector<double> triangulated(const Points& p) {
    const int n = p.size();
    std::vector<int> order(n);
    std::vector<std::uint64_t> keys(n);
    for (int j = 0; j < n; ++j) {
        order[j] = j;
        keys[j] = gorx::voronoi::curve_key(p.x[j], p.y[j], p.z[j]);
    }
    std::mt19937_64 random(1);
    gorx::voronoi::insertion_order(n, order.data(), keys.data(), random);
    std::vector<double> x(n), y(n), z(n), a(n), area(n);
    for (int t = 0; t < n; ++t) x[t] = p.x[order[t]], y[t] = p.y[order[t]], z[t] = p.z[order[t]];
    const std::string failure =
        gorx::voronoi::region_areas(n, x.data(), y.data(), z.data(), a.data());
    EXPECT_EQ(failure, "");
    for (int t = 0; t < n; ++t) area[order[t]] = a[t];
    return area;
}

struct Case {
    const char* what;
    Points points;
    double to_triangulation; // the largest relative difference of an area allowed
};

std::vector<Case> certified_cases() {
    std::vector<Case> cases;
    std::mt19937_64 rng(5);
    Points random;
    add_random(random, 10000, rng);
    cases.push_back({"random", random, 1e-12});
    // Two dense caps (a hundred and a thousand times the density of the rest) in a sparse set.
    Points clustered;
    add_random(clustered, 2000, rng);
    add_cap(clustered, 4000, 1.0, 2.0, 0.05, rng);
    add_cap(clustered, 4000, 2.5, -1.0, 0.02, rng);
    cases.push_back({"clustered", clustered, 1e-10});
    // A latitude-longitude grid with the poles: four cocircular nodes around every corner of
    // a cell, and rings of equidistant nodes around the poles.
    Points grid;
    grid.add(0.0, 0.0);
    grid.add(pi, 0.0);
    for (int i = 1; i < 100; ++i)
        for (int k = 0; k < 100; ++k) grid.add(pi * i / 100, 2 * pi * k / 100 - pi);
    cases.push_back({"latitude-longitude grid", grid, 1e-12});
    // Random nodes, each with a partner 1e-6 away: regions split by bisectors of tiny chords.
    Points close;
    add_random(close, 5000, rng);
    std::normal_distribution<double> step(0.0, 1.0);
    for (int j = 0; j < 5000; ++j) {
        const double dx = step(rng), dy = step(rng), dz = step(rng);
        const double s = 1e-6 / std::sqrt(dx * dx + dy * dy + dz * dz);
        double x = close.x[j] + s * dx, y = close.y[j] + s * dy, z = close.z[j] + s * dz;
        const double r = std::sqrt(x * x + y * y + z * z);
        close.x.push_back(x / r), close.y.push_back(y / r), close.z.push_back(z / r);
    }
    cases.push_back({"pairs 1e-6 apart", close, 1e-8});
    return cases;
}

// The area of node i's region in extended precision, straight from the definition: the corners
// are the circumcentres of u_i and two of its k nearest neighbours that no neighbour is nearer
// to (in the orientation of u_i); k grows until the k-th neighbour lies beyond twice the farthest
// corner.
long double extended_area(const Points& p, int i) {
    using V = std::array<long double, 3>;
    auto cross = [](const V& a, const V& b) {
        return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto minus = [](const V& a, const V& b) { return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto at = [&](int j) { return V{p.x[j], p.y[j], p.z[j]}; };
    const V u = at(i);
    std::vector<std::pair<long double, int>> by_distance;
    for (int j = 0; j < p.size(); ++j)
        if (j != i) by_distance.push_back({dot(minus(at(j), u), minus(at(j), u)), j});
    std::sort(by_distance.begin(), by_distance.end());
    for (std::size_t k = 48;; k *= 2) {
        k = std::min(k, by_distance.size());
        std::vector<V> corners;
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t b = a + 1; b < k; ++b) {
                // (u - v) x (u - w) from the two shorter edges of the triangle (u, v, w): of two
                // close neighbours seen from afar, the long edges are nearly parallel.
                const V v = at(by_distance[a].second), w = at(by_distance[b].second);
                const V uv = minus(v, u), uw = minus(w, u), vw = minus(w, v);
                const long double lv = dot(uv, uv), lw = dot(uw, uw), lvw = dot(vw, vw);
                V c = lvw >= lv && lvw >= lw ? cross(uv, uw)
                      : lv >= lw             ? cross(uw, vw)
                                             : cross(uv, vw);
                const long double length = std::sqrt(dot(c, c)) * (dot(c, u) < 0 ? -1 : 1);
                for (long double& x : c) x /= length;
                bool inside = true;
                for (std::size_t l = 0; l < k && inside; ++l)
                    inside = dot(c, minus(u, at(by_distance[l].second))) >=
                             -1e-17L * std::sqrt(by_distance[l].first);
                if (inside) corners.push_back(c);
            }
        // Counter-clockwise around u, coincident corners (of cocircular nodes) once.
        const V e1 = cross(u, V{1, 0, 0}), e2 = cross(u, e1);
        std::sort(corners.begin(), corners.end(), [&](const V& a, const V& b) {
            return std::atan2(dot(a, e2), dot(a, e1)) < std::atan2(dot(b, e2), dot(b, e1));
        });
        std::vector<V> ring;
        long double r2 = 0;
        for (const V& c : corners) {
            if (ring.empty() || dot(minus(c, ring.back()), minus(c, ring.back())) > 1e-30L)
                ring.push_back(c);
            r2 = std::max(r2, dot(minus(c, u), minus(c, u)));
        }
        if (ring.size() > 1 &&
            dot(minus(ring[0], ring.back()), minus(ring[0], ring.back())) <= 1e-30L)
            ring.pop_back();
        if (k < by_distance.size() && by_distance[k - 1].first <= 4 * r2) continue;
        long double sum = 0;
        for (std::size_t m = 0; m < ring.size(); ++m) {
            const V &b = ring[m], &c = ring[(m + 1) % ring.size()];
            sum += 2 * std::atan2(dot(u, cross(b, c)), 1 + dot(u, b) + dot(b, c) + dot(c, u));
        }
        return sum;
    }
}

// Against the areas in extended precision the clipping is within about 1e-14 (5e-13 for the
// smallest regions of the clustered set, areas of 1e-7). The triangulation's areas differ more
// where a node has a close partner: its corners (circum_) are formed from the two sides at a
// triangle's first vertex, long and nearly parallel when that vertex is far from a close pair.
// Measured against the triangulation: 8e-14 (random), 8e-12 (clustered), 4e-14 (grid), 1.2e-9
// (pairs).
TEST(VoronoiClipping, AreasOfTheTriangulationAndInExtendedPrecision) {
    for (const Case& c : certified_cases()) {
        const Points& p = c.points;
        const int n = p.size();
        const std::vector<double> reference = triangulated(p);
        std::vector<double> area(n, -1.0);
        ASSERT_TRUE(gorx::voronoi::clipped_region_areas(n, p.x.data(), p.y.data(), p.z.data(),
                                                        area.data(), 3))
            << c.what;
        double worst = 0.0, sum = 0.0;
        for (int j = 0; j < n; ++j) {
            worst = std::max(worst, std::abs(area[j] - reference[j]) / reference[j]);
            sum += area[j];
        }
        EXPECT_LT(worst, c.to_triangulation) << c.what;
        EXPECT_NEAR(sum, four_pi, 1e-12 * four_pi) << c.what;
        double worst_extended = 0.0;
        for (int j = 0; j < n; j += 197) {
            const double exact = static_cast<double>(extended_area(p, j));
            worst_extended = std::max(worst_extended, std::abs(area[j] - exact) / exact);
        }
        EXPECT_LT(worst_extended, 1e-12) << c.what;
        std::printf("%s: largest relative difference %.2e to the triangulation, %.2e to extended "
                    "precision\n",
                    c.what, worst, worst_extended);
    }
}

// Sets with huge regions (one hemisphere empty) and tiny sets: the clipping gives up, or agrees,
// and the weights on several threads are the triangulation's.
TEST(VoronoiClipping, GivesUpOnHugeRegions) {
    std::mt19937_64 rng(9);
    Points hemisphere, tiny;
    add_random(hemisphere, 30000, rng, 0.0);
    add_random(tiny, 6, rng);
    for (const Points* p : {&hemisphere, &tiny}) {
        const int n = p->size();
        std::vector<double> area(n);
        if (gorx::voronoi::clipped_region_areas(n, p->x.data(), p->y.data(), p->z.data(),
                                                area.data(), 4)) {
            const std::vector<double> reference = triangulated(*p);
            for (int j = 0; j < n; ++j) EXPECT_NEAR(area[j], reference[j], 1e-12 * reference[j]);
        }
        // The same nodes as (phi, theta) / (2 pi) for the weight block.
        std::vector<double> x(2 * n), one(n), several(n);
        for (int j = 0; j < n; ++j) {
            x[2 * j] = std::atan2(p->y[j], p->x[j]) / (2 * pi);
            x[2 * j + 1] = std::acos(std::clamp(p->z[j], -1.0, 1.0)) / (2 * pi);
        }
        EXPECT_EQ(gorx::voronoi::voronoi_weights(n, x.data(), one.data(), 1),
                  gorx::voronoi::voronoi_weights(n, x.data(), several.data(), 4));
        EXPECT_EQ(several, one) << n;
    }
    // The hemisphere's boundary regions reach across the empty half: no certificate.
    std::vector<double> area(hemisphere.size());
    EXPECT_FALSE(gorx::voronoi::clipped_region_areas(hemisphere.size(), hemisphere.x.data(),
                                                     hemisphere.y.data(), hemisphere.z.data(),
                                                     area.data(), 4));
}

// A part of a set with its halo, as a distributed caller clips it: the own nodes of a cap, then
// every other node within the largest reach of their regions. Each own region is certified,
// with the area and reach it has in the whole set, bit for bit (a region depends only on the
// nodes within its reach). A one-sided set leaves its boundary regions uncertified and the
// others equal to the triangulation's.
TEST(VoronoiClipping, OwnNodesWithAHalo) {
    std::mt19937_64 rng(12);
    Points all;
    add_random(all, 20000, rng);
    const int n = all.size();
    std::vector<double> area(n), reach(n);
    const auto certified = std::make_unique<bool[]>(n);
    ASSERT_TRUE(gorx::voronoi::clipped_regions({all.x.data(), all.y.data(), all.z.data(), n, n},
                                               {area.data(), certified.get(), reach.data()}, 2));
    Points part;
    std::vector<int> from; // the node of `all` behind each node of the part
    double widest = 0.0;
    for (int j = 0; j < n; ++j)
        if (all.z[j] > 0.6) {
            part.x.push_back(all.x[j]), part.y.push_back(all.y[j]), part.z.push_back(all.z[j]);
            from.push_back(j);
            widest = std::max(widest, reach[j]);
        }
    const int own = part.size();
    // The halo: the other nodes within `widest` of the cap z > 0.6 (of chord radius
    // sqrt(2 - 2 * 0.6) about the pole), found by their chord to the pole.
    const double cap = std::sqrt(0.8);
    for (int j = 0; j < n; ++j) {
        const double to_pole = std::sqrt(2.0 - 2.0 * all.z[j]);
        if (all.z[j] <= 0.6 && to_pole <= cap + widest) {
            part.x.push_back(all.x[j]), part.y.push_back(all.y[j]), part.z.push_back(all.z[j]);
            from.push_back(j);
        }
    }
    ASSERT_LT(part.size(), n / 2);
    std::vector<double> part_area(own, -1.0), part_reach(own, -1.0);
    const auto part_certified = std::make_unique<bool[]>(own);
    ASSERT_TRUE(gorx::voronoi::clipped_regions(
        {part.x.data(), part.y.data(), part.z.data(), part.size(), own},
        {part_area.data(), part_certified.get(), part_reach.data()}, 3));
    for (int i = 0; i < own; ++i) {
        ASSERT_TRUE(part_certified[i]) << i;
        ASSERT_EQ(part_area[i], area[from[i]]) << i;
        ASSERT_EQ(part_reach[i], reach[from[i]]) << i;
    }

    Points cap_only;
    add_random(cap_only, 5000, rng, 0.3);
    const int m = cap_only.size();
    std::vector<double> cap_area(m, -1.0);
    const auto cap_certified = std::make_unique<bool[]>(m);
    EXPECT_FALSE(gorx::voronoi::clipped_regions(
        {cap_only.x.data(), cap_only.y.data(), cap_only.z.data(), m, m},
        {cap_area.data(), cap_certified.get(), nullptr}, 2));
    const std::vector<double> reference = triangulated(cap_only);
    int uncertified = 0;
    for (int j = 0; j < m; ++j) {
        if (!cap_certified[j]) {
            ++uncertified;
            EXPECT_LT(cap_only.z[j], 0.5) << j; // at the rim, whose regions reach across
        } else {
            EXPECT_NEAR(cap_area[j], reference[j], 1e-12 * reference[j]) << j;
        }
    }
    EXPECT_GT(uncertified, 0);
    EXPECT_LT(uncertified, m / 4);
}

} // namespace
