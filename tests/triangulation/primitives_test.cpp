#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using gorx::test::Mesh;
using gorx::test::Point;

// The lists of the triangle (1, 2, 3) as trmesh_ stores it: each node sees the other two, the
// last one negated.
struct Triangle : Mesh {
    Triangle() : Mesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) { build(); }
};

TEST(Lists, LstptrFindsAllButTheLastNeighbour) {
    Triangle m;
    ASSERT_EQ(m.status, 0);
    for (int k = 1; k <= 3; ++k) {
        const auto nb = m.neighbours(k);
        ASSERT_EQ(nb.size(), 2u);
        const int last = m.last_of(k);
        // First neighbour: its own slot; last neighbour (stored negated): the last slot; a node
        // that is no neighbour, or the node itself: the last slot as well.
        const int first = nb[0], second = -nb[1], self = k, none = 17;
        EXPECT_EQ(lstptr_(&last, &first, m.nodes.data(), m.links.data()), m.link_at(last));
        EXPECT_EQ(lstptr_(&last, &second, m.nodes.data(), m.links.data()), last);
        EXPECT_LT(m.node_at(last), 0);
        EXPECT_EQ(lstptr_(&last, &self, m.nodes.data(), m.links.data()), last);
        EXPECT_EQ(lstptr_(&last, &none, m.nodes.data(), m.links.data()), last);
        EXPECT_EQ(nbcnt_(&last, m.links.data()), 2);
    }
}

TEST(Lists, InsertAfterLastSlotPrependsAndCounts) {
    Triangle m;
    m.nodes.resize(m.free + 1); // room for the two entries below
    m.links.resize(m.free + 1);
    const int last = m.last_of(1), node = 9, free_before = m.free;
    const auto before = m.neighbours(1);
    insert_(&node, &last, m.nodes.data(), m.links.data(), &m.free);
    EXPECT_EQ(m.free, free_before + 1);
    EXPECT_EQ(m.last_of(1), last);
    const auto after = m.neighbours(1);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], 9);
    EXPECT_EQ(after[1], before[0]);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(nbcnt_(&last, m.links.data()), 3);
    // An interior-style entry inside the list: after the first neighbour's slot.
    const int first_slot = m.link_at(last), other = 8;
    insert_(&other, &first_slot, m.nodes.data(), m.links.data(), &m.free);
    EXPECT_EQ(m.neighbours(1), (std::vector<int>{9, 8, before[0], before[1]}));
}

TEST(Predicates, Left) {
    auto left = [](Point a, Point b, Point p) {
        return left_(&a.x, &a.y, &a.z, &b.x, &b.y, &b.z, &p.x, &p.y, &p.z) != 0;
    };
    const Point a{1, 0, 0}, b{0, 1, 0}, north{0, 0, 1}, south{0, 0, -1}, on{0.6, 0.8, 0};
    EXPECT_TRUE(left(a, b, north));
    EXPECT_FALSE(left(b, a, north));
    EXPECT_FALSE(left(a, b, south));
    EXPECT_TRUE(left(a, b, on)); // on the great circle counts as left
    EXPECT_TRUE(left(b, a, on));
    EXPECT_TRUE(left(a, b, a));
}

TEST(Predicates, StoreReturnsItsArgument) {
    for (const double v : {0.0, -1.5, 1e-300, std::numbers::pi}) EXPECT_EQ(store_(&v), v);
}

TEST(Predicates, SwapTestIsTheCircumcircle) {
    // e1, e2, o1 counter-clockwise on the circle z = 0.5; o2 inside, on and outside it.
    const double r = std::sqrt(0.75);
    auto from = [](double radius, double phi) {
        return Point{radius * std::cos(phi), radius * std::sin(phi), 0.5};
    };
    std::vector<Point> p = {from(r, 0.0), from(r, 2.0), from(r, 4.0),
                            {0, 0, 1},    from(r, 5.0), {0, 0, -1}};
    std::vector<double> x, y, z;
    for (const auto& q : p) x.push_back(q.x), y.push_back(q.y), z.push_back(q.z);
    auto swap_test = [&](int o1, int o2, int e1, int e2) {
        return swptst_(&o1, &o2, &e1, &e2, x.data(), y.data(), z.data()) != 0;
    };
    EXPECT_TRUE(swap_test(3, 4, 1, 2));  // the pole is inside the small circle
    EXPECT_FALSE(swap_test(3, 6, 1, 2)); // the other pole outside
    // Four nodes on one circle: exactly co-planar here, so no swap either way.
    x = {1, 0, -1, 0}, y = {0, 1, 0, -1}, z = {0, 0, 0, 0};
    EXPECT_FALSE(swap_test(3, 4, 1, 2));
    EXPECT_FALSE(swap_test(4, 3, 2, 1));
}

TEST(Random, JrandSequenceAndRange) {
    int s1 = 1, s2 = 2, s3 = 3;
    const int one = 1;
    EXPECT_EQ(jrand_(&one, &s1, &s2, &s3), 1);
    EXPECT_EQ(s1, 171);
    EXPECT_EQ(s2, 344);
    EXPECT_EQ(s3, 510);
    // Values stay in 1 ... range and reach both ends.
    const int range = 7;
    int low = range + 1, high = 0;
    for (int i = 0; i < 1000; ++i) {
        const int v = jrand_(&range, &s1, &s2, &s3);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, range);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, range);
    // The value is the fractional part of s1/30269 + s2/30307 + s3/30323 scaled to the range.
    s1 = 1, s2 = 2, s3 = 3;
    const int big = 1000000;
    const double u = std::fmod(171.0 / 30269 + 344.0 / 30307 + 510.0 / 30323, 1.0);
    EXPECT_EQ(jrand_(&big, &s1, &s2, &s3), static_cast<int>(big * u + 1.0));
}

TEST(Geometry, CircumcentreIsEquidistantAndOnTheTrianglesSide) {
    const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {0, 0, 1};
    double centre[3] = {0, 0, 0};
    int status = 9;
    circum_(a, b, c, centre, &status);
    EXPECT_EQ(status, 0);
    const double third = 1.0 / std::sqrt(3.0);
    for (double v : centre) EXPECT_NEAR(v, third, 2 * 0x1p-52);
    circum_(a, c, b, centre, &status); // clockwise: the antipode
    for (double v : centre) EXPECT_NEAR(v, -third, 2 * 0x1p-52);
    // Coincident vertices give no plane; the centre is left alone.
    double untouched[3] = {5, 5, 5};
    circum_(a, a, b, untouched, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(untouched[0], 5.0);
    const double nan[3] = {std::nan(""), 0, 0};
    circum_(nan, a, b, untouched, &status);
    EXPECT_EQ(status, 1);
}

// The same triangle's excess in long double (64-bit significand), from the vertices as given.
double reference_area(const double* a, const double* b, const double* c) {
    using L = long double;
    const L bx = L(b[0]) - a[0], by = L(b[1]) - a[1], bz = L(b[2]) - a[2];
    const L cx = L(c[0]) - a[0], cy = L(c[1]) - a[1], cz = L(c[2]) - a[2];
    const L volume = std::abs(a[0] * (by * cz - bz * cy) + a[1] * (bz * cx - bx * cz) +
                              a[2] * (bx * cy - by * cx));
    auto d = [](const double* u, const double* v) {
        return L(u[0]) * v[0] + L(u[1]) * v[1] + L(u[2]) * v[2];
    };
    return static_cast<double>(2 * std::atan2(volume, 1 + d(a, b) + d(b, c) + d(c, a)));
}

TEST(Geometry, TriangleAreas) {
    const double pi = std::numbers::pi, eps = 0x1p-52;
    const double px[3] = {1, 0, 0}, py[3] = {0, 1, 0}, pz[3] = {0, 0, 1};
    const double mx[3] = {-1, 0, 0}, my[3] = {0, -1, 0}, mz[3] = {0, 0, -1};
    EXPECT_NEAR(areas_(px, py, pz), pi / 2, 2 * eps);
    EXPECT_NEAR(areas_(px, pz, py), pi / 2, 2 * eps);
    EXPECT_EQ(areas_(px, px, py), 0.0); // two equal vertices
    EXPECT_EQ(areas_(px, mx, py), 0.0); // two antipodal vertices
    // Three nodes on the equator within one half of it; and spread over all of it (the
    // triangle is then a hemisphere, every angle pi).
    const double e1[3] = {0.6, 0.8, 0}, e2[3] = {-0.6, 0.8, 0};
    EXPECT_NEAR(areas_(px, e1, e2), 0.0, 4 * eps);
    const double s = std::sqrt(0.75);
    const double w1[3] = {-0.5, s, 0}, w2[3] = {-0.5, -s, 0};
    EXPECT_NEAR(areas_(px, w1, w2), 2 * pi, 8 * eps);
    // The eight octants tile the sphere.
    const double* xs[2] = {px, mx};
    const double* ys[2] = {py, my};
    const double* zs[2] = {pz, mz};
    double sum = 0.0;
    for (auto* x : xs)
        for (auto* y : ys)
            for (auto* z : zs) sum += areas_(x, y, z);
    EXPECT_NEAR(sum, 4 * pi, 16 * eps);
    // Small and thin triangles keep their relative precision (the excess through the angles'
    // acos would keep only about half the digits): legs of 1e-6 at the pole; a sliver whose
    // third vertex is 1e-9 off the arc of the other two.
    const double h = 1e-6;
    const double t1[3] = {std::sin(h), 0, std::cos(h)}, t2[3] = {0, std::sin(h), std::cos(h)};
    const double small = reference_area(pz, t1, t2);
    EXPECT_NEAR(small, h * h / 2, 1e-6 * h * h);
    EXPECT_NEAR(areas_(pz, t1, t2), small, 8 * eps * small);
    const double q1[3] = {std::cos(0.3), std::sin(0.3), 0};
    const double q2[3] = {std::cos(0.1) * std::cos(1e-9), std::sin(0.1) * std::cos(1e-9),
                          std::sin(1e-9)};
    const double sliver = reference_area(px, q1, q2);
    EXPECT_GT(sliver, 1e-11);
    EXPECT_NEAR(areas_(px, q1, q2), sliver, 8 * eps * sliver);
}

} // namespace
