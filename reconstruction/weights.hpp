// Quadrature weights of the sample nodes: the areas of their spherical Voronoi regions.
#pragma once

#include <functional>
#include <string>

namespace gorx::reconstruction {

/// Fills weights[0 ... M-1] for the nodes x (pairs phi/(2 pi), theta/(2 pi)) with the areas of
/// their spherical Voronoi regions, which sum to 4 pi. Returns an empty string when the weights
/// are plainly those areas, and otherwise one line (no "warning: " prefix, no newline) saying
/// what was done and why:
///  - coincident nodes (the same point up to the rounding of the unit vectors) share their
///    point's area equally;
///  - when nodes 1, 2, 3 lie on one great circle the triangulation starts from three other
///    nodes, and the areas are given back in input order;
///  - three distinct points have lune-shaped regions of area 2 alpha;
///  - where no triangulation exists (fewer than three distinct points, all nodes on one great
///    circle, a coordinate that is not a number) every weight is 4 pi / M.
/// M <= 0 writes nothing and returns an empty string. The regions' areas are summed on `threads`
/// threads, with the same result for every count (the triangulation runs on one). `before_areas`,
/// when given, is called after the triangulation, before each threaded area loop (to hold that
/// loop back until the team of threads is free); it may be called more than once. The loops
/// before the triangulation (unit vectors, coincident nodes, insertion order) run on `threads`
/// threads too, unless `team_free` is given and says the team is not free at their start (then
/// on one, with the same result).
std::string voronoi_weights(int M, const double* x, double* weights, int threads = 1,
                            const std::function<void()>& before_areas = {},
                            const std::function<bool()>& team_free = {});

} // namespace gorx::reconstruction
