/*
 * These tests run bnodes_ and trlist_ on meshes built from random points, points confined to a
 * cap, and a single triangle. The wrappers boundary_of and triangle_table allocate the output
 * arrays, make the calls and return the results. Expected values come from the mesh's own
 * neighbour lists and triangles, so the routines are compared with a separate walk over the same
 * data. The table test also relies on the counts of boundary_of, which the first test checks.
 */
#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

using gorx::test::check_structure;
using gorx::test::cross;
using gorx::test::dot;
using gorx::test::Mesh;
using gorx::test::Point;
using gorx::test::random_points;

// The counts start at -1, which no correct result equals, so an output left unwritten is noticed.
struct Boundary {
    std::vector<int> nodes;
    int count = -1, arcs = -1, triangles = -1;
};

Boundary boundary_of(const Mesh& m) {
    Boundary b;
    // There is room for all n nodes because every node can lie on the boundary, as with three
    // nodes. The resize below then trims the list to the nodes reported.
    b.nodes.assign(m.n, 0);
    bnodes_(&m.n, m.nodes.data(), m.links.data(), m.last.data(), b.nodes.data(), &b.count, &b.arcs,
            &b.triangles);
    b.nodes.resize(b.count);
    return b;
}

struct Table {
    int rows, count = -1, status = -1;
    std::vector<int> data;
    // Row and triangle are 1-based and each triangle is one column of `rows` entries: with 6 rows,
    // (4, 2) reads data[6 * 1 + 3] = data[9].
    int operator()(int row, int t) const { return data[rows * (t - 1) + row - 1]; }
};

Table triangle_table(const Mesh& m, int rows) {
    Table t{rows, -1, -1, {}};
    // No triangulation of n nodes has more than 2n - 4 triangles. The lower bounds keep the buffer
    // non-empty for the rejected inputs, such as rows = 0 or n = 2. The fill -7 is no valid entry,
    // so a cell left unwritten fails the checks.
    t.data.assign(static_cast<std::size_t>(std::max(rows, 6)) * std::max(2 * m.n - 4, 1), -7);
    trlist_(&m.n, m.nodes.data(), m.links.data(), m.last.data(), &rows, &t.count, t.data.data(),
            &t.status);
    return t;
}

// The boundary list is the closed chain of first neighbours through every node whose last
// entry is negative, and the counts follow Euler's formula.
TEST(Bnodes, CoveringHemisphereAndSingleTriangle) {
    struct Case {
        const char* what;
        std::vector<Point> nodes;
    };
    const Case cases[] = {
        {"covering", random_points(300, 21)},
        {"cap", random_points(300, 22, 0.2)},
        {"three nodes", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    for (const auto& tc : cases) {
        Mesh m(tc.nodes);
        ASSERT_EQ(m.build(), 0) << tc.what;
        int arcs = 0, marked = 0;
        check_structure(m, m.n, arcs, marked);
        const Boundary b = boundary_of(m);
        EXPECT_EQ(b.count, marked) << tc.what;
        EXPECT_EQ(b.arcs, arcs) << tc.what;
        EXPECT_EQ(b.triangles, static_cast<int>(m.triangles().size())) << tc.what;
        // Without a boundary every arc borders two triangles, so 3T = 2E, and Euler's formula
        // gives 894 arcs and 596 triangles for 300 nodes. The chain checks below need at least one
        // boundary node.
        if (b.count == 0) {
            EXPECT_EQ(b.arcs, 3 * m.n - 6);
            EXPECT_EQ(b.triangles, 2 * m.n - 4);
            continue;
        }
        for (int k = 1; k <= m.n; ++k)
            if (m.neighbours(k).back() < 0) {
                EXPECT_EQ(b.nodes[0], k) << "starts at the lowest boundary node";
                break;
            }
        // The modulus closes the chain: the last node's first neighbour must be the first node of
        // the list.
        for (int i = 0; i < b.count; ++i)
            EXPECT_EQ(m.neighbours(b.nodes[i])[0], b.nodes[(i + 1) % b.count]) << tc.what;
    }
}

// Every triangle once, counter-clockwise from its smallest vertex; neighbours across the sides
// mutual and sharing exactly that side; arc numbers 1 ... arcs, one per arc, the same on both
// sides.
TEST(Trlist, TableMatchesTriangulation) {
    for (const auto& nodes : {random_points(300, 23), random_points(300, 24, 0.1),
                              std::vector<Point>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}) {
        Mesh m(nodes);
        ASSERT_EQ(m.build(), 0);
        const Boundary b = boundary_of(m);
        // Six rows hold vertices and neighbours; nine add the arc numbers in rows 7 to 9.
        for (const int rows : {6, 9}) {
            const Table t = triangle_table(m, rows);
            ASSERT_EQ(t.status, 0);
            ASSERT_EQ(t.count, b.triangles);
            // Comparing the sets finds missing or foreign triangles; together with the count
            // asserted above, a repeated one shows too, since it would leave `listed` too small.
            std::set<std::array<int, 3>> expected, listed;
            for (const auto& tri : m.triangles()) expected.insert(tri);
            std::map<std::pair<int, int>, int> arc_number;
            int boundary_sides = 0;
            for (int c = 1; c <= t.count; ++c) {
                const std::array<int, 3> v{t(1, c), t(2, c), t(3, c)};
                // Putting the smallest vertex first fixes one rotation per triangle, so that
                // arrays can be compared directly. The positive triple product confirms the
                // counter-clockwise order.
                EXPECT_LT(v[0], v[1]);
                EXPECT_LT(v[0], v[2]);
                EXPECT_GT(dot(m.point(v[0]), cross(m.point(v[1]), m.point(v[2]))), 0.0);
                listed.insert(v);
                for (int r = 1; r <= 3; ++r) {
                    // For r = 1 this takes the second and third vertices, for r = 3 the first and
                    // second.
                    const int a = v[r % 3], e = v[(r + 1) % 3]; // the side opposite vertex r
                    const int u = t(r + 3, c);
                    if (u == 0) {
                        ++boundary_sides;
                    } else {
                        // The range is asserted, not just expected, because u is the column index
                        // of the reads that follow.
                        ASSERT_GE(u, 1);
                        ASSERT_LE(u, t.count);
                        const std::set<int> su{t(1, u), t(2, u), t(3, u)};
                        EXPECT_TRUE(su.count(a) && su.count(e)) << "shares the side";
                        int back = 0;
                        // Each comparison adds 0 or 1, so this counts the neighbour entries of u
                        // that lead back to c.
                        for (int q = 4; q <= 6; ++q) back += t(q, u) == c;
                        EXPECT_EQ(back, 1) << "mutual";
                    }
                    if (rows == 9) {
                        // The two triangles at an arc meet its ends in opposite order; sorting
                        // them gives both the same key, (2, 5) for 5-2 as well as 2-5.
                        const auto key = std::minmax(a, e);
                        const int number = t(r + 6, c);
                        auto [it, fresh] = arc_number.emplace(key, number);
                        if (!fresh) {
                            EXPECT_EQ(it->second, number) << "same number both sides";
                        }
                    }
                }
            }
            EXPECT_EQ(listed, expected);
            // A boundary arc is a side of one triangle only, and a closed chain has as many arcs
            // as nodes.
            EXPECT_EQ(boundary_sides, b.count);
            if (rows == 9) {
                ASSERT_EQ(static_cast<int>(arc_number.size()), b.arcs);
                std::set<int> numbers;
                for (const auto& [arc, number] : arc_number) numbers.insert(number);
                // Minimum 1, maximum `arcs` and `arcs` distinct values together leave no gap and
                // no number used twice.
                EXPECT_EQ(*numbers.begin(), 1);
                EXPECT_EQ(*numbers.rbegin(), b.arcs);
                EXPECT_EQ(static_cast<int>(numbers.size()), b.arcs);
                if (b.count == 0) {
                    EXPECT_EQ(b.arcs, 3 * m.n - 6);
                }
            }
        }
    }
}

TEST(Trlist, StatusCases) {
    Mesh m(random_points(50, 25));
    ASSERT_EQ(m.build(), 0);
    for (const int rows : {7, 5, 0}) {
        const Table t = triangle_table(m, rows);
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(t.count, 0);
    }
    // This mesh is never built, so the call has to be rejected for its node count.
    Mesh two({{1, 0, 0}, {0, 1, 0}});
    two.n = 2;
    const Table t2 = triangle_table(two, 6);
    EXPECT_EQ(t2.status, 1);
    EXPECT_EQ(t2.count, 0);
    // One half of an arc removed: the lists no longer agree.
    int c = 20, b = std::abs(m.neighbours(20)[2]), freed = 0;
    // This takes b out of node 20's list while b's list still names node 20.
    delnb_(&c, &b, &m.n, m.nodes.data(), m.links.data(), m.last.data(), &m.free, &freed);
    ASSERT_GT(freed, 0);
    const Table t = triangle_table(m, 9);
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.count, 0);
}

} // namespace
