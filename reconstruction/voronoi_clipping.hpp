// The Voronoi areas of distinct nodes without a triangulation: every region clipped on its own
// from the bisector planes of its nearest nodes, on a team of threads.
#pragma once

namespace gorx::reconstruction {

/// The areas of the Voronoi regions of n distinct unit vectors, each region found on its own by
/// clipping, the regions on `threads` threads, with the same areas, bit for bit, for every
/// count. Returns false, with area[] unspecified, when some region cannot be certified cheaply
/// (a huge region, as in sparse or hemisphere-only sets; a clip that rounding leaves ambiguous;
/// a value that is not finite): the caller then takes the triangulation.
bool clipped_region_areas(int n, const double* node_x, const double* node_y, const double* node_z,
                          double* area, int threads);

} // namespace gorx::reconstruction
