// The geometric predicates: orientation of a point against a directed arc, the circumcircle
// test of the swaps, and the store that pins a value to double precision.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

using gorx::triangulation::Nodes;
using gorx::triangulation::orientation;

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
    return gorx::triangulation::swptst(Nodes(node_x, node_y, node_z), *opposite1, *opposite2, *end1,
                                       *end2);
}
