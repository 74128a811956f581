#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using gorx::test::adjacent;
using gorx::test::all_neighbours;
using gorx::test::check_structure;
using gorx::test::Mesh;
using gorx::test::Point;
using gorx::test::random_points;
using gorx::test::worst_circumcircle_violation;

using gorx::test::circumcircle_tolerance;

int remove_neighbour(Mesh& m, int c, int b) {
    int freed = 0;
    delnb_(&c, &b, &m.n, m.nodes.data(), m.links.data(), m.last.data(), &m.free, &freed);
    return freed;
}

int remove_arc(Mesh& m, int a, int b) {
    int status = -1;
    delarc_(&m.n, &a, &b, m.nodes.data(), m.links.data(), m.last.data(), &m.free, &status);
    return status;
}

struct Deleted {
    int status = -1, arcs = -1;
    std::vector<int> pairs;
};

Deleted remove_node(Mesh& m, int k, int capacity = 1000) {
    Deleted d;
    d.pairs.assign(2 * std::max(capacity, 1), -9);
    d.arcs = capacity;
    delnod_(&k, &m.n, m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.links.data(),
            m.last.data(), &m.free, &d.arcs, d.pairs.data(), &d.status);
    return d;
}

struct Optimised {
    int status = -1, passes = -1;
};

Optimised optimise(Mesh& m, std::vector<int>& pairs, int total, int passes) {
    Optimised o{-1, passes};
    optim_(m.x.data(), m.y.data(), m.z.data(), &total, m.nodes.data(), m.links.data(),
           m.last.data(), &o.passes, pairs.data(), &o.status);
    return o;
}

int first_boundary_node(const Mesh& m) {
    for (int k = 1; k <= m.n; ++k)
        if (m.neighbours(k).back() < 0) return k;
    return 0;
}

TEST(Delnb, StatusAndLastNeighbour) {
    Mesh m(random_points(120, 51, 0.2));
    ASSERT_EQ(m.build(), 0);
    EXPECT_EQ(remove_neighbour(m, 0, 1), -1);
    EXPECT_EQ(remove_neighbour(m, 1, m.n + 1), -1);
    // An interior node whose last neighbour is on the boundary becomes a boundary node: the
    // mark moves to the entry before; the storage shrinks by one slot, the other lists stay.
    int c = 0, b = 0;
    for (int k = 1; k <= m.n && c == 0; ++k) {
        const auto nb = m.neighbours(k);
        if (nb.back() > 0 && m.neighbours(nb.back()).back() < 0) c = k, b = nb.back();
    }
    ASSERT_GT(c, 0);
    int other = 1;
    while (other == c || adjacent(m, c, other)) ++other;
    EXPECT_EQ(remove_neighbour(m, c, other), -2);
    auto before = all_neighbours(m, m.n);
    const int free = m.free;
    EXPECT_GT(remove_neighbour(m, c, b), 0);
    EXPECT_EQ(m.free, free - 1);
    auto after = all_neighbours(m, m.n);
    auto expected = before[c - 1];
    expected.pop_back();
    expected.back() = -expected.back();
    EXPECT_EQ(after[c - 1], expected);
    after[c - 1] = before[c - 1];
    EXPECT_EQ(after, before);
}

// Removing a boundary arc takes its triangle away: one arc and one triangle less, the third
// node joins the boundary, two slots freed.
TEST(Delarc, RemovesBoundaryTriangle) {
    Mesh m(random_points(150, 52, 0.3));
    ASSERT_EQ(m.build(), 0);
    int arcs = 0, boundary = 0;
    check_structure(m, m.n, arcs, boundary);
    int m1 = first_boundary_node(m);
    // Find a boundary arc m1 -> m2 whose triangle has an interior third node.
    int m2 = 0, m3 = 0;
    for (int steps = 0; steps < boundary; ++steps) {
        const auto nb = m.neighbours(m1);
        if (m.neighbours(std::abs(nb[1])).back() > 0) {
            m2 = nb[0], m3 = std::abs(nb[1]);
            break;
        }
        m1 = nb[0];
    }
    ASSERT_GT(m3, 0);
    const int triangles = static_cast<int>(m.triangles().size());
    const int free = m.free;
    EXPECT_EQ(remove_arc(m, m2, m1), 0); // either order
    int arcs_after = 0, boundary_after = 0;
    check_structure(m, m.n, arcs_after, boundary_after);
    EXPECT_EQ(arcs_after, arcs - 1);
    EXPECT_EQ(boundary_after, boundary + 1);
    EXPECT_EQ(static_cast<int>(m.triangles().size()), triangles - 1);
    EXPECT_EQ(m.free, free - 2);
    EXPECT_FALSE(adjacent(m, m1, m2));
    EXPECT_EQ(m.neighbours(m3).back(), -m1);

    // Status cases.
    int interior_a = 0, interior_b = 0;
    for (int k = 1; k <= m.n && interior_a == 0; ++k)
        if (m.neighbours(k).back() > 0) interior_a = k, interior_b = m.neighbours(k)[0];
    EXPECT_EQ(remove_arc(m, interior_a, interior_b), 2);
    EXPECT_EQ(remove_arc(m, 0, 1), 1);
    EXPECT_EQ(remove_arc(m, 1, m.n + 1), 1);
    EXPECT_EQ(remove_arc(m, 2, 2), 1);
    // Four nodes in convex position: every third node is a boundary node already.
    Mesh small({{0.6, 0, 0.8}, {0, 0.6, 0.8}, {-0.6, 0, 0.8}, {0, -0.6, 0.8}});
    ASSERT_EQ(small.build(), 0);
    const int a = first_boundary_node(small);
    EXPECT_EQ(remove_arc(small, a, small.neighbours(a)[0]), 3);
    small.n = 3;
    EXPECT_EQ(remove_arc(small, 1, 2), 1);
}

TEST(Optim, StatusAndPassLimit) {
    Mesh m(random_points(200, 53));
    ASSERT_EQ(m.build(), 0);
    std::vector<int> none(2, 0);
    EXPECT_EQ(optimise(m, none, -1, 5).status, 2);
    EXPECT_EQ(optimise(m, none, -1, 5).passes, 0);
    EXPECT_EQ(optimise(m, none, 1, 0).status, 2);
    const Optimised empty = optimise(m, none, 0, 5);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.passes, 0);
    // Spoil the triangulation: swap arcs of quadrilaterals that share no node away,
    // remembering the new arcs.
    std::vector<int> pairs;
    std::vector<bool> touched(m.n + 1, false);
    for (int e1 = 1; e1 <= m.n && pairs.size() < 40; ++e1) {
        const auto nb = m.neighbours(e1);
        int e2 = nb[1], o1 = std::abs(nb[2]), o2 = nb[0], slot = 0;
        if (touched[e1] || touched[e2] || touched[o1] || touched[o2]) continue;
        swap_(&o1, &o2, &e1, &e2, m.nodes.data(), m.links.data(), m.last.data(), &slot);
        ASSERT_NE(slot, 0);
        pairs.insert(pairs.end(), {o1, o2});
        touched[e1] = touched[e2] = touched[o1] = touched[o2] = true;
    }
    const int total = static_cast<int>(pairs.size() / 2);
    ASSERT_GT(total, 5);
    ASSERT_GT(worst_circumcircle_violation(m, m.n), 1e-6);
    // One pass swaps and cannot tell whether more are needed.
    auto limited = pairs;
    Mesh copy = m;
    const Optimised one = optimise(copy, limited, total, 1);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.passes, 1);
    const Optimised full = optimise(m, pairs, total, 100);
    EXPECT_EQ(full.status, 0);
    EXPECT_GE(full.passes, 2);
    EXPECT_LE(worst_circumcircle_violation(m, m.n), circumcircle_tolerance);
    // Arcs that are not arcs.
    std::vector<int> bogus{1, 1 + m.n / 2};
    while (adjacent(m, bogus[0], bogus[1])) ++bogus[1];
    EXPECT_EQ(optimise(m, bogus, 1, 3).status, 3);
}

// Many random nodes deleted one after another: each time a valid Delaunay triangulation of the
// rest, nodes above the deleted one moved down by one, storage compact.
TEST(Delnod, RepeatedDeletionStaysDelaunay) {
    struct Case {
        const char* what;
        std::vector<Point> nodes;
        int deletions;
    };
    const Case cases[] = {{"covering", random_points(400, 54), 300},
                          {"cap", random_points(300, 55, 0.1), 250}};
    for (const auto& tc : cases) {
        Mesh m(tc.nodes);
        ASSERT_EQ(m.build(), 0);
        std::vector<Point> expected = tc.nodes;
        std::mt19937_64 rng(56);
        int refused = 0;
        for (int step = 0; step < tc.deletions; ++step) {
            const int k = std::uniform_int_distribution<int>(1, m.n)(rng);
            const int n = m.n;
            const Deleted d = remove_node(m, k);
            int arcs = 0, boundary = 0;
            check_structure(m, m.n, arcs, boundary);
            if (d.status == 7) { // a boundary node that cannot go: still a triangulation
                ++refused;
                ASSERT_EQ(m.n, n);
                continue;
            }
            ASSERT_EQ(d.status, 0) << tc.what << " step " << step;
            ASSERT_EQ(m.n, n - 1);
            expected.erase(expected.begin() + (k - 1));
            for (int j = 1; j <= m.n; ++j) {
                ASSERT_EQ(m.point(j).x, expected[j - 1].x);
                ASSERT_EQ(m.point(j).z, expected[j - 1].z);
            }
            EXPECT_EQ(m.free, 2 * arcs + 1) << "compact";
            for (int c = 0; c < d.arcs; ++c) {
                EXPECT_TRUE(adjacent(m, d.pairs[2 * c], d.pairs[2 * c + 1]));
            }
            if (step % 25 == 0 || m.n < 80) {
                EXPECT_LE(worst_circumcircle_violation(m, m.n), circumcircle_tolerance)
                    << tc.what << " step " << step;
            }
        }
        EXPECT_LE(worst_circumcircle_violation(m, m.n), circumcircle_tolerance) << tc.what;
        EXPECT_LT(refused, tc.deletions / 4) << tc.what;
    }
}

std::vector<std::vector<int>> sorted_neighbours(const Mesh& m) {
    auto lists = all_neighbours(m, m.n);
    for (auto& l : lists) {
        for (int& j : l) j = std::abs(j);
        std::sort(l.begin(), l.end());
    }
    return lists;
}

// Boundary triangles taken away make the covered region non-convex; nodes deleted there may
// sit where the covered region is only one triangle wide. Such a deletion is refused (status 7)
// and leaves the same triangulation; every other one keeps it a valid, locally Delaunay
// triangulation.
TEST(Delnod, NonConvexRegion) {
    int refused = 0;
    for (unsigned seed = 60; seed < 70; ++seed) {
        Mesh m(random_points(40, seed, 0.2));
        ASSERT_EQ(m.build(), 0);
        std::mt19937_64 rng(seed);
        while (m.n > 6) {
            const int b = first_boundary_node(m);
            if (rng() % 2 == 0 && remove_arc(m, b, m.neighbours(b)[0]) == 0) continue;
            const int k = std::uniform_int_distribution<int>(1, m.n)(rng);
            const auto before = sorted_neighbours(m);
            const int n = m.n;
            const Deleted d = remove_node(m, k);
            int arcs = 0, boundary = 0;
            check_structure(m, m.n, arcs, boundary);
            ASSERT_FALSE(HasFatalFailure()) << "seed " << seed;
            EXPECT_EQ(gorx::test::local_delaunay_violations(m, m.n), 0) << "seed " << seed;
            if (d.status == 7) {
                ++refused;
                EXPECT_EQ(m.n, n);
                EXPECT_EQ(sorted_neighbours(m), before);
                continue;
            }
            ASSERT_EQ(d.status, 0);
            EXPECT_EQ(m.n, n - 1);
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(Delnod, ThreeNeighboursAndOpening) {
    // A node at the centre of an octahedron face has exactly three neighbours: no swaps, no
    // arcs stored, the octahedron is back.
    const double c = 1.0 / std::sqrt(3.0);
    Mesh octa({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {c, c, c}});
    ASSERT_EQ(octa.build(), 0);
    ASSERT_EQ(octa.neighbours(7).size(), 3u);
    Mesh plain({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
    ASSERT_EQ(plain.build(), 0);
    const Deleted d = remove_node(octa, 7, 0);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.arcs, 0);
    EXPECT_EQ(octa.n, 6);
    for (int k = 1; k <= 6; ++k) {
        auto a = octa.neighbours(k), b = plain.neighbours(k);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << k;
    }
    // The three neighbours of a tetrahedron's node span the rest of the sphere: removing it
    // opens the triangulation, leaving one triangle of three boundary nodes.
    Mesh tetra(
        {{0, 0, 1}, {0.94, 0, -1.0 / 3}, {-0.47, 0.8165, -1.0 / 3}, {-0.47, -0.8165, -0.34}});
    ASSERT_EQ(tetra.build(), 0);
    const Deleted t = remove_node(tetra, 4);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(tetra.n, 3);
    EXPECT_EQ(tetra.free, 7);
    int arcs = 0, boundary = 0;
    check_structure(tetra, 3, arcs, boundary);
    EXPECT_EQ(arcs, 3);
    EXPECT_EQ(boundary, 3);
}

// The pole of a latitude grid with 80 meridians has 80 neighbours: 77 swaps, and more freed
// slots than the deletion keeps track of one by one. The grid is full of co-circular nodes.
TEST(Delnod, NodeOfHighDegree) {
    std::vector<Point> grid{{0, 0, 1}};
    for (int i = 1; i <= 5; ++i)
        for (int j = 0; j < 80; ++j)
            grid.push_back(gorx::test::from_angles(i * 0.15, j * std::numbers::pi / 40));
    for (const auto& p : random_points(60, 58, -1.0)) {
        if (p.z < 0.5) grid.push_back(p);
    }
    Mesh m(grid);
    ASSERT_EQ(m.build(), 0);
    ASSERT_EQ(m.neighbours(1).size(), 80u);
    const Deleted d = remove_node(m, 1);
    EXPECT_TRUE(d.status == 0 || d.status == 6) << d.status;
    EXPECT_EQ(d.arcs, 77);
    int arcs = 0, boundary = 0;
    check_structure(m, m.n, arcs, boundary);
    EXPECT_EQ(boundary, 0);
    EXPECT_EQ(arcs, 3 * m.n - 6);
    EXPECT_EQ(m.free, 2 * arcs + 1);
    EXPECT_LE(worst_circumcircle_violation(m, m.n), circumcircle_tolerance);
}

TEST(Delnod, StatusCases) {
    Mesh m(random_points(60, 57));
    ASSERT_EQ(m.build(), 0);
    const auto before = all_neighbours(m, m.n);
    EXPECT_EQ(remove_node(m, 0).status, 1);
    EXPECT_EQ(remove_node(m, m.n + 1).status, 1);
    EXPECT_EQ(remove_node(m, 1, -1).status, 1);
    // Too few columns: the number needed (neighbours - 3) comes back, nothing changes.
    int k = 1;
    while (m.neighbours(k).size() < 5) ++k;
    const Deleted d = remove_node(m, k, 1);
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.arcs, static_cast<int>(m.neighbours(k).size()) - 3);
    EXPECT_EQ(all_neighbours(m, m.n), before);
    Mesh three({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ASSERT_EQ(three.build(), 0);
    EXPECT_EQ(remove_node(three, 1).status, 1);
}

} // namespace
