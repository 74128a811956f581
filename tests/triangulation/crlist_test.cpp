#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using gorx::test::dot;
using gorx::test::from_angles;
using gorx::test::Mesh;
using gorx::test::Point;
using gorx::test::random_points;

struct Regions {
    Mesh& m;
    int capacity;
    std::vector<int> pseudo, tri;
    std::vector<double> cx, cy, cz, radius;
    int boundary = -1, status = 99;

    explicit Regions(Mesh& mesh, int pseudo_capacity = -1)
        : m(mesh), capacity(pseudo_capacity < 0 ? mesh.n : pseudo_capacity),
          pseudo(6 * capacity + 1, -7), tri(6 * mesh.n - 11, 0), cx(2 * mesh.n - 3),
          cy(2 * mesh.n - 3), cz(2 * mesh.n - 3), radius(2 * mesh.n - 3) {}

    int run() {
        crlist_(&m.n, &capacity, m.x.data(), m.y.data(), m.z.data(), m.nodes.data(), m.last.data(),
                m.links.data(), &m.free, pseudo.data(), tri.data(), &boundary, cx.data(), cy.data(),
                cz.data(), radius.data(), &status);
        return status;
    }
    Point centre(int t) const { return {cx[t - 1], cy[t - 1], cz[t - 1]}; }

    /// Triangles met walking k's list from its last slot round to it again.
    std::vector<int> corners(int k) const {
        std::vector<int> result;
        const int last = m.last_of(k);
        int s = last;
        do {
            s = m.link_at(s);
            result.push_back(tri[s - 1]);
        } while (s != last);
        return result;
    }

    /// Area of k's region as the fan (node, corner i, corner i+1).
    double area(int k) const {
        const auto c = corners(k);
        const Point p = m.point(k);
        const double v[3] = {p.x, p.y, p.z};
        double w = 0.0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Point a = centre(c[i]), b = centre(c[(i + 1) % c.size()]);
            const double va[3] = {a.x, a.y, a.z}, vb[3] = {b.x, b.y, b.z};
            w += areas_(v, va, vb);
        }
        return w;
    }
    double total_area() const {
        double sum = 0.0;
        for (int k = 1; k <= m.n; ++k) sum += area(k);
        return sum;
    }
};

// Every circumcentre is a unit vector at the same arc distance, its radius, from its three
// vertices; an arc distance of order 1 is known to about 1e-15 through acos (away from 0 and pi).
void expect_circumcentres(const Regions& r) {
    for (const auto& t : r.m.triangles()) {
        // Find the triangle number through the slot of t[1] in t[0]'s list.
        const auto nb = r.m.neighbours(t[0]);
        int s = r.m.last_of(t[0]);
        do s = r.m.link_at(s);
        while (std::abs(r.m.node_at(s)) != t[1]);
        const int number = r.tri[s - 1];
        const Point c = r.centre(number);
        // n / sqrt(q): three roundings per component, two more in the dot product.
        EXPECT_NEAR(dot(c, c), 1.0, 8 * 0x1p-52);
        for (int v : t) {
            const double cosine = std::clamp(dot(c, r.m.point(v)), -1.0, 1.0);
            EXPECT_NEAR(std::acos(cosine), r.radius[number - 1], 1e-7) << number;
            // The equidistance itself, on the cosines, to rounding.
            EXPECT_NEAR(dot(c, r.m.point(v)), dot(c, r.m.point(t[0])), 1e-15);
        }
    }
}

TEST(Crlist, TooFewNodes) {
    Mesh m(random_points(2, 1));
    Regions r(m, 2);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.boundary, 0);
}

TEST(Crlist, CoveringSet) {
    Mesh m(random_points(200, 21));
    ASSERT_EQ(m.build(), 0);
    const auto links_before = m.links;
    const int free_before = m.free;
    Regions r(m, 3);
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.boundary, 0);
    EXPECT_EQ(m.links, links_before);
    EXPECT_EQ(m.free, free_before);
    for (int v : r.pseudo) EXPECT_EQ(v, -7); // untouched
    expect_circumcentres(r);
    // Interior nodes: one triangle per neighbour, consecutive ones sharing an arc (so their
    // centres are different triangles), all 2n - 4 triangles numbered.
    std::vector<int> seen(2 * m.n - 4 + 1, 0);
    for (int k = 1; k <= m.n; ++k) {
        const auto c = r.corners(k);
        EXPECT_EQ(c.size(), m.neighbours(k).size());
        for (std::size_t i = 0; i < c.size(); ++i) {
            ASSERT_GE(c[i], 1);
            ASSERT_LE(c[i], 2 * m.n - 4);
            EXPECT_NE(c[i], c[(i + 1) % c.size()]);
            ++seen[c[i]];
        }
    }
    for (int t = 1; t <= 2 * m.n - 4; ++t) EXPECT_EQ(seen[t], 3) << t;
    EXPECT_NEAR(r.total_area(), 4 * std::numbers::pi, 64 * 4 * std::numbers::pi * 0x1p-52);
}

TEST(Crlist, HemisphereSetClosesRegionsWithPseudoTriangles) {
    for (const int n : {4, 5, 30, 400}) {
        Mesh m(random_points(n, 100 + n, 0.2));
        ASSERT_EQ(m.build(), 0);
        int arcs = 0, b = 0;
        gorx::test::check_structure(m, m.n, arcs, b);
        ASSERT_GE(b, 3);
        const int free_before = m.free;
        Regions r(m);
        ASSERT_EQ(r.run(), 0) << n;
        EXPECT_EQ(r.boundary, b);
        EXPECT_EQ(m.free - free_before, 2 * b - 6);
        EXPECT_EQ(m.free, 6 * n - 11);
        // The pseudo-triangles come first; each region's corners are distinct triangles.
        for (int k = 1; k <= n; ++k) {
            const auto c = r.corners(k);
            bool has_pseudo = false;
            for (int t : c) has_pseudo = has_pseudo || t <= b - 2;
            EXPECT_EQ(has_pseudo, m.neighbours(k).back() < 0) << "node " << k;
        }
        expect_circumcentres(r);
        EXPECT_NEAR(r.total_area(), 4 * std::numbers::pi, 64 * 4 * std::numbers::pi * 0x1p-52) << n;
    }
}

TEST(Crlist, TooFewPseudoTriangleColumns) {
    Mesh m(random_points(50, 31, 0.3));
    ASSERT_EQ(m.build(), 0);
    int arcs = 0, b = 0;
    gorx::test::check_structure(m, m.n, arcs, b);
    ASSERT_GE(b, 4);
    Regions r(m, b - 3);
    EXPECT_EQ(r.run(), 2);
    EXPECT_EQ(r.boundary, b);
    Regions enough(m, b - 2);
    EXPECT_EQ(enough.run(), 0);
}

// A hemisphere grid whose boundary is the equator ring: every boundary quadruple is
// co-circular, so the pseudo-triangle swaps are decided by rounding alone.
TEST(Crlist, CoCircularBoundary) {
    std::vector<Point> nodes{{0, 0, 1}};
    for (int i = 1; i <= 6; ++i)
        for (int j = 0; j < 24; ++j)
            nodes.push_back(from_angles(i * std::numbers::pi / 12, j * std::numbers::pi / 12));
    Mesh m(nodes);
    ASSERT_EQ(m.build(), 0);
    Regions r(m);
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.boundary, 24);
    EXPECT_NEAR(r.total_area(), 4 * std::numbers::pi, 64 * 4 * std::numbers::pi * 0x1p-52);
}

} // namespace
