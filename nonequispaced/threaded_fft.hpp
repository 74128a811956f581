// The two-dimensional FFT of a plan with threads: a pass of one-dimensional FFTs along the rows,
// then one along the columns, blocks of rows (columns) on the threads. Every block runs the same
// FFTW plan, made by FFTW's estimate, so the grid comes out the same bit for bit from run to run
// and for every thread count >= 2. (FFTW's own threaded 2-d plans need measuring to be fast, and
// measuring a 2048^2 grid on 8 threads takes 6 s per direction, longer than a whole solver run
// saves; these passes take 0.1 s to plan and run about as fast.)
#pragma once

#include <gorx/nonequispaced.hpp>

namespace gorx::nonequispaced {

/// Makes the passes of a 2-d plan with threads > 1 and FFT buffers (else nothing).
void make_fft_passes(gorx_plan* p);
/// Releases them.
void destroy_fft_passes(gorx_plan* p);
/// grid_hat -> grid with sign -1 (forward) or grid -> grid_hat with sign +1: the passes when the
/// plan has them, else its FFT plan.
void execute_fft(gorx_plan* p, bool forward);

} // namespace gorx::nonequispaced
