// Coincident nodes: the nodes that are one point of the sphere to the rounding of their unit
// vectors, found in one sort and sweep, and the earliest node of each such point.
#pragma once

#include "voronoi/vectors.hpp"

namespace gorx::voronoi {

/// rep[j] (M entries): the earliest node that is the same point as node j (every coordinate of
/// the unit vectors within same_point), j itself for a node of its own; the same for every
/// thread count. Returns the number of nodes with rep[j] != j.
int find_coincident(int M, const Vectors& u, int* rep, int threads);

} // namespace gorx::voronoi
