#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using gorx::test::from_angles;
using gorx::test::Mesh;
using gorx::test::Point;
using gorx::test::random_points;

// -cos of the angle between node b and point c, as the routines evaluate it.
double cost(const Mesh& m, int b, const Point& c) {
    const Point p = m.point(b);
    return -(p.x * c.x + p.y * c.y + p.z * c.z);
}

double brute_nearest(const Mesh& m, const Point& p) {
    double best = 2.0;
    for (int k = 1; k <= m.n; ++k) best = std::min(best, cost(m, k, p));
    return best;
}

struct Next {
    int node = -1;
    double distance = -1;
    int status = -1;
};

Next next_nearest(Mesh& m, std::vector<int>& list) {
    Next r;
    const int order = static_cast<int>(list.size()) + 1;
    list.push_back(-1);
    getnp_(m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.links.data(), m.last.data(),
           &order, list.data(), &r.distance, &r.status);
    r.node = list.back();
    return r;
}

int nearest(const Mesh& m, const Point& p, int start, double& arc) {
    const double point[3] = {p.x, p.y, p.z};
    return nearnd_(point, &start, &m.n, m.x.data(), m.y.data(), m.z.data(), m.nodes.data(),
                   m.links.data(), m.last.data(), &arc);
}

// The nearest nodes of a node, one after another, against the sorted brute-force distances;
// with ties (the rings of a latitude grid around its pole) any node of the tied distance will
// do, but each exactly once.
TEST(Getnp, GrowsListOfNearestNodes) {
    const std::vector<Point> grid = gorx::test::latitude_grid(8, 12);
    for (const auto& nodes : {random_points(300, 31), random_points(200, 32, 0.3), grid}) {
        Mesh m(nodes);
        ASSERT_EQ(m.build(), 0);
        const auto last_before = m.last;
        for (const int c0 : {1, 17, m.n / 2, m.n}) {
            std::vector<double> sorted;
            for (int k = 1; k <= m.n; ++k)
                if (k != c0) sorted.push_back(cost(m, k, m.point(c0)));
            std::sort(sorted.begin(), sorted.end());
            std::vector<int> list{c0};
            for (int l = 2; l <= 40; ++l) {
                const Next r = next_nearest(m, list);
                ASSERT_EQ(r.status, 0);
                ASSERT_GE(r.node, 1);
                EXPECT_EQ(std::count(list.begin(), list.end(), r.node), 1) << "not listed before";
                EXPECT_EQ(r.distance, sorted[l - 2]) << "order " << l;
                EXPECT_EQ(r.distance, cost(m, r.node, m.point(c0)));
            }
        }
        EXPECT_EQ(m.last, last_before) << "marks removed";
    }
}

TEST(Getnp, StatusCases) {
    Mesh m(random_points(8, 33));
    ASSERT_EQ(m.build(), 0);
    // order 1: nothing to extend.
    std::vector<int> list{3};
    Next r;
    const int one = 1;
    getnp_(m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.links.data(), m.last.data(), &one,
           list.data(), &r.distance, &r.status);
    EXPECT_EQ(r.status, 1);
    // Once every node is listed there is no next one: status 2, entry 0, distance 2.
    for (int l = 2; l <= m.n; ++l) ASSERT_EQ(next_nearest(m, list).status, 0);
    const Next past = next_nearest(m, list);
    EXPECT_EQ(past.status, 2);
    EXPECT_EQ(past.node, 0);
    EXPECT_EQ(past.distance, 2.0);
}

// Against brute force, from several starts: the distance of the node returned is the smallest
// (any node at that distance may be returned on ties), and arc_length is its angle.
TEST(Nearnd, MatchesBruteForce) {
    std::vector<Point> ring; // a cap whose boundary has 90 nodes, all seen from the south pole
    std::mt19937_64 rng(34);
    std::uniform_real_distribution<double> jitter(0.0, 1e-3);
    for (int j = 0; j < 90; ++j) ring.push_back(from_angles(1.3 + jitter(rng), j * 0.0698));
    for (const auto& p : random_points(100, 35, 0.5)) ring.push_back(p);
    std::vector<Point> grid;
    for (int i = 1; i <= 7; ++i)
        for (int j = 0; j < 12; ++j)
            grid.push_back(from_angles(i * std::numbers::pi / 8, j * std::numbers::pi / 6));
    struct Case {
        const char* what;
        std::vector<Point> nodes;
    };
    const Case cases[] = {{"covering", random_points(400, 36)},
                          {"cap", random_points(300, 37, 0.2)},
                          {"long boundary", ring},
                          {"grid (ties)", grid}};
    for (const auto& tc : cases) {
        Mesh m(tc.nodes);
        ASSERT_EQ(m.build(), 0) << tc.what;
        auto queries = random_points(500, 38);
        for (int k = 1; k <= m.n; k += 5) queries.push_back(m.point(k));
        for (const Point p : {Point{0, 0, 1}, Point{0, 0, -1}, Point{1, 0, 0}})
            queries.push_back(p);
        int q = 0;
        for (const auto& p : queries) {
            ++q;
            const int start = q % 3 == 0 ? 0 : q % 3 == 1 ? 1 + q % m.n : -5;
            double arc = -1.0;
            const int k = nearest(m, p, start, arc);
            ASSERT_GE(k, 1) << tc.what;
            const double best = brute_nearest(m, p);
            EXPECT_EQ(cost(m, k, p), best) << tc.what << " query " << q;
            EXPECT_NEAR(arc, std::acos(std::clamp(-best, -1.0, 1.0)), 1e-7) << tc.what;
        }
        // A query at a node returns that node at distance 0 (rounding of acos near 1).
        for (int k = 1; k <= m.n; k += 7) {
            double arc = -1.0;
            EXPECT_EQ(nearest(m, m.point(k), 1, arc), k) << tc.what;
            EXPECT_LT(arc, 3e-8);
        }
    }
}

TEST(Nearnd, NoTriangulation) {
    Mesh m({{1, 0, 0}, {-0.5, std::sqrt(0.75), 0}, {-0.5, -std::sqrt(0.75), 0}});
    // All three nodes on the equator (trmesh_ refuses them): a hand-made triangle.
    const int nodes[6] = {2, -3, 3, -1, 1, -2}, links[6] = {2, 1, 4, 3, 6, 5};
    std::copy(nodes, nodes + 6, m.nodes.begin());
    std::copy(links, links + 6, m.links.begin());
    m.last = {2, 4, 6, 0};
    double arc = -1.0;
    EXPECT_EQ(nearest(m, {0.0, 1.0, 0.0}, 1, arc), 0);
    EXPECT_EQ(arc, -1.0);
    m.n = 2;
    EXPECT_EQ(nearest(m, {0.0, 1.0, 0.0}, 1, arc), 0);
}

} // namespace
