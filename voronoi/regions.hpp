// The triangulation side of the weight block, shared with its benchmark: the order in which the
// nodes are inserted and the Voronoi areas of distinct nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace gorx::voronoi {

/// Position of the unit vector (x, y, z) along a Morton curve through [-1, 1]^3.
std::uint64_t curve_key(double x, double y, double z);

/// Reorders order[3 ... n-1] (the start triangle stays in front) into random rounds of halving
/// size, each sorted by keys[order[t]]; the rounds are sorted on `threads` threads, with the same
/// order for every count.
void insertion_order(int n, int* order, const std::uint64_t* keys, std::mt19937_64& random,
                     int threads = 1);

/// The Voronoi areas of n distinct unit vectors (n >= 4, nodes 1, 2, 3 off one great circle):
/// trmesh_from_previous (trmesh_ where that gives up), both with the arc twins and the exact
/// predicates, crlist_ and a fan of areas_ per region; crlist_'s triangles and the regions'
/// fans on `threads` threads (the same areas for every count). `before_areas`, when given, is
/// called between the triangulation and crlist_. A non-empty result names a failed routine.
std::string region_areas(int n, const double* node_x, const double* node_y, const double* node_z,
                         double* area, int threads = 1,
                         const std::function<void()>& before_areas = {});

} // namespace gorx::voronoi
