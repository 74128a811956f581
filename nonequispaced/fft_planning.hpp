// The FFT plans of the node transforms. The caller's planner flags stay what they are; what makes
// their FFTs fast is FFTW's wisdom, and the planning is bounded in time (see fft_planning.cpp).
#pragma once

#include <fftw3.h>

#include <cstdint>

namespace gorx::nonequispaced {

/// fftw_plan_dft(rank, lengths, in, out, sign, flags), preceded, for a cheap planning request on a
/// grid large enough to repay it, by one measured plan of the same problem per process (or the
/// wisdom file), whose wisdom the requested plan then reuses. Needs buffers whose contents may be
/// overwritten (planning happens before any data is placed in them).
fftw_plan plan_dft(int rank, const int* lengths, fftw_complex* in, fftw_complex* out, int sign,
                   unsigned flags);

/// fftw_plan_many_dft of `count` lines of `length` points (line k at in + k * in_distance, its
/// points in_stride apart; likewise out), a measured request bounded in time and, for a power of
/// two, without buffered algorithms.
fftw_plan plan_lines(int length, int count, fftw_complex* in, int in_stride, int in_distance,
                     fftw_complex* out, int out_stride, int out_distance, int sign, unsigned flags);

/// Planner flags of the 1-d plans of the FFT passes for a request of `flags`: with `measure`, a
/// cheap request is measured (once per size and process), otherwise, and for a rigorous request,
/// the flags stay as they are. Both destroy input.
unsigned pass_planner_flags(unsigned flags, bool measure);

/// Writes FFTW's wisdom to the wisdom file of gorx_fft_wisdom_file, if one is named and the
/// wisdom has grown since it was read or last written.
void save_wisdom();

} // namespace gorx::nonequispaced
