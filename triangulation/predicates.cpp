// The geometric predicates: orientation of a point against a directed arc, the circumcircle
// test of the swaps, and the store that pins a value to double precision.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

using gorx::triangulation::Nodes;
using gorx::triangulation::orientation;
using gorx::triangulation::Vec3;

int left_(const double* ax, const double* ay, const double* az, const double* bx, const double* by,
          const double* bz, const double* px, const double* py, const double* pz) {
    return orientation({*ax, *ay, *az}, {*bx, *by, *bz}, {*px, *py, *pz}) >= 0.0;
}

double store_(const double* value) {
    volatile double stored = *value;
    return stored;
}

int swptst_(const int* opposite1, const int* opposite2, const int* end1, const int* end2,
            const double* node_x, const double* node_y, const double* node_z) {
    // o2 is strictly inside the circumcircle of (e1, e2, o1) exactly when it lies strictly
    // beyond the plane of those three nodes: det[e1 - e2; o2 - e2; o1 - e2] > 0.
    const Nodes nodes(node_x, node_y, node_z);
    const Vec3 e2 = nodes[*end2];
    const Vec3 d1 = nodes[*opposite1] - e2;
    const Vec3 d2 = nodes[*opposite2] - e2;
    const Vec3 d3 = nodes[*end1] - e2;
    const double det = (d3.x * (d2.y * d1.z - d1.y * d2.z) - d3.y * (d2.x * d1.z - d1.x * d2.z)) +
                       d3.z * (d2.x * d1.y - d1.x * d2.y);
    return det > 0.0;
}
