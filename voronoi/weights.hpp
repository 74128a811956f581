// Quadrature weights of sample nodes: the areas of their spherical Voronoi regions.
#pragma once

#include <functional>
#include <string>

namespace gorx::voronoi {

/// Calls around the serial triangulation, for a caller that runs the weight block on a thread of
/// its own and uses the team of threads meanwhile for other work. Neither is called when the
/// areas come from clipping the regions (several threads, a large set), which runs on the team
/// before the point of the first call; a set the clipping gives up on is triangulated with both.
struct weight_hooks {
    /// Called once, before the first triangulation: the loops before it (and a clipping that
    /// gave up) are done; those of a further attempt run on one thread.
    std::function<void()> before_triangulation;
    /// Called after each triangulation, before the threaded loops of the regions and
    /// their areas (to hold them back until the team is free).
    std::function<void()> before_areas;
};

/// Fills weights[0 ... M-1] for the unit vectors (x[j], y[j], z[j]) with the areas of their
/// spherical Voronoi regions, which sum to 4 pi. Returns an empty string when the weights are
/// plainly those areas, and otherwise one line (no "warning: " prefix, no newline) saying what
/// was done and why:
///  - coincident nodes (the same point up to the rounding of the unit vectors) share their
///    point's area equally;
///  - when nodes 1, 2, 3 lie on one great circle the triangulation starts from three other
///    nodes, and the areas are given back in input order;
///  - three distinct points have lune-shaped regions of area 2 alpha;
///  - where no triangulation exists (fewer than three distinct points, all nodes on one great
///    circle, a coordinate that is not a number) every weight is 4 pi / M.
/// M <= 0 writes nothing and returns an empty string. threads == 1 triangulates (addnod_ as
/// in trmesh_, crlist_, areas_). On more threads large sets clip every distinct point's region on
/// its own on the team (no triangulation), with the same weights, bit for bit, for every count > 1,
/// and equal to those of one thread to rounding (next to nodes d apart about 100 eps / d);
/// where a region cannot be certified that way (huge regions of sparse or one-sided sets) they
/// are triangulated, with the areas of one thread. The triangulation path sums its regions'
/// areas on `threads` threads with the same result for every count (the triangulation itself
/// runs on one). The loops before it (coincident nodes, insertion order) and the clipping run
/// on `threads` threads too, before `hooks.before_triangulation`; `hooks` let a caller use the
/// team of threads for other work during the triangulation.
std::string voronoi_weights(int M, const double* x, const double* y, const double* z,
                            double* weights, int threads = 1, const weight_hooks& hooks = {});

/// The same for nodes in the plans' layout (pairs phi/(2 pi), theta/(2 pi)), as the program's
/// protocol has them: node j is the unit vector of theta = 2 pi x[2j+1], phi = 2 pi x[2j].
std::string voronoi_weights(int M, const double* x, double* weights, int threads = 1);

} // namespace gorx::voronoi
