// The two-dimensional FFT of a node transform as two passes of one-dimensional FFTs, one along
// the columns and one along the rows, blocks of lines on the plan's threads.
//
// The passes know what the transforms around them need. Before the forward FFT, grid_hat is
// zero outside the coefficient box (N_0 x N_1 entries in the two runs [0, N_t - N_t/2) and
// [n_t - N_t/2, n_t) of each axis, where the deconvolution writes), and after the FFT the
// gather reads only the grid lines the nodes' windows reach; the backward FFT in turn starts
// from a grid that is zero outside those lines (the scatter) and the deconvolution reads only
// the box. So a pass along one axis need run only over the box's lines of the other, and the
// second pass only over the lines the nodes reach. Two orders:
//   - box columns first, then the reached rows (forward; the backward in reverse): by default,
//     where every row is reached; with N_t = n_t / 2 that saves half the column pass;
//   - box rows first, then the reached columns: nodes of the sphere's doubled colatitude, with
//     the second coordinate in [0, 1/2], reach about half the columns, and the column pass,
//     the slower one, shrinks to that half.
// fit_fft_passes_to_nodes finds the reached lines and takes the cheaper order.
//
// A block of columns is copied into contiguous per-thread scratch, transformed there and copied
// back: transforming the columns in place, with a stride of n_1 points (a power of two), hits the
// same cache sets over and over and runs several times slower than the rows. Every block runs the
// plan of its size, whichever thread takes it, so the grid comes out the same bit for bit from
// run to run, and for every thread count from two on (FFTW's estimated plans, the same in every
// process); one thread runs measured plans, equal to those to rounding.
#pragma once

#include <gorx/nonequispaced.hpp>

namespace gorx::nonequispaced {

/// Whether the transforms of the plan run the passes rather than its FFT plans: d = 2 with
/// buffers, input that may be destroyed, and threads or a grid large enough to gain.
bool fft_passes_serve(const gorx_plan* p);
/// Makes the passes of a plan they serve (else nothing).
void make_fft_passes(gorx_plan* p);
/// Limits the passes to the grid lines the windows of the plan's current nodes reach (all lines
/// but the longest cyclic run no window covers, per axis) and takes the cheaper pass order for
/// them. For precomputations only: the transforms are then right for these nodes alone, until
/// the next call.
void fit_fft_passes_to_nodes(gorx_plan* p);
/// Whether the paired rows (COLATITUDE_SYMMETRY, the box rows first) take the deconvolution
/// (PRE_DECONV) into their pass: deconvolved_fft then runs both at once, reading (forward) or
/// writing (backward) f_hat instead of grid_hat.
bool fuses_deconvolution(const gorx_plan* p);
/// Forward: f_hat -> grid, the deconvolution and the FFT of sign -1; backward: grid -> f_hat, the
/// FFT of sign +1 and the deconvolution. Only where fuses_deconvolution.
void deconvolved_fft(gorx_plan* p, bool forward);
/// Releases them.
void destroy_fft_passes(gorx_plan* p);
/// Whether grid_hat is still zero outside the box columns from the clearing before an earlier
/// forward transform, so that the forward need not clear it again. The passes keep it so when
/// the forward's row pass runs out of place (SEPARATE_FFT_OUTPUT): then neither pass writes
/// those columns, nor does the deconvolution. False the first time (the caller clears then, and
/// from that call on it holds), and always false where the passes do not keep it.
bool keeps_clear_input(gorx_plan* p);
/// grid_hat -> grid with sign -1 (forward) or grid -> grid_hat with sign +1, as a transform of
/// fast_transform.cpp needs it: the passes when the plan has them (zero grid_hat outside the
/// box before the forward; only the box written by the backward), else its FFT plan. Returns
/// the buffer of the result: grid after the forward; after the backward, grid_hat or, in the
/// order of the box rows first, grid (whose box then holds the coefficients' grid values).
gorx_complex* execute_fft(gorx_plan* p, bool forward);

} // namespace gorx::nonequispaced
