// The C++ layer's side of the weights: its checks of the nodes and their unit vectors.
#pragma once

#include <gorx/reconstruction.hpp>

#include <span>
#include <vector>

namespace gorx::voronoi {

/// The unit vectors of nodes given in radians, in three parallel arrays.
struct unit_vectors {
    std::vector<double> x, y, z;
};

/// Throws gorx::error, prefixed "gorx::voronoi_weights: ", unless threads >= 0 and there are at
/// most max_node_count nodes, each with theta in [0, pi] and a finite phi.
void check_arguments(std::span<const node> nodes, int threads);

/// u_j = (sin t cos p, sin t sin p, cos t) of node j, with t and p its angles as the plans hold
/// them (see unit_vectors_of in layer.cpp), on `threads` threads (the same bits on any count).
unit_vectors unit_vectors_of(std::span<const node> nodes, int threads = 1);

/// The thread count meant: every hardware thread for 0.
int team_size(int threads);

} // namespace gorx::voronoi
