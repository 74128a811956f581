#include "voronoi/weights.hpp"

#include "voronoi/regions.hpp"

#include <gorx/triangulation.hpp>
#include <gorx/util.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;
constexpr double four_pi = 4 * pi;
constexpr double eps = 0x1p-52;

// Nodes as the driver stores them: x[2j] = phi/(2 pi) wrapped into [-1/2, 1/2),
// x[2j+1] = theta/(2 pi).
struct Nodes {
    std::vector<double> x;
    void add(double theta, double phi) {
        double lon = phi * 0.15915494309189535;
        if (lon >= 0.5) lon -= 1.0;
        x.push_back(lon);
        x.push_back(theta * 0.15915494309189535);
    }
    int size() const { return static_cast<int>(x.size() / 2); }
};

struct Weights {
    std::vector<double> w;
    std::string warning;
    double sum = 0.0;
};

Weights weigh(const Nodes& nodes) {
    Weights r;
    r.w.assign(nodes.size(), -1.0);
    r.warning = gorx::voronoi::voronoi_weights(nodes.size(), nodes.x.data(), r.w.data());
    for (double v : r.w) r.sum += v;
    return r;
}

Nodes random_nodes(int M, unsigned seed, double z_min = -1.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uz(z_min, 1.0), uphi(0.0, 2 * pi);
    Nodes n;
    for (int j = 0; j < M; ++j) n.add(std::acos(uz(rng)), uphi(rng));
    return n;
}

// The regions tile the sphere with shared corners, so only the rounding of each fan area
// (a few eps of it) and of the recursive sum of M positive terms ((M - 1) eps of the total)
// separates the sum from 4 pi.
double sum_tolerance(int M) {
    return four_pi * (M + 16) * eps;
}

TEST(VoronoiWeights, SumIsFourPiForCoveringAndOneSidedSets) {
    struct Case {
        const char* what;
        Nodes nodes;
    };
    std::vector<Case> cases;
    for (const int M : {4, 10, 1000, 20000}) cases.push_back({"random", random_nodes(M, M)});
    // Clustered: half of the nodes in a cap of radius 0.01 around a point.
    Nodes clustered = random_nodes(1000, 7);
    {
        std::mt19937_64 rng(8);
        std::uniform_real_distribution<double> r(0.0, 0.01), a(0.0, 2 * pi);
        for (int j = 0; j < 1000; ++j) clustered.add(1.0 + r(rng) * std::cos(a(rng)), 2.0 + r(rng));
    }
    cases.push_back({"clustered", clustered});
    for (const int M : {4, 5, 50, 3000})
        cases.push_back({"one hemisphere", random_nodes(M, 100 + M, 0.1)});
    for (const auto& c : cases) {
        const Weights r = weigh(c.nodes);
        EXPECT_EQ(r.warning, "") << c.what << " " << c.nodes.size();
        EXPECT_NEAR(r.sum, four_pi, sum_tolerance(c.nodes.size()))
            << c.what << " " << c.nodes.size();
        for (double v : r.w) ASSERT_GT(v, 0.0) << c.what;
    }
}

// A latitude-longitude grid in the order users give it: meridian by meridian, both poles on
// every meridian (the same point with 16 longitudes), phi from 0 to 2 pi (phi = pi wraps to
// -1/2). The first three nodes lie on one meridian.
TEST(VoronoiWeights, LatitudeLongitudeGrid) {
    constexpr int rings = 11, meridians = 22;
    Nodes grid;
    for (int j = 0; j < meridians; ++j)
        for (int i = 0; i <= rings + 1; ++i) grid.add(i * pi / (rings + 1), j * 2 * pi / meridians);
    const Weights r = weigh(grid);
    EXPECT_NE(r.warning.find("coincide"), std::string::npos) << r.warning;
    EXPECT_NE(r.warning.find("one great circle"), std::string::npos) << r.warning;
    EXPECT_NEAR(r.sum, four_pi, sum_tolerance(grid.size()));
    // Each pole's area is shared by its 16 copies; nodes of one ring have equal areas, and the
    // grid is symmetric about the equator.
    auto w = [&](int ring, int meridian) { return r.w[meridian * (rings + 2) + ring]; };
    for (int i = 0; i <= rings + 1; ++i)
        for (int j = 1; j < meridians; ++j) EXPECT_NEAR(w(i, j), w(i, 0), 64 * eps * w(i, 0)) << i;
    for (int i = 0; i <= rings + 1; ++i)
        EXPECT_NEAR(w(i, 0), w(rings + 1 - i, 0), 64 * eps * w(i, 0)) << i;
    // The pole's region is the cap above the bisectors with the first ring, a regular
    // 16-gon whose corners are the circumcentres of (pole, two ring nodes); 16 fan triangles.
    EXPECT_GT(w(0, 0), 0.0);
}

TEST(VoronoiWeights, FibonacciSpiralIsNearlyUniform) {
    constexpr int M = 2000;
    const double golden = (1 + std::sqrt(5.0)) / 2;
    Nodes spiral;
    for (int j = 0; j < M; ++j)
        spiral.add(std::acos(1 - 2 * (j + 0.5) / M), 2 * pi * std::fmod(j / golden, 1.0));
    const Weights r = weigh(spiral);
    EXPECT_EQ(r.warning, "");
    EXPECT_NEAR(r.sum, four_pi, sum_tolerance(M));
    double worst = 0.0;
    for (double v : r.w) worst = std::max(worst, std::abs(v / (four_pi / M) - 1));
    EXPECT_LT(worst, 0.1);
}

// Copies of a node share its area: the weights of a set with copies appended are exactly those
// of the set itself, the copied points' areas divided among their copies.
TEST(VoronoiWeights, CoincidentNodesShareTheirArea) {
    const Nodes base = random_nodes(300, 11);
    const Weights reference = weigh(base);
    Nodes copies = base;
    for (const int j : {5, 5, 17, 299})
        copies.add(2 * pi * base.x[2 * j + 1], 2 * pi * base.x[2 * j]);
    const Weights r = weigh(copies);
    EXPECT_NE(r.warning.find("4 nodes coincide"), std::string::npos) << r.warning;
    EXPECT_NEAR(r.sum, four_pi, sum_tolerance(copies.size()));
    for (int j = 0; j < 300; ++j) {
        const double share = j == 5 ? 3 : (j == 17 || j == 299) ? 2 : 1;
        EXPECT_EQ(r.w[j], reference.w[j] / share) << j;
    }
    EXPECT_EQ(r.w[300], r.w[5]);
    EXPECT_EQ(r.w[301], r.w[5]);
    EXPECT_EQ(r.w[302], r.w[17]);
    EXPECT_EQ(r.w[303], r.w[299]);
}

// The merge rule against its direct form: node j joins the earliest node that is its own
// representative and lies within 2^-23 of it in every coordinate of the unit vectors. Chains of
// nodes a little less or more than the tolerance apart make the outcome depend on that order
// (b joins a, c near b but not near a stays apart), at random places and across the cell
// boundaries of powers of two, on the axes too.
TEST(VoronoiWeights, CoincidentNodesFollowTheMergeRule) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Nodes nodes = random_nodes(2000, 30);
    for (int chain = 0; chain < 400; ++chain) {
        double theta = std::acos(2 * unit(rng) - 1), phi = 2 * pi * unit(rng) - pi;
        if (chain % 10 == 0) theta = chain % 20 ? 0.0 : pi / 2, phi = chain % 40 ? 0.0 : pi / 2;
        // Two or three nodes, the third off the line of the first two.
        for (int k = 0; k < 2 + chain % 2; ++k) {
            nodes.add(std::clamp(theta, 0.0, pi), phi);
            const double step = (0.5 + unit(rng)) * 0x1p-23, angle = 2 * pi * unit(rng);
            theta += step * std::cos(angle), phi += step * std::sin(angle);
        }
    }
    // The chains' nodes in random order, among the spread ones.
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t k = 0; k < nodes.x.size(); k += 2)
        pairs.emplace_back(nodes.x[k], nodes.x[k + 1]);
    std::shuffle(pairs.begin() + 1000, pairs.end(), rng);
    nodes.x.clear();
    for (const auto& [lon, colat] : pairs) nodes.x.insert(nodes.x.end(), {lon, colat});
    const int M = nodes.size();
    std::vector<double> ux(M), uy(M), uz(M);
    for (int j = 0; j < M; ++j) {
        const double theta = 2 * pi * nodes.x[2 * j + 1], phi = 2 * pi * nodes.x[2 * j];
        ux[j] = std::sin(theta) * std::cos(phi);
        uy[j] = std::sin(theta) * std::sin(phi);
        uz[j] = std::cos(theta);
    }
    std::vector<int> rep(M);
    int merged = 0, first = -1;
    for (int j = 0; j < M; ++j) {
        rep[j] = j;
        for (int e = 0; e < j && rep[j] == j; ++e)
            if (rep[e] == e && std::abs(ux[e] - ux[j]) <= 0x1p-23 &&
                std::abs(uy[e] - uy[j]) <= 0x1p-23 && std::abs(uz[e] - uz[j]) <= 0x1p-23)
                rep[j] = e;
        if (rep[j] != j && merged++ == 0) first = j;
    }
    ASSERT_GT(merged, 100);
    const Weights r = weigh(nodes);
    EXPECT_EQ(r.warning.substr(0, r.warning.find(" and share")),
              std::to_string(merged) + " nodes coincide with earlier ones (first node " +
                  std::to_string(first + 1) + " with node " + std::to_string(rep[first] + 1) + ")");
    for (int j = 0; j < M; ++j) ASSERT_EQ(r.w[j], r.w[rep[j]]) << j;
    EXPECT_NEAR(r.sum, four_pi, 1e-9 * four_pi);
}

// phi = pi and phi = -pi (stored one ulp apart), and the south pole with different longitudes
// (sin of the rounded pi is 1.2e-16, so the vectors differ), are one point each.
TEST(VoronoiWeights, SamePointInDifferentCoordinates) {
    Nodes nodes = random_nodes(100, 12);
    const int first = nodes.size();
    nodes.x.insert(nodes.x.end(), {-0.5, 0.2, std::nextafter(-0.5, 0.0), 0.2});
    for (int j = 0; j < 5; ++j) nodes.add(pi, 0.3 + j);
    const Weights r = weigh(nodes);
    EXPECT_NE(r.warning.find("5 nodes coincide"), std::string::npos) << r.warning;
    EXPECT_EQ(r.w[first], r.w[first + 1]);
    for (int j = 1; j < 5; ++j) EXPECT_EQ(r.w[first + 2 + j], r.w[first + 2]);
    EXPECT_NEAR(r.sum, four_pi, sum_tolerance(nodes.size()));
    // Nodes a little apart (about 6e-6 rad) are distinct.
    Nodes apart = random_nodes(100, 12);
    apart.x.insert(apart.x.end(), {0.1, 0.2, 0.1 + 1e-6, 0.2});
    EXPECT_EQ(weigh(apart).warning, "");
}

// Nodes 1, 2, 3 on one meridian: triangulated from another start, the areas agree with those of
// the same nodes in an order that needs no help, up to the rounding of the circumcentres.
TEST(VoronoiWeights, FirstThreeOnOneGreatCircle) {
    const Nodes rest = random_nodes(200, 13);
    Nodes first_on_meridian, last_on_meridian = rest;
    for (const double theta : {0.3, 0.9, 1.7}) first_on_meridian.add(theta, 0.0);
    first_on_meridian.x.insert(first_on_meridian.x.end(), rest.x.begin(), rest.x.end());
    for (const double theta : {0.3, 0.9, 1.7}) last_on_meridian.add(theta, 0.0);
    const Weights a = weigh(first_on_meridian), b = weigh(last_on_meridian);
    EXPECT_NE(a.warning.find("nodes 1, 2, 3 lie on one great circle"), std::string::npos)
        << a.warning;
    EXPECT_EQ(b.warning, "");
    EXPECT_NEAR(a.sum, four_pi, sum_tolerance(203));
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.w[j], b.w[200 + j], 1e-13 * b.w[200 + j]) << j;
    for (int j = 0; j < 200; ++j) EXPECT_NEAR(a.w[3 + j], b.w[j], 1e-13 * b.w[j]) << j;
}

TEST(VoronoiWeights, ThreeDistinctNodesHaveLunes) {
    // On the equator at longitudes 0, pi/2, pi: lune angles are half the gaps on both sides,
    // 3 pi/4, pi/2, 3 pi/4, so the areas are 3 pi/2, pi, 3 pi/2.
    Nodes equator;
    for (const double phi : {0.0, pi / 2, pi}) equator.add(pi / 2, phi);
    const Weights r = weigh(equator);
    EXPECT_NE(r.warning.find("lune"), std::string::npos) << r.warning;
    const double want[3] = {3 * pi / 2, pi, 3 * pi / 2};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.w[j], want[j], 16 * eps) << j;
    // Off any great circle, and with a copy: the sum is still 4 pi, the copy shares.
    Nodes spread;
    spread.add(0.4, 0.1);
    spread.add(1.9, 2.0);
    spread.add(1.2, -2.5);
    spread.add(0.4, 0.1);
    const Weights s = weigh(spread);
    EXPECT_NE(s.warning.find("coincides"), std::string::npos) << s.warning;
    EXPECT_NE(s.warning.find("lune"), std::string::npos) << s.warning;
    EXPECT_NEAR(s.sum, four_pi, 16 * eps);
    EXPECT_EQ(s.w[0], s.w[3]);
    EXPECT_GT(s.w[1], 0.0);
    EXPECT_GT(s.w[2], 0.0);
}

TEST(VoronoiWeights, EqualWeightsWhereNoTriangulationExists) {
    struct Case {
        const char* what;
        Nodes nodes;
        const char* reason;
    };
    std::vector<Case> cases;
    Nodes one, two, meridian, equator, not_a_number;
    one.add(1.0, 1.0);
    two.add(1.0, 1.0);
    two.add(2.0, -1.0);
    for (int j = 0; j < 9; ++j) meridian.add(0.1 + 0.3 * j, 0.0);
    for (int j = 0; j < 9; ++j) meridian.add(0.1 + 0.3 * j, pi); // the other half
    for (int j = 0; j < 12; ++j) equator.add(pi / 2, 0.5 * j);
    not_a_number = random_nodes(10, 14);
    not_a_number.x[7] = std::nan("");
    cases.push_back({"one node", one, "fewer than three nodes"});
    cases.push_back({"two nodes", two, "fewer than three nodes"});
    cases.push_back({"one meridian", meridian, "all nodes lie on one great circle"});
    cases.push_back({"equator", equator, "all nodes lie on one great circle"});
    cases.push_back(
        {"not a number", not_a_number, "node 4 has a coordinate that is not a finite number"});
    for (const auto& c : cases) {
        const Weights r = weigh(c.nodes);
        EXPECT_EQ(r.warning.rfind("equal weights 4*pi/M are used: ", 0), 0u) << r.warning;
        EXPECT_NE(r.warning.find(c.reason), std::string::npos) << c.what << ": " << r.warning;
        EXPECT_EQ(r.warning.find('\n'), std::string::npos);
        for (double v : r.w) EXPECT_EQ(v, four_pi / c.nodes.size()) << c.what;
    }
    EXPECT_EQ(gorx::voronoi::voronoi_weights(0, nullptr, nullptr), "");
}

// Node sets the triangulation cannot resolve as they stand: each ends quickly (no point location
// that spins) with positive weights summing to 4 pi, and says in its warning what it did.
TEST(VoronoiWeights, DegenerateNodeSets) {
    struct Case {
        const char* what;
        Nodes nodes;
        const char* warning; // a part of the warning; "" for none
    };
    std::vector<Case> cases;
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // n nodes uniformly in the cap of radius r (rad) around (theta0, phi0).
    auto cap = [&](Nodes& to, int n, double r, double theta0, double phi0) {
        for (int j = 0; j < n; ++j) {
            const double rho = r * std::sqrt(unit(rng)), a = 2 * pi * unit(rng);
            to.add(theta0 + rho * std::cos(a), phi0 + rho * std::sin(a) / std::sin(theta0));
        }
    };
    Nodes identical, two, great_circle, poles, antimeridian, reported, polar;
    for (int j = 0; j < 20; ++j) identical.add(1.0, 2.0);
    two.add(0.3, 0.1);
    two.add(2.0, -1.0);
    for (int j = 0; j < 3; ++j) two.add(0.3, 0.1);
    for (int j = 0; j < 500; ++j) great_circle.add(pi / 2, 2 * pi * j / 500);
    for (int j = 0; j < 200; ++j) poles.add(j % 2 ? 0.0 : pi, 0.01 * j - 1.0);
    const Nodes spread = random_nodes(50, 22);
    poles.x.insert(poles.x.end(), spread.x.begin(), spread.x.end());
    for (int j = 0; j < 40; ++j) {
        antimeridian.add(0.2 + 0.07 * j, pi);
        antimeridian.add(0.2 + 0.07 * j, -pi);
    }
    antimeridian.x.insert(antimeridian.x.end(), spread.x.begin(), spread.x.end());
    // The reported hangs: 4 nodes spread and 57 within 1e-8 rad of one point; 2000 nodes in a
    // polar cap of radius 1e-7.
    for (const auto& [t, p] : {std::pair{0.3, 0.1}, {1.5, 2.0}, {2.5, -1.0}, {1.2, -2.5}})
        reported.add(t, p);
    cap(reported, 57, 1e-8, 1.0, 0.5);
    for (int j = 0; j < 2000; ++j) polar.add(1e-7 * std::sqrt(unit(rng)), 2 * pi * unit(rng));
    cases.push_back({"identical", identical, "coincide in one point"});
    cases.push_back({"two points", two, "hemispheres"});
    cases.push_back({"great circle", great_circle, "one great circle"});
    cases.push_back({"poles, many longitudes", poles, "coincide"});
    cases.push_back({"phi = +-pi", antimeridian, "coincide"});
    cases.push_back({"57 within 1e-8", reported, "coincide"});
    cases.push_back({"polar cap 1e-7", polar, "coincide"});
    for (const double r : {1e-6, 1e-8, 1e-10, 1e-12}) {
        Nodes clustered = random_nodes(300, 23);
        cap(clustered, 500, r, 1.1, -0.7);
        cases.push_back({"cap in a spread set", clustered, "coincide"});
        Nodes alone;
        cap(alone, 500, r, 0.8, 2.2);
        cases.push_back({"cap alone", alone, r < 1e-7 ? "coincide" : ""});
    }
    // Walks from the node before keep restarting here; the weights fall back on trmesh_.
    Nodes circles;
    for (int j = 0; j < 3000; ++j) {
        const double t = 2 * pi * unit(rng), theta = std::fmod(t, pi) + 1e-9;
        if (j % 3 == 0)
            circles.add(pi / 2, t);
        else
            circles.add(theta, j % 3 == 1 ? 0.3 : 1.9);
    }
    cases.push_back({"three great circles", circles, ""});
    Nodes many;
    cap(many, 100000, 1e-12, 2.0, 1.0);
    cases.push_back({"1e5 nodes within 1e-12", many, "coincide in one point"});
    for (const auto& c : cases) {
        const Weights r = weigh(c.nodes);
        EXPECT_NE(r.warning.find(c.warning), std::string::npos) << c.what << ": " << r.warning;
        for (double v : r.w) ASSERT_GT(v, 0.0) << c.what;
        EXPECT_NEAR(r.sum, four_pi, 1e-9 * four_pi) << c.what << ": " << r.warning;
    }
}

// Every array the weight block takes from gorx_malloc goes back, on every path.
TEST(VoronoiWeights, ReleasesEveryWorkArray) {
    static int live = 0, taken = 0;
    gorx_malloc_hook = [](std::size_t bytes) {
        ++live, ++taken;
        return std::malloc(std::max<std::size_t>(bytes, 1));
    };
    gorx_free_hook = [](void* p) {
        --live;
        std::free(p);
    };
    Nodes grid, equator;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i <= 6; ++i) grid.add(i * pi / 6, j * pi / 4);
    for (int j = 0; j < 12; ++j) equator.add(pi / 2, 0.5 * j);
    for (const Nodes& nodes : {random_nodes(50, 15), random_nodes(50, 16, 0.2), grid, equator}) {
        live = taken = 0;
        weigh(nodes);
        EXPECT_GE(taken, nodes.size() == 50 ? 16 : 1);
        EXPECT_EQ(live, 0);
    }
    gorx_malloc_hook = nullptr;
    gorx_free_hook = nullptr;
}

} // namespace

namespace {

// The unit vectors (x, y, z) in the weight block's insertion order, order[0 ... 2] leading.
struct Vectors {
    std::vector<double> x, y, z;
};
Vectors in_insertion_order(const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<double>& z, std::vector<int> order) {
    const int n = static_cast<int>(x.size());
    std::vector<std::uint64_t> keys(n);
    for (int j = 0; j < n; ++j) keys[j] = gorx::voronoi::curve_key(x[j], y[j], z[j]);
    std::mt19937_64 random(0x5eed);
    gorx::voronoi::insertion_order(n, order.data(), keys.data(), random);
    Vectors v{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    for (int t = 0; t < n; ++t) v.x[t] = x[order[t]], v.y[t] = y[order[t]], v.z[t] = z[order[t]];
    return v;
}

} // namespace

// The triangulation underneath, on nodes closer than its orientation tests resolve (2000 within
// 1e-7 rad of a pole, bends of 1e-14 against rounding of 1e-16), in the weight block's
// insertion order: point location cannot trust its walks there, and used to restart them for
// ever. It now ends, whatever it makes of the areas.
TEST(VoronoiWeights, RegionAreasOfAnUnresolvableClusterEnd) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 2000;
    std::vector<double> x(n), y(n), z(n), area(n);
    for (int j = 0; j < n; ++j) {
        const double theta = 1e-7 * std::sqrt(unit(rng)), phi = 2 * pi * unit(rng);
        x[j] = std::sin(theta) * std::cos(phi);
        y[j] = std::sin(theta) * std::sin(phi);
        z[j] = std::cos(theta);
    }
    // Start from node 1, the node farthest from it, and the node farthest from the great
    // circle through those two, as the weight block does.
    auto triple = [&](int a, int b, int c) {
        return x[c] * (y[a] * z[b] - z[a] * y[b]) + y[c] * (z[a] * x[b] - x[a] * z[b]) +
               z[c] * (x[a] * y[b] - y[a] * x[b]);
    };
    int b = 1, c = 2;
    for (int j = 1; j < n; ++j)
        if (std::hypot(x[j] - x[0], y[j] - y[0]) > std::hypot(x[b] - x[0], y[b] - y[0])) b = j;
    for (int j = 1; j < n; ++j)
        if (j != b && std::abs(triple(0, b, j)) > std::abs(triple(0, b, c))) c = j;
    std::vector<int> order(n);
    for (int j = 0; j < n; ++j) order[j] = j;
    std::swap(order[1], order[b]);
    std::swap(order[2], order[c == 1 ? b : c]);
    const auto [vx, vy, vz] = in_insertion_order(x, y, z, order);
    gorx::voronoi::region_areas(n, vx.data(), vy.data(), vz.data(), area.data());
}

// Nodes on three exact great circles, in the insertion order of the weights, are degenerate at
// large: walks from the node before keep restarting from random nodes, trmesh_from_previous
// gives up (status -3), and the areas come from trmesh_'s mesh, tiling the sphere.
TEST(VoronoiWeights, RegionAreasFallBackOnTrmesh) {
    const int n = 3000;
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> angle(0.0, 2 * pi);
    std::vector<double> x(n), y(n), z(n);
    for (int j = 0; j < n; ++j) {
        const double t = angle(rng), theta = std::fmod(t, pi) + 1e-9;
        const double th = j % 3 == 0 ? pi / 2 : theta, ph = j % 3 == 0 ? t : j % 3 == 1 ? 0.3 : 1.9;
        x[j] = std::sin(th) * std::cos(ph), y[j] = std::sin(th) * std::sin(ph), z[j] = std::cos(th);
    }
    std::vector<int> order(n);
    for (int j = 0; j < n; ++j) order[j] = j;
    const auto [vx, vy, vz] = in_insertion_order(x, y, z, order);

    std::vector<int> nodes(6 * n), links(6 * n), last(n);
    int free = 0, status = 0;
    gorx::trmesh_from_previous(&n, vx.data(), vy.data(), vz.data(), nodes.data(), links.data(),
                               last.data(), &free, &status);
    EXPECT_EQ(status, -3);
    std::vector<double> area(n);
    EXPECT_EQ(gorx::voronoi::region_areas(n, vx.data(), vy.data(), vz.data(), area.data()), "");
    double sum = 0.0;
    for (double a : area) {
        ASSERT_GT(a, 0.0);
        sum += a;
    }
    EXPECT_NEAR(sum, four_pi, 1e-9 * four_pi);
}

// The rounds are sorted by radix where the keys are distinct and by std::sort on (key, node)
// pairs where they tie: either way the order must be that of std::sort on the nodes compared
// through their keys, ties included (the triangulation, and every area's last bit, follows it).
TEST(InsertionOrder, SameOrderAsTheSortThroughKeys) {
    const int n = 20000;
    std::mt19937_64 rng(3);
    struct Case {
        const char* what;
        std::uint64_t range; // keys drawn from [0, range)
    };
    for (const Case& c : {Case{"distinct 63-bit keys", std::uint64_t{1} << 63},
                          Case{"a few hundred keys", 300}, Case{"all keys equal", 1}}) {
        std::vector<std::uint64_t> keys(n);
        for (auto& k : keys) k = rng() % c.range;
        std::vector<int> order(n), expected(n);
        for (int j = 0; j < n; ++j) order[j] = expected[j] = j;
        std::mt19937_64 random(0x5eed), reference(0x5eed);
        gorx::voronoi::insertion_order(n, order.data(), keys.data(), random);
        for (int t = n - 1; t > 3; --t)
            std::swap(expected[t], expected[3 + static_cast<int>(reference() % (t - 2))]);
        for (int high = n; high - 3 > 64;) {
            const int low = 3 + (high - 3) / 2;
            std::sort(expected.begin() + low, expected.begin() + high,
                      [&](int a, int b) { return keys[a] < keys[b]; });
            high = low;
        }
        EXPECT_EQ(order, expected) << c.what;
    }
}

// A satellite track: 1e5 nodes exactly on the equator, at random longitudes (pairs as close as
// the merge rule allows), beside 5 nodes off it whose lists hold most of the track. Their
// orientation and circumcircle tests are rounding noise in double precision; decided exactly,
// the triangulation is a Delaunay one: the regions tile the sphere, and the areas of the five
// agree with those of the same set lifted off the equator by up to 1e-9 rad, whose tests
// double precision resolves. (On the track the areas of neighbours 1e-7 apart move with the
// lift, so only the five and the sum are compared.)
TEST(VoronoiWeights, TrackBesideFiveNodes) {
    constexpr int M = 100000;
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> phi(M), theta(M, pi / 2), lift(M);
    for (int j = 0; j < M; ++j) phi[j] = pi * u(rng), lift[j] = 1e-9 * u(rng);
    for (int j = M - 5; j < M; ++j) theta[j] = std::acos(0.9 * u(rng));
    auto weigh_vectors = [&](bool lifted, std::string& warning) {
        std::vector<double> x(M), y(M), z(M), w(M);
        for (int j = 0; j < M; ++j) {
            const double t = theta[j] + (lifted && j < M - 5 ? lift[j] : 0.0);
            x[j] = std::sin(t) * std::cos(phi[j]);
            y[j] = std::sin(t) * std::sin(phi[j]);
            z[j] = std::cos(t);
        }
        warning = gorx::voronoi::voronoi_weights(M, x.data(), y.data(), z.data(), w.data());
        return w;
    };
    std::string exact_warning, lifted_warning;
    const std::vector<double> exact = weigh_vectors(false, exact_warning);
    const std::vector<double> lifted = weigh_vectors(true, lifted_warning);
    for (const auto* warning : {&exact_warning, &lifted_warning})
        EXPECT_EQ(warning->find("equal weights"), std::string::npos) << *warning;
    double sum = 0.0;
    for (const double w : exact) {
        ASSERT_GT(w, 0.0);
        sum += w;
    }
    EXPECT_NEAR(sum, four_pi, 1e-11);
    for (int j = M - 5; j < M; ++j) EXPECT_NEAR(exact[j], lifted[j], 1e-6 * lifted[j]) << j;
}
