// Geometry on the unit sphere without a triangulation: latitude/longitude to unit vectors and
// back, the crossing of a great-circle arc with a great circle, and the point-in-region test
// for a region bounded by a closed polygon of great-circle arcs.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <cmath>

using gorx::triangulation::cross;
using gorx::triangulation::dot;
using gorx::triangulation::Vec3;

int trans_(const int* count, const double* latitudes, const double* longitudes, double* node_x,
           double* node_y, double* node_z) {
    for (int i = 0; i < *count; ++i) {
        const double c = std::cos(latitudes[i]);
        node_x[i] = std::cos(longitudes[i]) * c;
        node_y[i] = c * std::sin(longitudes[i]);
        node_z[i] = std::sin(latitudes[i]);
    }
    return 0;
}

int scoord_(const double* px, const double* py, const double* pz, double* latitude,
            double* longitude, double* length) {
    *length = std::sqrt((*py * *py + *pz * *pz) + *px * *px);
    *longitude = (*px != 0.0 || *py != 0.0) ? std::atan2(*py, *px) : 0.0;
    *latitude = *length != 0.0 ? std::asin(*pz / *length) : 0.0;
    return 0;
}

int intrsc_(const double* arc_start, const double* arc_end, const double* circle_normal,
            double* crossing, int* status) {
    // The chord p1 + t (p2 - p1) meets the circle's plane c . q = 0 at t = d1 / (d1 - d2); the
    // crossing on the sphere is that point normalised.
    const Vec3 p1{arc_start[0], arc_start[1], arc_start[2]};
    const Vec3 p2{arc_end[0], arc_end[1], arc_end[2]};
    const Vec3 c{circle_normal[0], circle_normal[1], circle_normal[2]};
    const double d1 = dot(c, p1), d2 = dot(c, p2);
    if (!(d1 != d2)) {
        *status = 1;
        return 0;
    }
    const double t = d1 / (d1 - d2);
    const Vec3 q{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y), p1.z + t * (p2.z - p1.z)};
    const double q2 = dot(q, q);
    if (!(q2 > 0.0)) {
        *status = 2;
        return 0;
    }
    const double scale = 1.0 / std::sqrt(q2);
    crossing[0] = scale * q.x;
    crossing[1] = scale * q.y;
    crossing[2] = scale * q.z;
    *status = 0;
    return 0;
}

int inside_(const double* point, const int* vertex_capacity, const double* vertex_x,
            const double* vertex_y, const double* vertex_z, const int* boundary_length,
            const int* boundary_list, int* status) {
    // Q, a point just left of a boundary arc, lies inside. Along the great circle from Q to P
    // the boundary is crossed an even number of times between them exactly when P is inside
    // too. The crossing nearest to P must agree (P on its inner side) or the boundary
    // intersects itself; the one nearest to Q must have Q on its inner side or Q is unusable.
    const int n = *boundary_length, capacity = *vertex_capacity;
    const Vec3 p{point[0], point[1], point[2]};
    if (n < 3 || n > capacity) {
        *status = 1;
        return 0;
    }
    auto valid = [&](int i) { return i >= 1 && i <= capacity; };
    auto vertex = [&](int i) { return Vec3{vertex_x[i - 1], vertex_y[i - 1], vertex_z[i - 1]}; };
    if (!valid(boundary_list[0])) {
        *status = 2;
        return 0;
    }
    for (int k0 = 1;; ++k0) {
        if (k0 > n) {
            *status = 4;
            return 0;
        }
        const int i1 = boundary_list[k0 - 1], i2 = boundary_list[k0 == n ? 0 : k0];
        if (!valid(i1) || !valid(i2)) {
            *status = 2;
            return 0;
        }
        const Vec3 a1 = vertex(i1), a2 = vertex(i2);
        const Vec3 w = cross(a1, a2);
        const double wlen = std::sqrt(dot(w, w));
        if (wlen == 0.0) continue;
        Vec3 q{a1.x + a2.x + 0.001 * w.x / wlen, a1.y + a2.y + 0.001 * w.y / wlen,
               a1.z + a2.z + 0.001 * w.z / wlen};
        const double qlen = std::sqrt(dot(q, q));
        q = (1.0 / qlen) * q;
        const Vec3 c = cross(q, p);
        if (c.x == 0.0 && c.y == 0.0 && c.z == 0.0) continue;
        const Vec3 pn = cross(p, c), qn = cross(c, q);

        int count = 0;
        bool even = true, p_inside = true, q_inside = true;
        double bp = -2.0, bq = -2.0;
        int j2 = boundary_list[n - 1];
        if (!valid(j2)) {
            *status = 2;
            return 0;
        }
        bool left2 = dot(c, vertex(j2)) > 0.0;
        for (int k = 1; k <= n; ++k) {
            const int j1 = j2;
            const bool left1 = left2;
            j2 = boundary_list[k - 1];
            if (!valid(j2)) {
                *status = 2;
                return 0;
            }
            left2 = dot(c, vertex(j2)) > 0.0;
            if (left1 == left2) continue;
            ++count;
            // An arc between antipodal vertices has no defined crossing: it is not counted
            // between Q and P.
            const Vec3 v1 = vertex(j1), v2 = vertex(j2);
            const double e1[3] = {v1.x, v1.y, v1.z}, e2[3] = {v2.x, v2.y, v2.z},
                         normal[3] = {c.x, c.y, c.z};
            double crossing[3] = {0.0, 0.0, 0.0};
            int crossing_status = 0;
            intrsc_(e1, e2, normal, crossing, &crossing_status);
            const Vec3 b{crossing[0], crossing[1], crossing[2]};
            if (dot(b, qn) > 0.0 && dot(b, pn) > 0.0) {
                even = !even;
                if (dot(b, q) > bq) bq = dot(b, q), q_inside = left2;
                if (dot(b, p) > bp) bp = dot(b, p), p_inside = left1;
            }
        }
        if (count % 2 != 0 || !q_inside) continue;
        if (p_inside != even) {
            *status = 3;
            return 0;
        }
        *status = 0;
        return even ? 1 : 0;
    }
}
