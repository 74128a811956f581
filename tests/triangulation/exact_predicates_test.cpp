// The predicates decided exactly where double rounding cannot: on nodes of an exact great circle
// (whose determinants are products of the rounding of their coordinates) their signs are those
// of the determinants evaluated in quadruple precision, and consistent under the swaps of
// arguments that negate a determinant, which the double values are not.
#include "triangulation/exact_predicates.hpp"

#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using gorx::test::from_angles;
using gorx::test::Point;
using quad = __float128;

// u . (v x w) in quadruple precision, term by term: each product of three doubles is exact to
// 2^-113 of itself, far below the determinants compared here.
quad triple_quad(const Point& u, const Point& v, const Point& w) {
    auto p = [](double a, double b, double c) { return quad(a) * quad(b) * quad(c); };
    return p(u.x, v.y, w.z) - p(u.x, v.z, w.y) + p(u.y, v.z, w.x) - p(u.y, v.x, w.z) +
           p(u.z, v.x, w.y) - p(u.z, v.y, w.x);
}

int sign(quad v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}
int sign(double v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

TEST(ExactPredicates, SignsOfNearlyDegenerateDeterminants) {
    std::mt19937_64 rng(4);
    // Steps from 1e-7 to 1 rad, log-uniform: three nodes of the circle far apart span a plane
    // through the origin to within the rounding of their coordinates, which the double
    // determinants do not resolve.
    std::uniform_real_distribution<double> phi(-std::numbers::pi, std::numbers::pi),
        log_step(std::log(1e-7), 0.0), theta(0.4, 2.7);
    auto step = [&](std::mt19937_64& r) { return std::exp(log_step(r)); };
    int noisy_orientations = 0, noisy_circles = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        // Four nodes along the equator, in order, and a node off it.
        const double start = phi(rng);
        std::vector<Point> on;
        for (int k = 0; k < 4; ++k)
            on.push_back(from_angles(std::numbers::pi / 2, start + k * step(rng)));
        const Point off = from_angles(theta(rng), phi(rng));
        const Point &a = on[0], &b = on[2], &p = on[1];
        // The orientation of three nodes of the circle: the sign of the quadruple value,
        // antisymmetric in a and b.
        const double d = gorx::triangulation::exact_orientation(a, b, p);
        const quad q = triple_quad(p, a, b);
        if (sign(gorx::triangulation::orientation(a, b, p)) != sign(q)) ++noisy_orientations;
        ASSERT_EQ(sign(d), sign(q)) << trial;
        ASSERT_EQ(sign(gorx::triangulation::exact_orientation(b, a, p)), -sign(q)) << trial;
        // The circumcircle test of two nodes of the circle with the node off it, and a third
        // node of the circle: det[e1 - e2; o2 - e2; o1 - e2] by its expansion in quadruple
        // precision.
        const std::vector<double> x{on[0].x, on[1].x, on[3].x, off.x};
        const std::vector<double> y{on[0].y, on[1].y, on[3].y, off.y};
        const std::vector<double> z{on[0].z, on[1].z, on[3].z, off.z};
        const gorx::triangulation::Nodes nodes(x.data(), y.data(), z.data());
        const int e1 = 1, e2 = 3, o1 = 4, o2 = 2; // node 2 lies between nodes 1 and 3
        auto at = [&](int k) { return Point{x[k - 1], y[k - 1], z[k - 1]}; };
        const quad det = triple_quad(at(e1), at(o2), at(o1)) - triple_quad(at(e2), at(o2), at(o1)) -
                         triple_quad(at(e1), at(e2), at(o1)) - triple_quad(at(e1), at(o2), at(e2));
        if (gorx::triangulation::swptst(nodes, o1, o2, e1, e2) != (det > 0)) ++noisy_circles;
        ASSERT_EQ(gorx::triangulation::exact_swptst(nodes, o1, o2, e1, e2), det > 0) << trial;
    }
    // The double tests are noise for part of these cases: they are the ones that matter.
    EXPECT_GT(noisy_orientations, 100);
    std::printf("double signs wrong: %d orientations, %d circumcircle tests of 20000\n",
                noisy_orientations, noisy_circles);
}

} // namespace
