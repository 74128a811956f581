// Windows wider than their grid. The window of a node covers the 2m+2 grid indices u-m, ...,
// u+m+1 modulo n along each axis; when n < 2m+2 it wraps around the periodic axis more than
// once, and several of its points land on one grid index. The gather and scatter then fold the
// window first: w~[g] = sum of w[l] over the l with (u-m+l) mod n = g, g = 0 ... n-1, which is
// the window periodised over the grid, and walk the n folded points of that axis (and the 2m+2
// points of the axes where the window fits). The sums are those of the unfolded window term by
// term, so the transforms keep their accuracy on any grid that holds the coefficients.
#pragma once

#include <gorx/nonequispaced.hpp>

namespace gorx::nonequispaced {

/// The window and the coefficient box can be laid on the grid: d >= 1, m >= 0 and, on every
/// axis, 1 <= n[t] and 0 <= N[t] <= n[t]. The window may be wider than an axis.
bool window_applies(const gorx_plan* p);

/// window_applies, and some axis has n[t] < 2m+2: the transforms take the folded window.
bool window_wraps(const gorx_plan* p);

/// For a plan whose window wraps: B, f_j = sum over node j's window of w(j, g) grid[g] (forward),
/// or B^T, grid[g] += w(j, g) f_j (adjoint; the grid cleared before), with the window values of
/// the plan's window mode evaluated per node (the precomputations skip such plans), on one
/// thread in node order.
void wrapped_gather(gorx_plan* p);
void wrapped_scatter(gorx_plan* p);

} // namespace gorx::nonequispaced
