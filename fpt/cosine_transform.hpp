// Cosine transforms of the cascade on L complex values, applied to the real and the imaginary
// parts as two real sequences:
//   synthesis (REDFT01):  Y_j = X_0 + 2 sum_{k=1}^{L-1} X_k cos(pi k (j + 1/2) / L),
//   analysis  (REDFT10):  Y_k = 2 sum_{j=0}^{L-1} X_j cos(pi k (j + 1/2) / L).
// Both run in place without allocating: by one complex DFT of a reordering
// (fpt/cosine_transform.cpp), at the lengths where FFTW has a dedicated codelet by FFTW's own
// REDFT plan, and at length 4 by the sums written out (in place of the reordered route; the plan of
// that length is not run).
#pragma once

#include <gorx/types.hpp>

#include <fftw3.h>

#include <cstdint>

namespace gorx::fpt {

/// True where FFTW's REDFT plan serves length L: its length-8 codelets are faster than the
/// reordered DFT and, unlike FFTW's REDFT of other lengths, need no buffer per execution.
constexpr bool cosine_uses_redft(std::int32_t L) {
    return L == 8;
}

/// Planner flags of the set's cosine transforms: FFTW's estimate rather than its timed choice,
/// which would change the rounding from run to run (and the cascade amplifies that: the fast
/// transposed error at N = 256 varied ninefold between runs, past its measured bound). It costs
/// a little speed and keeps the results the same at every run.
constexpr unsigned cosine_planner = FFTW_ESTIMATE;

/// The plan of one kind at length L (a power of two >= 4): FFTW's REDFT in place on
/// `plan_array` (redft), or the DFT of the reordered route from `plan_array` to `scratch` or
/// back (L values each; scratch is the same array at every execution). Planner flags as above,
/// possibly with FFTW_UNALIGNED; a timed choice (FFTW_MEASURE) overwrites both arrays. Null when
/// FFTW cannot make the plan.
fftw_plan cosine_plan(bool analysis, bool redft, std::int32_t L, gorx_complex* plan_array,
                      gorx_complex* scratch, unsigned planner);

/// The L/2 rotation factors exp(-i pi k / (2L)), k = 0 ... L/2-1, of the reordered route, from
/// gorx_malloc.
gorx_complex* cosine_twiddles(std::int32_t L);

/// data[0, L) <- its synthesis / analysis, by a plan of length L and the kind called, with its
/// factors (null for a REDFT plan) and the scratch array it was made on. data must have the
/// alignment of the planned array.
void cosine_synthesis(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L,
                      gorx_complex* data, gorx_complex* scratch);
void cosine_analysis(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L,
                     gorx_complex* data, gorx_complex* scratch);

/// data[0, L) <- the synthesis of source[0, count) padded with zeros, its entry 0 times
/// first_scale: the copy into data fused with the rotation of the reordered route. count is
/// L/2 or L on that route; any count <= L is served by the copy otherwise.
void cosine_synthesis_from(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L,
                           const gorx_complex* source, std::int32_t count, double first_scale,
                           gorx_complex* data, gorx_complex* scratch);
/// target[0, count) += (add) or = the first count entries of the analysis of data[0, L), entry 0
/// times first_scale: the rotation of the reordered route writes them straight to the target
/// (data is left overwritten). count as above.
void cosine_analysis_to(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L,
                        gorx_complex* data, gorx_complex* scratch, gorx_complex* target,
                        std::int32_t count, bool add, double first_scale);

/// data[2j] = source[j], data[2j+1] = source[L-1-j] for j < L/2 (L >= 4, a multiple of 4), the
/// reordering after the DFT of a synthesis; split_mirrored is its inverse, target[j] = data[2j],
/// target[L-1-j] = data[2j+1], the reordering before the DFT of an analysis. The arrays must not
/// overlap.
void interleave_mirrored(std::int32_t L, const gorx_complex* source, gorx_complex* data);
void split_mirrored(std::int32_t L, const gorx_complex* data, gorx_complex* target);

} // namespace gorx::fpt
