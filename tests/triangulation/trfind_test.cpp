#include "mesh_fixture.hpp"
#include "triangulation/seeds.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using gorx::test::cross;
using gorx::test::dot;
using gorx::test::from_angles;
using gorx::test::Mesh;
using gorx::test::Point;
using gorx::test::random_points;

struct Found {
    int v1 = -1, v2 = -1, v3 = -1;
    double w1 = -1, w2 = -1, w3 = -1;
};

Found locate(const Mesh& m, Point p, int start, int count = -1) {
    Found f;
    const double point[3] = {p.x, p.y, p.z};
    const int n = count < 0 ? m.n : count;
    trfind_(&start, point, &n, m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.links.data(),
            m.last.data(), &f.w1, &f.w2, &f.w3, &f.v1, &f.v2, &f.v3);
    return f;
}

double det(const Point& a, const Point& b, const Point& p) {
    return dot(p, cross(a, b));
}

// Inside a covering triangulation every point lies in a counter-clockwise triangle with
// non-negative weights that reproduce the determinants of its sides.
TEST(Trfind, PointsInCoveringTriangulation) {
    Mesh m(random_points(200, 41));
    ASSERT_EQ(m.build(), 0);
    for (const auto& p : random_points(300, 42)) {
        for (const int start : {1, 77, 200}) {
            const Found f = locate(m, p, start);
            ASSERT_GT(f.v3, 0);
            const Point a = m.point(f.v1), b = m.point(f.v2), c = m.point(f.v3);
            EXPECT_GT(det(a, b, c), 0.0);
            EXPECT_GE(f.w1, 0.0);
            EXPECT_GE(f.w2, 0.0);
            EXPECT_GE(f.w3, 0.0);
            EXPECT_NEAR(f.w1, det(b, c, p), 1e-15);
            EXPECT_NEAR(f.w2, det(c, a, p), 1e-15);
            EXPECT_NEAR(f.w3, det(a, b, p), 1e-15);
        }
    }
}

TEST(Trfind, PointOnNodeOrArc) {
    Mesh m(random_points(60, 43));
    ASSERT_EQ(m.build(), 0);
    for (int k = 1; k <= m.n; k += 7) {
        const Found f = locate(m, m.point(k), 1);
        ASSERT_GT(f.v3, 0);
        EXPECT_TRUE(f.v1 == k || f.v2 == k || f.v3 == k) << k;
    }
    // The midpoint of an arc lies in a triangle with both ends as vertices, the third vertex's
    // weight at rounding level. When the arc is the side vertex1-vertex2 (det below eps),
    // weight3 is exactly 0 and the weights come from the arc: t1 - (k1.k2) t2 and
    // t2 - (k1.k2) t1, equal for the midpoint.
    int on_first_side = 0;
    for (int a = 1; a <= m.n; ++a) {
        for (const int b : m.neighbours(a))
            for (const int start : {a, (a + m.n / 2) % m.n + 1}) {
                const Point pa = m.point(a), pb = m.point(std::abs(b));
                Point mid{pa.x + pb.x, pa.y + pb.y, pa.z + pb.z};
                const double len = std::sqrt(dot(mid, mid));
                mid = {mid.x / len, mid.y / len, mid.z / len};
                // From a the arc is a side at the start node; from the far side of the sphere the
                // walk can end by crossing into the triangle over that arc.
                const Found f = locate(m, mid, start);
                ASSERT_GT(f.v3, 0);
                const std::array<int, 3> v{f.v1, f.v2, f.v3};
                const std::array<double, 3> w{f.w1, f.w2, f.w3};
                int other = -1;
                for (int i = 0; i < 3; ++i)
                    if (v[i] != a && v[i] != std::abs(b)) other = i;
                ASSERT_GE(other, 0);
                EXPECT_LE(w[other], 1e-15);
                if (other == 2) {
                    ++on_first_side;
                    EXPECT_EQ(f.w3, 0.0);
                    EXPECT_NEAR(f.w1, f.w2, 1e-15);
                    EXPECT_GT(f.w1, 0.0);
                }
            }
    }
    EXPECT_GT(on_first_side, 0);
}

// Nodes in the cap z >= 0.3 leave the rest uncovered.
TEST(Trfind, OutsideAHemisphere) {
    Mesh m(random_points(80, 44, 0.3));
    ASSERT_EQ(m.build(), 0);
    // Seen from the opposite pole every boundary node is visible.
    const Found all = locate(m, {0, 0, -1}, 3);
    EXPECT_EQ(all.v3, 0);
    EXPECT_GT(all.v1, 0);
    EXPECT_EQ(all.v1, all.v2);
    EXPECT_LT(m.neighbours(all.v1).back(), 0);
    // Just outside the boundary only a chain is visible: first -> ... -> last along the
    // boundary, every arc of it with P strictly on its right, its neighbours' arcs not.
    for (const Point p : {from_angles(1.45, 0.3), from_angles(1.4, -2.0), from_angles(1.5, 2.2)}) {
        const Found f = locate(m, p, 1);
        ASSERT_EQ(f.v3, 0);
        ASSERT_NE(f.v1, f.v2);
        int k = f.v2, steps = 0;
        EXPECT_GE(det(m.point(-m.neighbours(k).back()), m.point(k), p), 0.0);
        while (k != f.v1) {
            const int next = m.neighbours(k)[0];
            EXPECT_LT(det(m.point(k), m.point(next), p), 0.0);
            k = next;
            ASSERT_LT(++steps, m.n);
        }
        EXPECT_GE(det(m.point(k), m.point(m.neighbours(k)[0]), p), 0.0);
    }
}

TEST(Trfind, AllNodesOnOneGreatCircle) {
    // A triangle on the equator, exactly: every determinant is 0.
    Mesh m({{1, 0, 0}, {-0.5, std::sqrt(0.75), 0}, {-0.5, -std::sqrt(0.75), 0}, {0, 0, 1}});
    // Build the first triangle by hand: trmesh_ refuses it.
    const int nodes[6] = {2, -3, 3, -1, 1, -2}, links[6] = {2, 1, 4, 3, 6, 5};
    std::copy(nodes, nodes + 6, m.nodes.begin());
    std::copy(links, links + 6, m.links.begin());
    m.last = {2, 4, 6, 0, 0};
    // P on that circle is left of (on) every arc from and to the starting node.
    const Found f = locate(m, {0.0, 1.0, 0.0}, 1, 3);
    EXPECT_EQ(f.v1, 0);
    EXPECT_EQ(f.v2, 0);
    EXPECT_EQ(f.v3, 0);
}

TEST(Trfind, RandomStartsAdvanceThePersistentSeeds) {
    Mesh m(random_points(30, 45));
    ASSERT_EQ(m.build(), 0);
    auto& seeds = gorx::triangulation::trfind_seeds();
    const auto saved = seeds;
    const Point p = from_angles(1.0, 1.0);
    const Found reference = locate(m, p, 1);
    // A start in 1 ... n draws nothing here (the walk neither cycles nor doubts).
    seeds = {1, 2, 3};
    locate(m, p, 4);
    EXPECT_EQ(seeds, (std::array<int, 3>{1, 2, 3}));
    for (const int start : {0, -3, 31}) {
        seeds = {1, 2, 3};
        const Found f = locate(m, p, start);
        EXPECT_EQ(seeds, (std::array<int, 3>{171, 344, 510})) << start;
        std::array<int, 3> got{f.v1, f.v2, f.v3}, want{reference.v1, reference.v2, reference.v3};
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
    // The next draw continues the sequence.
    locate(m, p, 0);
    EXPECT_EQ(seeds, (std::array<int, 3>{171 * 171 % 30269, 344 * 172 % 30307, 510 * 170 % 30323}));
    seeds = saved;
}

TEST(Insertion, StatusAndStructure) {
    auto points = random_points(12, 46);
    points.push_back(points[3]);
    Mesh m(points);
    // Triangulate nodes 1 ... 12 by trmesh_ on a prefix.
    int twelve = 12;
    trmesh_(&twelve, m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.links.data(),
            m.last.data(), &m.free, m.closest.data(), m.next.data(), m.cost.data(), &m.status);
    ASSERT_EQ(m.status, 0);
    auto add = [&](int start, int k) {
        int status = 99;
        addnod_(&start, &k, m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.links.data(),
                m.last.data(), &m.free, &status);
        return status;
    };
    const auto nodes_before = m.nodes, links_before = m.links, last_before = m.last;
    EXPECT_EQ(add(1, 3), -1);
    EXPECT_EQ(add(0, 13), 4); // a duplicate of node 4: nothing changes
    EXPECT_EQ(m.nodes, nodes_before);
    EXPECT_EQ(m.links, links_before);
    EXPECT_EQ(m.last, last_before);
}

TEST(Insertion, InsideOutsideAndClosing) {
    // Three nodes around the north pole, then one inside their triangle, one outside seeing
    // part of the boundary, and the south pole seeing all of it.
    std::vector<Point> p = {from_angles(0.5, 0.0), from_angles(0.5, 2.1),
                            from_angles(0.5, 4.2), {0, 0, 1},
                            from_angles(0.9, 1.0), {0, 0, -1}};
    Mesh m(p);
    int three = 3;
    trmesh_(&three, m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.links.data(),
            m.last.data(), &m.free, m.closest.data(), m.next.data(), m.cost.data(), &m.status);
    ASSERT_EQ(m.status, 0);
    for (int k = 4; k <= 6; ++k) {
        int status = 99, start = 1;
        addnod_(&start, &k, m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.links.data(),
                m.last.data(), &m.free, &status);
        ASSERT_EQ(status, 0) << k;
        int arcs = 0, boundary = 0;
        gorx::test::check_structure(m, k, arcs, boundary);
        EXPECT_GE(m.neighbours(k).size(), k == 4 ? 3u : 2u);
        if (k == 4) {
            EXPECT_EQ(boundary, 3);
        } else if (k == 5) {
            EXPECT_LT(m.neighbours(5).back(), 0);
        } else { // closed over the sphere
            EXPECT_EQ(boundary, 0);
            EXPECT_EQ(arcs, 3 * 6 - 6);
        }
        EXPECT_LE(gorx::test::worst_circumcircle_violation(m, k), 1e-14);
    }
}

TEST(Insertion, SwapOfAdjacentPairChangesNothing) {
    Mesh m(random_points(20, 47));
    ASSERT_EQ(m.build(), 0);
    // Arc 1-a with the triangles (1, a, b) and (a, 1, c) around it; b and c become adjacent
    // by the swap, after which swapping again finds them adjacent.
    const auto nb = m.neighbours(1);
    int e1 = 1, e2 = nb[0], o1 = nb[1], o2 = nb.back();
    // (e1, e2, o1) and (e2, e1, o2) counter-clockwise: o1 follows e2, o2 precedes it.
    int slot = -1;
    swap_(&o1, &o2, &e1, &e2, m.nodes.data(), m.links.data(), m.last.data(), &slot);
    ASSERT_GT(slot, 0);
    EXPECT_EQ(m.node_at(slot), o1);
    int arcs = 0, boundary = 0;
    gorx::test::check_structure(m, m.n, arcs, boundary);
    EXPECT_EQ(arcs, 3 * m.n - 6);
    const auto nodes_before = m.nodes, links_before = m.links, last_before = m.last;
    swap_(&o1, &o2, &e1, &e2, m.nodes.data(), m.links.data(), m.last.data(), &slot);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(m.nodes, nodes_before);
    EXPECT_EQ(m.links, links_before);
    EXPECT_EQ(m.last, last_before);
}

} // namespace
