#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace {

using gorx::test::check_structure;
using gorx::test::from_angles;
using gorx::test::latitude_grid;
using gorx::test::Mesh;
using gorx::test::Point;
using gorx::test::random_points;
using gorx::test::worst_circumcircle_violation;

using gorx::test::circumcircle_tolerance;

TEST(Trmesh, StatusCases) {
    const Point a{1, 0, 0}, b{0, 1, 0}, c{0, 0, 1},
        d = from_angles(2.0, 2.5), e = from_angles(1.0, -2.0), f = from_angles(2.5, 0.5);
    const Point equator{0.6, -0.8, 0.0}; // exactly on the equator
    struct Case {
        const char* what;
        std::vector<Point> nodes;
        int status;
    };
    const Case cases[] = {
        {"two nodes", {a, b}, -1},
        {"three nodes on the equator", {a, b, equator, c, d}, -2},
        {"node 3 equal to node 1", {a, b, a, c, d}, -2},
        {"node 2 equal to node 1", {a, a, b, c}, -2},
        {"node 7 equal to node 5", {a, b, c, d, e, f, e}, 5},
        {"node 4 equal to node 2", {a, b, c, b, d}, 2},
        {"three nodes off one great circle", {a, b, c}, 0},
        {"clockwise first triangle", {b, a, c, d, e}, 0},
    };
    for (const auto& tc : cases) {
        Mesh m(tc.nodes);
        EXPECT_EQ(m.build(), tc.status) << tc.what;
    }
}

TEST(Trmesh, ThreeNodesAreOneBoundaryTriangle) {
    for (const auto& nodes : {std::vector<Point>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                              std::vector<Point>{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}) {
        Mesh m(nodes);
        ASSERT_EQ(m.build(), 0);
        EXPECT_EQ(m.free, 7);
        int arcs = 0, boundary = 0;
        check_structure(m, 3, arcs, boundary);
        EXPECT_EQ(arcs, 3);
        EXPECT_EQ(boundary, 3);
        EXPECT_EQ(m.triangles().size(), 1u);
    }
}

TEST(Trmesh, DuplicateLeavesTriangulationOfEarlierNodes) {
    auto nodes = random_points(40, 11);
    nodes.push_back(nodes[24]);
    Mesh m(nodes);
    ASSERT_EQ(m.build(), 25);
    int arcs = 0, boundary = 0;
    check_structure(m, 40, arcs, boundary);
    EXPECT_EQ(boundary, 0);
    EXPECT_EQ(arcs, 3 * 40 - 6);
    EXPECT_EQ(m.free, 6 * 40 - 11);
}

// A covering triangulation has 3n - 6 arcs, fills 6n - 12 slots, has no boundary mark, and
// every circumcircle is empty (checked against all nodes).
TEST(Trmesh, CoveringSetsAreDelaunay) {
    const std::vector<std::vector<Point>> sets = {random_points(4, 1), random_points(6, 2),
                                                  random_points(300, 3), random_points(500, 4)};
    for (const auto& nodes : sets) {
        Mesh m(nodes);
        ASSERT_EQ(m.build(), 0);
        int arcs = 0, boundary = 0;
        check_structure(m, m.n, arcs, boundary);
        if (m.n >= 300) { // random sets that large certainly leave no hemisphere empty
            EXPECT_EQ(boundary, 0);
            EXPECT_EQ(arcs, 3 * m.n - 6);
            EXPECT_EQ(m.free, 6 * m.n - 11);
            EXPECT_EQ(static_cast<int>(m.triangles().size()), 2 * m.n - 4);
        }
        for (int s = 1; s < m.free; ++s) EXPECT_NE(m.node_at(s), 0);
        EXPECT_LE(worst_circumcircle_violation(m, m.n), circumcircle_tolerance) << m.n;
    }
}

// In one hemisphere the triangulation has a boundary: a triangulation of n nodes with b of them
// on the boundary has 3n - 3 - b arcs and 2n - 2 - b triangles.
TEST(Trmesh, HemisphereSetHasBoundary) {
    Mesh m(random_points(300, 5, 0.05));
    ASSERT_EQ(m.build(), 0);
    int arcs = 0, boundary = 0;
    check_structure(m, m.n, arcs, boundary);
    EXPECT_GE(boundary, 3);
    EXPECT_EQ(arcs, 3 * m.n - 3 - boundary);
    EXPECT_EQ(static_cast<int>(m.triangles().size()), 2 * m.n - 2 - boundary);
    EXPECT_EQ(m.free, 2 * arcs + 1);
    EXPECT_LE(worst_circumcircle_violation(m, m.n), circumcircle_tolerance);
}

// Latitude-longitude grids are full of co-circular quadruples and of nodes on the great circle
// of a boundary arc; the pole is given once.
TEST(Trmesh, GridIsDelaunay) {
    const std::vector<Point> nodes = latitude_grid(10, 16);
    Mesh m(nodes);
    ASSERT_EQ(m.build(), 0);
    int arcs = 0, boundary = 0;
    check_structure(m, m.n, arcs, boundary);
    EXPECT_EQ(boundary, 0);
    EXPECT_EQ(arcs, 3 * m.n - 6);
    EXPECT_LE(worst_circumcircle_violation(m, m.n), circumcircle_tolerance);
}

// trmesh_from_previous differs from trmesh_ only in where each walk starts: the same status,
// the same number of slots used and, for nodes in general position, the same triangles, while
// a list may start at another neighbour. On the grid, full of co-circular quadruples, the
// diagonals may differ; the result is still a Delaunay triangulation.
TEST(Trmesh, FromPreviousBuildsTheSameTriangulation) {
    const Point a{1, 0, 0}, b{0, 1, 0}, c{0, 0, 1}, d = from_angles(2.0, 2.5);
    const std::vector<Point> grid = latitude_grid(10, 16);
    auto duplicate = random_points(40, 11);
    duplicate.push_back(duplicate[24]);
    // Sorted by z, so that consecutive nodes are close, as the weights order them.
    auto sorted = random_points(2000, 6);
    std::sort(sorted.begin() + 3, sorted.end(),
              [](const Point& p, const Point& q) { return p.z < q.z; });
    struct Case {
        const char* what;
        std::vector<Point> nodes;
        bool general_position;
    };
    const Case cases[] = {
        {"two nodes", {a, b}, true},
        {"node 3 equal to node 1", {a, b, a, c, d}, true},
        {"node 41 equal to node 25", duplicate, true},
        {"random", random_points(500, 4), true},
        {"random, sorted", sorted, true},
        {"hemisphere", random_points(300, 5, 0.05), true},
        {"grid", grid, false},
    };
    for (const auto& tc : cases) {
        Mesh reference(tc.nodes), m(tc.nodes);
        ASSERT_EQ(m.build_from_previous(), reference.build()) << tc.what;
        if (m.status < 0) continue;
        const int built = m.status == 0 ? m.n : m.n - 1; // the duplicates here come last
        EXPECT_EQ(m.free, reference.free) << tc.what;
        int arcs = 0, boundary = 0;
        check_structure(m, built, arcs, boundary);
        auto sorted_triangles = [&](const Mesh& mesh) {
            auto t = mesh.triangles(built);
            std::sort(t.begin(), t.end());
            return t;
        };
        if (tc.general_position)
            EXPECT_EQ(sorted_triangles(m), sorted_triangles(reference)) << tc.what;
        else
            EXPECT_LE(worst_circumcircle_violation(m, built), circumcircle_tolerance) << tc.what;
    }
}

// The arc twins change no record: with them, both constructions build the lists they build
// without, slot for slot, and crlist_threaded gives the same regions. Each twin is the other
// half of its arc: twin[twin[s]] = s, and the slot of j in k's list has for twin a slot of j's
// list that holds k. The track beside two nodes (whose lists hold half of all nodes) is the set
// the twins are for; the grid has co-circular quadruples and collinear nodes.
TEST(Trmesh, TwinsChangeNoRecord) {
    const std::vector<Point> grid = latitude_grid(10, 16);
    std::vector<Point> track{from_angles(1.0, 0.3), from_angles(2.2, -2.0),
                             from_angles(std::numbers::pi / 2, 0.1 + std::numbers::pi / 3001)};
    for (int j = 0; j < 3000; ++j)
        track.push_back(from_angles(std::numbers::pi / 2, 0.1 + 2 * std::numbers::pi * j / 3001));
    std::shuffle(track.begin() + 3, track.end(), std::mt19937(2));
    auto sorted = random_points(2000, 6);
    std::sort(sorted.begin() + 3, sorted.end(),
              [](const Point& p, const Point& q) { return p.z < q.z; });
    const std::pair<const char*, std::vector<Point>> cases[] = {
        {"random", random_points(500, 4)},
        {"random, sorted", sorted},
        {"hemisphere", random_points(300, 5, 0.05)},
        {"grid", grid},
        {"track", track}};
    for (const auto& [what, nodes] : cases) {
        for (const bool from_previous : {false, true}) {
            Mesh plain(nodes), twinned(nodes);
            std::vector<int> twins;
            ASSERT_EQ(from_previous ? twinned.build_from_previous(&twins)
                                    : twinned.build_with_twins(twins),
                      from_previous ? plain.build_from_previous() : plain.build())
                << what;
            ASSERT_EQ(twinned.status, 0) << what;
            EXPECT_EQ(twinned.nodes, plain.nodes) << what;
            EXPECT_EQ(twinned.links, plain.links) << what;
            EXPECT_EQ(twinned.last, plain.last) << what;
            EXPECT_EQ(twinned.free, plain.free) << what;
            for (int k = 1; k <= twinned.n; ++k) {
                int s = twinned.last_of(k);
                do {
                    s = twinned.link_at(s);
                    const int j = std::abs(twinned.node_at(s)), t = twins[s - 1];
                    ASSERT_EQ(twins[t - 1], s) << what << " slot " << s;
                    ASSERT_EQ(std::abs(twinned.node_at(t)), k) << what << " slot " << s;
                    bool in_list = false;
                    int r = twinned.last_of(j);
                    do {
                        r = twinned.link_at(r);
                        in_list = in_list || r == t;
                    } while (r != twinned.last_of(j));
                    ASSERT_TRUE(in_list) << what << " slot " << s;
                } while (s != twinned.last_of(k));
            }
            // The regions: crlist_threaded with the twins, on one thread and on three.
            auto regions = [&](Mesh m, const int* arc_twins, int threads) {
                int capacity = m.n, boundary = 0, status = 99;
                const int triangles = 2 * m.n - 3;
                std::vector<int> pseudo(6 * m.n + 1, 0), tri(6 * m.n - 11, 0);
                std::vector<double> c(3 * triangles, 0.0);
                gorx::crlist_threaded(threads, &m.n, &capacity, m.x.data(), m.y.data(), m.z.data(),
                                      m.nodes.data(), m.last.data(), m.links.data(), &m.free,
                                      pseudo.data(), tri.data(), &boundary, c.data(), c.data() + 1,
                                      c.data() + 2, nullptr, &status, 3, arc_twins);
                EXPECT_EQ(status, 0) << what;
                return std::tuple{m.links, tri, c, status};
            };
            const auto reference = regions(plain, nullptr, 1);
            for (const int threads : {1, 3})
                EXPECT_TRUE(regions(twinned, twins.data(), threads) == reference) << what;
        }
    }
}

} // namespace
