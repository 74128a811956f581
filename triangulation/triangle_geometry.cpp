// Geometry of one spherical triangle: its circumcentre and its area.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <cmath>
#include <numbers>

using gorx::triangulation::cross;
using gorx::triangulation::dot;
using gorx::triangulation::Vec3;

int circum_(const double* vertex_a, const double* vertex_b, const double* vertex_c, double* centre,
            int* status) {
    // The centre is the unit normal n = (b - a) x (c - a) of the plane through the vertices.
    const Vec3 a{vertex_a[0], vertex_a[1], vertex_a[2]};
    const Vec3 e1 = Vec3{vertex_b[0], vertex_b[1], vertex_b[2]} - a;
    const Vec3 e2 = Vec3{vertex_c[0], vertex_c[1], vertex_c[2]} - a;
    const Vec3 n = cross(e1, e2);
    const double q = (n.y * n.y + n.x * n.x) + n.z * n.z;
    if (!(q > 0.0)) {
        *status = 1;
        return 0;
    }
    const double scale = 1.0 / std::sqrt(q);
    centre[0] = scale * n.x;
    centre[1] = scale * n.y;
    centre[2] = scale * n.z;
    *status = 0;
    return 0;
}

double areas_(const double* vertex_a, const double* vertex_b, const double* vertex_c) {
    // Spherical excess: angle_a + angle_b + angle_c - pi, each angle between the unit normals
    // of the two sides that meet there.
    const Vec3 a{vertex_a[0], vertex_a[1], vertex_a[2]};
    const Vec3 b{vertex_b[0], vertex_b[1], vertex_b[2]};
    const Vec3 c{vertex_c[0], vertex_c[1], vertex_c[2]};
    Vec3 u_ab = cross(a, b), u_bc = cross(b, c), u_ca = cross(c, a);
    const double s_ab = dot(u_ab, u_ab), s_bc = dot(u_bc, u_bc), s_ca = dot(u_ca, u_ca);
    if (!(s_ab > 0.0) || !(s_bc > 0.0) || !(s_ca > 0.0)) return 0.0;
    u_ab = (1.0 / std::sqrt(s_ab)) * u_ab;
    u_bc = (1.0 / std::sqrt(s_bc)) * u_bc;
    u_ca = (1.0 / std::sqrt(s_ca)) * u_ca;
    auto angle = [](double cosine) {
        if (cosine < -1.0) return std::numbers::pi;
        if (cosine > 1.0) return 0.0;
        return std::acos(cosine);
    };
    const double sum =
        (angle(-dot(u_ab, u_ca)) + angle(-dot(u_bc, u_ab))) + angle(-dot(u_ca, u_bc));
    return sum < std::numbers::pi ? 0.0 : sum - std::numbers::pi;
}
