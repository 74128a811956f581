// The two predicates of the mesh constructions, decided exactly where double rounding cannot
// decide them: the orientation P . (A x B) and the circumcircle test of swptst_.
//
// Both are first evaluated in double precision, as left_ and swptst_ state them, together with
// a bound on their rounding error (a few eps times the sum of the magnitudes of their terms).
// Outside the bound the double value stands, so that sets in general position get the very
// decisions of the double predicates. Inside it, the determinant is expanded into products of
// three coordinates and summed in double-double arithmetic (products split exactly by fma),
// which resolves it to about 1e-31 of its terms: enough for nodes along an exact great circle,
// whose determinants are products of the rounding of their coordinates (1e-22 and below), where
// the double values are noise of either sign and the walks and swaps contradict each other. A
// value below even that bound is taken as exactly 0.
#pragma once

#include "triangulation/mesh.hpp"

#include <cmath>

namespace gorx::triangulation {

/// The double predicates err by at most a few eps times the sum of the magnitudes of their terms
/// (three roundings of products and sums for the orientation, and those of the differences for
/// the circumcircle test); this bound holds with room to spare.
inline constexpr double double_error_bound = 8 * 0x1p-52;

/// exact_orientation for the values that the quick bound leaves in doubt.
double orientation_in_doubt(const Vec3& a, const Vec3& b, const Vec3& p, double value);

/// orientation(a, b, p) when its sign is certain in double precision; otherwise the
/// determinant to double-double accuracy, rounded to double (0 when that is uncertain too).
inline double exact_orientation(const Vec3& a, const Vec3& b, const Vec3& p) {
    const double d = orientation(a, b, p);
    // For unit vectors the sum of the magnitudes of the terms is at most 2 (|p.x| + |p.y| +
    // |p.z|) <= 2 sqrt(3) < 4: nearly every value clears the bound without it being computed.
    if (std::abs(d) > double_error_bound * 4.0) return d;
    return orientation_in_doubt(a, b, p, d);
}

/// swptst on node numbers, decided exactly where the double determinant cannot decide it.
bool exact_swptst(const Nodes& nodes, int o1, int o2, int e1, int e2);

} // namespace gorx::triangulation
