// Row and column passes of the two-dimensional FFT on the plan's threads.
#include "nonequispaced/threaded_fft.hpp"

#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <cstdint>

namespace gorx::nonequispaced {

namespace {

/// Rows or columns per block: each block's FFTs in one call (columns of a block share their
/// cache lines).
constexpr int per_block = 8;

// Slots of fft_passes: direction (0 forward, 1 backward) x pass (0 rows, 1 columns) x block
// (0 a whole block, 1 the last, shorter one).
int slot(int direction, int pass, int rest) {
    return 4 * direction + 2 * pass + rest;
}

/// count transforms of length `length`, element stride `stride`, transform distance `distance`.
fftw_plan pass_plan(int length, int count, int stride, int distance, gorx_complex* in,
                    gorx_complex* out, int sign) {
    if (count == 0) return nullptr;
    const int n[1] = {length};
    return fftw_plan_many_dft(1, n, count, reinterpret_cast<fftw_complex*>(in), nullptr, stride,
                              distance, reinterpret_cast<fftw_complex*>(out), nullptr, stride,
                              distance, sign, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

/// The pass over `lines` lines (rows or columns) in blocks, on the threads.
void run_pass(const gorx_plan* p, int direction, int pass, gorx_complex* in, gorx_complex* out) {
    const std::int64_t n0 = p->n[0], n1 = p->n[1];
    const std::int64_t lines = pass == 0 ? n0 : n1, step = pass == 0 ? n1 : 1;
    const std::int64_t blocks = (lines + per_block - 1) / per_block;
    parallel_for(p->threads, blocks, [&](std::int64_t b, int) {
        const bool rest = (b + 1) * per_block > lines;
        const std::int64_t offset = b * per_block * step;
        fftw_execute_dft(p->fft_passes[slot(direction, pass, rest)],
                         reinterpret_cast<fftw_complex*>(in + offset),
                         reinterpret_cast<fftw_complex*>(out + offset));
    });
}

} // namespace

void make_fft_passes(gorx_plan* p) {
    if (p->d != 2 || p->threads <= 1 || !p->fft_in || p->n[0] < 1 || p->n[1] < 1) return;
    const int n0 = static_cast<int>(p->n[0]), n1 = static_cast<int>(p->n[1]);
    p->fft_passes = gorx_alloc<fftw_plan>(8);
    for (int direction = 0; direction < 2; ++direction) {
        const int sign = direction == 0 ? FFTW_FORWARD : FFTW_BACKWARD;
        // Forward fft_in -> fft_out, backward fft_out -> fft_in; the column pass in place.
        gorx_complex* from = direction == 0 ? p->fft_in : p->fft_out;
        gorx_complex* to = direction == 0 ? p->fft_out : p->fft_in;
        for (int rest = 0; rest < 2; ++rest) {
            const int rows = rest ? n0 % per_block : std::min(per_block, n0);
            const int columns = rest ? n1 % per_block : std::min(per_block, n1);
            p->fft_passes[slot(direction, 0, rest)] = pass_plan(n1, rows, 1, n1, from, to, sign);
            p->fft_passes[slot(direction, 1, rest)] = pass_plan(n0, columns, n1, 1, to, to, sign);
        }
    }
}

void destroy_fft_passes(gorx_plan* p) {
    if (!p->fft_passes) return;
    for (int i = 0; i < 8; ++i)
        if (p->fft_passes[i]) fftw_destroy_plan(p->fft_passes[i]);
    gorx_free(p->fft_passes);
    p->fft_passes = nullptr;
}

void execute_fft(gorx_plan* p, bool forward) {
    if (!p->fft_passes) return fftw_execute(forward ? p->fft_forward : p->fft_backward);
    gorx_complex* from = forward ? p->grid_hat : p->grid;
    gorx_complex* to = forward ? p->grid : p->grid_hat;
    const int direction = forward ? 0 : 1;
    run_pass(p, direction, 0, from, to);
    run_pass(p, direction, 1, to, to);
}

} // namespace gorx::nonequispaced
