#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using gorx::test::adjacent;
using gorx::test::all_neighbours;
using gorx::test::check_structure;
using gorx::test::cross;
using gorx::test::dot;
using gorx::test::from_angles;
using gorx::test::local_delaunay_violations;
using gorx::test::Mesh;
using gorx::test::Point;
using gorx::test::random_points;

struct Forced {
    int status = -1, arcs = -1;
    std::vector<int> pairs;
};

Forced force(Mesh& m, int a, int b, int capacity = 500) {
    Forced f;
    f.pairs.assign(2 * std::max(capacity, 1), -9);
    f.arcs = capacity;
    edge_(&a, &b, m.x.data(), m.y.data(), m.z.data(), &f.arcs, f.pairs.data(), m.nodes.data(),
          m.links.data(), m.last.data(), &f.status);
    return f;
}

double side(const Mesh& m, int a, int b, int p) {
    return dot(m.point(p), cross(m.point(a), m.point(b)));
}

// Forced arcs of every length in a covering triangulation: afterwards the ends are adjacent,
// the triangulation is valid with as many arcs as before, every other arc is locally Delaunay,
// and the table holds the new arcs, left ones before the (0, 0) column and right ones after.
TEST(Edge, ForcedArcsInCoveringTriangulation) {
    std::mt19937_64 rng(81);
    for (const double max_angle : {0.4, 1.2, 2.5}) {
        int forced = 0;
        for (int trial = 0; trial < 15; ++trial) {
            Mesh m(random_points(300, 82 + trial));
            ASSERT_EQ(m.build(), 0);
            int a = 0, b = 0;
            for (int tries = 0; tries < 10000; ++tries) {
                a = std::uniform_int_distribution<int>(1, m.n)(rng);
                b = std::uniform_int_distribution<int>(1, m.n)(rng);
                if (a != b && !adjacent(m, a, b) &&
                    std::acos(dot(m.point(a), m.point(b))) < max_angle)
                    break;
            }
            const Forced f = force(m, a, b);
            ASSERT_EQ(f.status, 0) << max_angle << " " << trial;
            ++forced;
            EXPECT_TRUE(adjacent(m, a, b));
            int arcs = 0, boundary = 0;
            check_structure(m, m.n, arcs, boundary);
            EXPECT_EQ(arcs, 3 * m.n - 6);
            EXPECT_EQ(local_delaunay_violations(m, m.n, a, b), 0);
            ASSERT_GE(f.arcs, 1);
            int zero = 0;
            for (int c = 1; c <= f.arcs; ++c) {
                const int u = f.pairs[2 * c - 2], v = f.pairs[2 * c - 1];
                if (u == 0 && v == 0) {
                    zero = c;
                    continue;
                }
                EXPECT_TRUE(adjacent(m, u, v)) << "column " << c;
                // Left of a -> b before the zero column, right after (ends on the arc count
                // for either side).
                for (const int w : {u, v}) {
                    if (w == a || w == b) continue;
                    const double s = side(m, a, b, w);
                    if (zero == 0)
                        EXPECT_GT(s, 0.0) << "column " << c;
                    else
                        EXPECT_LT(s, 0.0) << "column " << c;
                }
            }
            EXPECT_GT(zero, 0);
        }
        EXPECT_EQ(forced, 15);
    }
}

TEST(Edge, StatusCases) {
    Mesh m(random_points(200, 83));
    ASSERT_EQ(m.build(), 0);
    const auto before = all_neighbours(m, m.n);
    // Adjacent nodes: nothing to do, nothing written.
    const int a = 5, b = std::abs(m.neighbours(5)[2]);
    Forced f = force(m, a, b, 7);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.arcs, 7);
    EXPECT_EQ(f.pairs[0], -9);
    const int last = std::abs(m.neighbours(5).back());
    EXPECT_EQ(force(m, 5, last).status, 0);
    EXPECT_EQ(force(m, 0, 3).status, 1);
    EXPECT_EQ(force(m, 3, 3).status, 1);
    EXPECT_EQ(force(m, 1, 2, -1).status, 1);
    // Far apart nodes with too few columns: status 2, the triangulation untouched.
    int far = 1;
    while (dot(m.point(far), m.point(10)) > -0.5) ++far;
    EXPECT_EQ(force(m, 10, far, 0).status, 2);
    EXPECT_EQ(force(m, 10, far, 2).status, 2);
    EXPECT_EQ(all_neighbours(m, m.n), before);
}

// Nodes separated by exactly one arc (a convex quadrilateral across it): one swap,
// arc_capacity 1 and the single column (0, 0).
TEST(Edge, OneCrossingArc) {
    Mesh m(random_points(100, 84));
    ASSERT_EQ(m.build(), 0);
    int done = 0;
    for (int a = 1; a <= m.n && done < 10; ++a) {
        const auto nb = m.neighbours(a);
        const int x = nb[0], y = nb[1];
        // The node o beyond arc x-y of the triangle (a, x, y): the triangle (x, o, y), so o
        // precedes y in x's list.
        const auto nx = m.neighbours(x);
        int o = 0;
        for (std::size_t i = 0; i < nx.size(); ++i)
            if (std::abs(nx[i]) == y) o = std::abs(nx[(i + nx.size() - 1) % nx.size()]);
        ASSERT_GT(o, 0);
        if (o == a || adjacent(m, a, o)) continue;
        // Convex: a and o on opposite sides of x-y, x and y on opposite sides of a-o.
        if (!(side(m, a, o, x) * side(m, a, o, y) < 0)) continue;
        Mesh copy = m;
        const Forced f = force(copy, a, o);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.arcs, 1);
        EXPECT_EQ(f.pairs[0], 0);
        EXPECT_EQ(f.pairs[1], 0);
        EXPECT_TRUE(adjacent(copy, a, o));
        EXPECT_FALSE(adjacent(copy, x, y));
        ++done;
    }
    EXPECT_EQ(done, 10);
}

// Nodes on one meridian of a latitude grid: the arc between two of them runs through the one
// in between (within rounding), which blocks it: status 6, nothing changed. Around a
// removed boundary triangle the arc would leave the covered region: status 3, nothing changed.
TEST(Edge, BlockedAndUncoveredArcs) {
    const std::vector<Point> grid = gorx::test::latitude_grid(8, 12);
    Mesh m(grid);
    ASSERT_EQ(m.build(), 0);
    const int a = 1 + 1 + 12 * 1 + 3, b = 1 + 1 + 12 * 3 + 3; // rings 2 and 4, same meridian
    ASSERT_FALSE(adjacent(m, a, b));
    const auto grid_before = all_neighbours(m, m.n);
    EXPECT_EQ(force(m, a, b).status, 6);
    EXPECT_EQ(force(m, b, a).status, 6);
    EXPECT_EQ(all_neighbours(m, m.n), grid_before);
    // Off the meridian by far more than rounding, the same arc goes in, past a thin triangle.
    m.x[a - 1] += 1e-9;
    const Forced near = force(m, a, b);
    EXPECT_EQ(near.status, 0);
    EXPECT_TRUE(adjacent(m, a, b));
    int arcs = 0, boundary = 0;
    check_structure(m, m.n, arcs, boundary);
    EXPECT_EQ(arcs, 3 * m.n - 6);

    Mesh cap(random_points(80, 85, 0.3));
    ASSERT_EQ(cap.build(), 0);
    int m1 = 1;
    while (cap.neighbours(m1).back() > 0) ++m1;
    int m2 = cap.neighbours(m1)[0];
    int status = -1;
    delarc_(&cap.n, &m1, &m2, cap.nodes.data(), cap.links.data(), cap.last.data(), &cap.free,
            &status);
    ASSERT_EQ(status, 0);
    const auto before = all_neighbours(cap, cap.n);
    EXPECT_EQ(force(cap, m1, m2).status, 3);
    EXPECT_EQ(all_neighbours(cap, cap.n), before);
}

} // namespace
