// The visiting order of the two-dimensional tensor-window transforms: nodes sorted by the tile of
// the grid that holds their window's first point, tiles in row-major order, the nodes of one tile
// in index order. A tile of tile_rows x tile_columns cells and the windows reaching out of it cover
// (tile_rows + 2m+1) x (tile_columns + 2m+1) grid points, 13 KiB at m = 6, so the nodes of one tile
// find their grid values in the first-level cache, whatever the order of the input; a row of tiles
// touches tile_rows + 2m+1 grid rows, which stay in the second-level cache up to n = 1024. The
// precomputation stores the tensor window values in this order too (entry i of psi belongs to node
// tile_visits[i].index), so that the transforms stream them instead of fetching 2(2m+2) doubles
// from a random place per node, which costs a translation-table walk and a cache miss per node once
// psi exceeds the caches (224 MB at m = 6 and M = 1e6). Visiting the nodes in another order than
// index order changes nothing in the forward transform and only the order of the additions into one
// grid point in the adjoint, which stays fixed for fixed nodes.
#pragma once

#include <gorx/nonequispaced.hpp>

#include <cstdint>

namespace gorx::nonequispaced {

constexpr std::int64_t tile_rows = 16;
constexpr std::int64_t tile_columns = 16;
/// The cut-offs of the tensor kernels (tensor_kernel_2d.hpp), whose widths are compiled in.
constexpr std::int64_t smallest_tile_cutoff = 2;
constexpr std::int64_t largest_tile_cutoff = 12;

/// Number of tiles of a two-dimensional plan's grid (0 for other plans).
std::int64_t tile_count(const gorx_plan* p);

/// Whether the plan keeps a tile order: d = 2, PRE_TENSOR_PSI as its window mode, a cut-off of
/// the tensor kernels and a window that fits the grid.
bool keeps_tile_order(const gorx_plan* p);

/// Sorts the nodes into tile_visits (a stable counting sort over the tiles) and leaves in
/// tile_counts[k] the end of tile k's nodes (its start is the end of tile k-1, or 0). Needs
/// keeps_tile_order(p), the storage of init and scratch space for 2 M_total visits (its contents
/// are left undefined).
void order_tiles(gorx_plan* p, gorx_tile_visit* scratch);

} // namespace gorx::nonequispaced
