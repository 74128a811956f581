// The window gather and scatter of the two-dimensional transforms with precomputed tensor window
// values (PRE_TENSOR_PSI), over the nodes in tile order: the hot loops of the program.
#pragma once

#include <gorx/nonequispaced.hpp>

namespace gorx::nonequispaced {

/// Whether the kernels below serve the plan: it keeps a tile order (tile_order.hpp), and its psi
/// holds the window values of the i-th visited node at 2 (2m+2) i.
bool tensor_kernel_2d_serves(const gorx_plan* p);

/// f_j = sum_{l0, l1} w_0[l0] w_1[l1] grid[(start_0 + l0) mod n_0][(start_1 + l1) mod n_1].
void tensor_gather_2d(gorx_plan* p);
/// grid = sum over the nodes of w_0[l0] (w_1[l1] f_j) at their window points, added in tile
/// order. The grid need not be cleared before: its rows are zeroed as the scatter reaches them,
/// while they are in the cache anyway.
void tensor_scatter_2d(gorx_plan* p);

} // namespace gorx::nonequispaced
