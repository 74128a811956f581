// Geometry of one spherical triangle: its circumcentre and its area.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <cmath>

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
    // The spherical excess E = angle_a + angle_b + angle_c - pi, through
    //   tan(E / 2) = |a . (b x c)| / (1 + a.b + b.c + c.a),
    // which keeps full relative precision on thin and small triangles (where the angles' acos
    // loses half the digits). The triple product is formed from the sides b - a, c - a.
    const Vec3 a{vertex_a[0], vertex_a[1], vertex_a[2]};
    const Vec3 b{vertex_b[0], vertex_b[1], vertex_b[2]};
    const Vec3 c{vertex_c[0], vertex_c[1], vertex_c[2]};
    // Two equal or antipodal vertices span no triangle.
    auto spans = [](const Vec3& u, const Vec3& v) {
        const Vec3 n = cross(u, v);
        return dot(n, n) > 0.0;
    };
    if (!spans(a, b) || !spans(b, c) || !spans(c, a)) return 0.0;
    const double volume = std::abs(dot(a, cross(b - a, c - a)));
    const double denominator = ((1.0 + dot(a, b)) + dot(b, c)) + dot(c, a);
    return 2.0 * std::atan2(volume, denominator);
}
