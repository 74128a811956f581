#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using gorx::test::cross;
using gorx::test::dot;
using gorx::test::Point;
using gorx::test::random_points;

constexpr double pi = std::numbers::pi;

Point to_vector(double latitude, double longitude) {
    Point p;
    const int one = 1;
    trans_(&one, &latitude, &longitude, &p.x, &p.y, &p.z);
    return p;
}

TEST(Trans, ClosedForms) {
    struct Case {
        double latitude, longitude;
        Point expected;
    };
    const Case cases[] = {
        {pi / 2, 0.3, {0, 0, 1}},
        {-pi / 2, -2.0, {0, 0, -1}},
        {0, 0, {1, 0, 0}},
        {0, pi / 2, {0, 1, 0}},
        {0, pi, {-1, 0, 0}},
        {pi / 4, pi / 4, {0.5, 0.5, std::sqrt(0.5)}},
        {-pi / 6, -pi / 2, {0, -std::sqrt(0.75), -0.5}},
    };
    for (const auto& c : cases) {
        const Point p = to_vector(c.latitude, c.longitude);
        EXPECT_NEAR(p.x, c.expected.x, 2e-16 + 2e-16 * std::abs(c.expected.x));
        EXPECT_NEAR(p.y, c.expected.y, 2e-16 + 2e-16 * std::abs(c.expected.y));
        EXPECT_NEAR(p.z, c.expected.z, 2e-16 + 2e-16 * std::abs(c.expected.z));
    }
    // count 0 writes nothing.
    double x = 7, y = 7, z = 7, lat = 0, lon = 0;
    const int zero = 0;
    trans_(&zero, &lat, &lon, &x, &y, &z);
    EXPECT_EQ(x + y + z, 21.0);
}

TEST(Scoord, ClosedFormsAndRoundTrip) {
    struct Case {
        Point p;
        double latitude, longitude, length;
    };
    const Case cases[] = {
        {{0, 0, 1}, pi / 2, 0, 1},   {{0, 0, 0}, 0, 0, 0},
        {{0, 0, -2}, -pi / 2, 0, 2}, {{1, 1, 0}, 0, pi / 4, std::sqrt(2.0)},
        {{-1, 0, 0}, 0, pi, 1},      {{0, -3, 4}, std::asin(0.8), -pi / 2, 5},
    };
    for (const auto& c : cases) {
        double lat = -9, lon = -9, len = -9;
        scoord_(&c.p.x, &c.p.y, &c.p.z, &lat, &lon, &len);
        EXPECT_NEAR(lat, c.latitude, 1e-15);
        EXPECT_NEAR(lon, c.longitude, 1e-15);
        EXPECT_NEAR(len, c.length, 1e-15);
    }
    std::mt19937_64 rng(71);
    std::uniform_real_distribution<double> ulat(-1.5, 1.5), ulon(-3.1, 3.1);
    for (int i = 0; i < 100; ++i) {
        const double lat = ulat(rng), lon = ulon(rng);
        const Point p = to_vector(lat, lon);
        double lat2, lon2, len;
        scoord_(&p.x, &p.y, &p.z, &lat2, &lon2, &len);
        EXPECT_NEAR(lat2, lat, 1e-14);
        EXPECT_NEAR(lon2, lon, 1e-14);
        EXPECT_NEAR(len, 1.0, 1e-15);
    }
}

TEST(Intrsc, CrossingsAndStatus) {
    auto crossing = [](Point a, Point b, Point c, Point& out) {
        const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z};
        double q[3] = {9, 9, 9};
        int status = -1;
        intrsc_(pa, pb, pc, q, &status);
        out = {q[0], q[1], q[2]};
        return status;
    };
    const Point equator{0, 0, 1};
    Point q;
    // A meridian arc from 30 degrees north to 50 south crosses the equator at its longitude.
    ASSERT_EQ(crossing(to_vector(pi / 6, 0.7), to_vector(-5 * pi / 18, 0.7), equator, q), 0);
    EXPECT_NEAR(q.x, std::cos(0.7), 1e-15);
    EXPECT_NEAR(q.y, std::sin(0.7), 1e-15);
    EXPECT_NEAR(q.z, 0.0, 1e-15);
    // An arc across the pole meets the meridian plane x = 0 at the pole.
    ASSERT_EQ(crossing(to_vector(1.2, 0.0), to_vector(1.2, pi), {1, 0, 0}, q), 0);
    EXPECT_NEAR(q.z, 1.0, 1e-15);
    EXPECT_NEAR(q.x, 0.0, 1e-15);
    // Both ends on the circle, or at the same height over it: status 1; antipodal ends whose
    // chord goes through the origin: status 2, nothing written.
    EXPECT_EQ(crossing({1, 0, 0}, {0, 1, 0}, equator, q), 1);
    EXPECT_EQ(crossing(to_vector(0.4, 0), to_vector(0.4, 2), equator, q), 1);
    EXPECT_EQ(crossing({0.6, 0, 0.8}, {-0.6, 0, -0.8}, equator, q), 2);
    EXPECT_EQ(q.x, 9.0);
}

int inside(const Point& p, const std::vector<Point>& vertices, const std::vector<int>& list,
           int& status, int capacity = -1) {
    std::vector<double> x, y, z;
    for (const auto& v : vertices) x.push_back(v.x), y.push_back(v.y), z.push_back(v.z);
    const double point[3] = {p.x, p.y, p.z};
    const int cap = capacity < 0 ? static_cast<int>(vertices.size()) : capacity;
    const int length = static_cast<int>(list.size());
    return inside_(point, &cap, x.data(), y.data(), z.data(), &length, list.data(), &status);
}

TEST(Inside, TriangleAroundThePole) {
    const std::vector<Point> v{to_vector(pi / 3, 0), to_vector(pi / 3, 2 * pi / 3),
                               to_vector(pi / 3, 4 * pi / 3)};
    int status = -1;
    EXPECT_EQ(inside({0, 0, 1}, v, {1, 2, 3}, status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(inside({0, 0, -1}, v, {1, 2, 3}, status), 0);
    EXPECT_EQ(status, 0);
    // Listed clockwise the region is the rest of the sphere.
    EXPECT_EQ(inside({0, 0, 1}, v, {3, 2, 1}, status), 0);
    EXPECT_EQ(inside({0, 0, -1}, v, {3, 2, 1}, status), 1);
    EXPECT_EQ(status, 0);
    // Status cases.
    EXPECT_EQ(inside({0, 0, 1}, v, {1, 2}, status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(inside({0, 0, 1}, v, {1, 2, 3}, status, 2), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(inside({0, 0, 1}, v, {4, 2, 3}, status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(inside({0, 0, 1}, v, {1, 0, 3}, status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(inside({0, 0, 1}, {v[0], v[0], v[0]}, {1, 2, 3}, status), 0);
    EXPECT_EQ(status, 4);
}

// A quadrilateral listed as a bowtie: seen from a point where the crossings nearest to P and
// the count between Q and P disagree, the self-intersection is reported.
TEST(Inside, SelfIntersectingBoundary) {
    const std::vector<Point> v{to_vector(1.0, 0.0), to_vector(1.0, pi), to_vector(1.0, pi / 2),
                               to_vector(1.0, 3 * pi / 2)};
    int status = -1;
    EXPECT_EQ(inside({-0.3, 0.3, 0.9055}, v, {1, 2, 3, 4}, status), 0);
    EXPECT_EQ(status, 3);
    // The same vertices in order around the pole bound a square containing it.
    EXPECT_EQ(inside({0, 0, 1}, v, {1, 3, 2, 4}, status), 1);
    EXPECT_EQ(status, 0);
}

// A convex polygon in a cap: inside exactly when left of every side, tested on random points
// including some close to the sides.
TEST(Inside, ConvexPolygonAgainstSides) {
    std::vector<Point> v;
    for (int j = 0; j < 7; ++j) v.push_back(to_vector(0.6 + 0.1 * (j % 3), 0.3 + j * 2 * pi / 7));
    const std::vector<int> list{1, 2, 3, 4, 5, 6, 7};
    auto points = random_points(2000, 72);
    for (const auto& p : random_points(500, 73, 0.4)) points.push_back(p);
    int agree = 0, inner = 0;
    for (const auto& p : points) {
        bool left_of_all = true;
        double margin = 1.0;
        for (int j = 0; j < 7; ++j) {
            const double d = dot(p, cross(v[j], v[(j + 1) % 7]));
            left_of_all = left_of_all && d > 0;
            margin = std::min(margin, std::abs(d));
        }
        if (margin < 1e-9) continue;
        int status = -1;
        const int in = inside(p, v, list, status);
        ASSERT_EQ(status, 0);
        agree += (in != 0) == left_of_all;
        inner += left_of_all;
    }
    EXPECT_EQ(agree, 2500);
    EXPECT_GT(inner, 100);
}

} // namespace
