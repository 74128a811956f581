// The Voronoi areas of distinct nodes without a triangulation: every region clipped on its own
// from the bisector planes of its nearest nodes, on a team of threads.
#pragma once

namespace gorx::voronoi {

/// The nodes of a clipping: unit vectors (x[i], y[i], z[i]), i = 0 ... count-1, of which the
/// first `own` are those whose regions are wanted. The others only cut them: the halo of a
/// part of a larger set, which must hold every node of the set that lies within the reach of an
/// own region (see below).
struct clipping_nodes {
    const double* x;
    const double* y;
    const double* z;
    int count;
    int own;
};

/// Per own node i, what the clipping found (each pointer may be null when not wanted):
///  - area[i], the area of its Voronoi region among the given nodes;
///  - certified[i], whether that region was certified: closed by bisectors only, every node
///    within its reach taken, the cuts clean; false for huge regions (sparse or one-sided
///    sets), a clip that rounding leaves ambiguous, a value that is not finite;
///  - reach[i], the chord from node i within which every node of the set must be given for
///    the region to be the true one: twice the chord to its farthest corner, with a margin
///    (the region of node i is cut only by nodes nearer than that). A halo that covers it
///    makes a certified area exact.
/// Uncertified regions leave area[i] and reach[i] unspecified.
struct clipping_results {
    double* area = nullptr;
    bool* certified = nullptr;
    double* reach = nullptr;
};

/// Clips the regions of the own nodes (distinct points; at least 4 nodes in all) on `threads`
/// threads, with the same results, bit for bit, for every count: a region depends on the nodes
/// alone. Returns whether every own region was certified. Without `certified` the clipping
/// stops at the first region it cannot certify (the caller then takes the triangulation), and
/// the other results are unspecified.
bool clipped_regions(const clipping_nodes& nodes, const clipping_results& results, int threads);

/// The areas of the Voronoi regions of all n nodes (no halo): clipped_regions with
/// own = count = n, stopping at the first region it cannot certify.
bool clipped_region_areas(int n, const double* node_x, const double* node_y, const double* node_z,
                          double* area, int threads);

} // namespace gorx::voronoi
