// Column and row passes of the two-dimensional FFT on the plan's threads.
#include "nonequispaced/threaded_fft.hpp"

#include "nonequispaced/fft_planning.hpp"

#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace {

/// Rows per call of the row pass.
constexpr std::int64_t rows_per_block = 8;
/// Columns per block of the column pass: 16 points of a row are four cache lines, and a block of
/// 2048 rows (512 kB of scratch) stays in the core's cache.
constexpr std::int64_t columns_per_block = 16;
/// One thread runs the passes from 128^2 grid points on: from there on they beat FFTW's 2-d plan,
/// measured or not, and the margin grows with the grid (bench/bench_node_fft.cpp).
constexpr std::int64_t single_thread_points = std::int64_t{1} << 14;

/// The lines of one axis inside the coefficient box: [0, low) and [length - high, length).
struct axis_box {
    std::int64_t length = 0, low = 0, high = 0;

    axis_box() = default;
    axis_box(std::int64_t n, std::int64_t N)
        : length(n), low(std::min(n, N - N / 2)), high(std::min(n - low, N / 2)) {}
    bool contains(std::int64_t i) const { return i < low || i >= length - high; }
    /// Blocks of at most `size` lines, each inside one of the two runs.
    std::int64_t blocks(std::int64_t size) const {
        return (low + size - 1) / size + (high + size - 1) / size;
    }
    struct block {
        std::int64_t first, count;
    };
    block at(std::int64_t k, std::int64_t size) const {
        const std::int64_t low_blocks = (low + size - 1) / size;
        if (k < low_blocks) return {k * size, std::min(size, low - k * size)};
        const std::int64_t first = length - high + (k - low_blocks) * size;
        return {first, std::min(size, length - first)};
    }
};

fftw_complex* fftw_view(gorx_complex* a) {
    return reinterpret_cast<fftw_complex*>(a);
}

struct plan_deleter {
    void operator()(fftw_plan plan) const noexcept {
        const gorx::fftw_planner_lock planning;
        fftw_destroy_plan(plan);
    }
};
/// An FFTW plan destroyed with its owner (or null).
using owned_plan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, plan_deleter>;

} // namespace

/// Plans by direction (0 forward, 1 backward) and lines per call; a row block is rows_per_block
/// consecutive rows, a column block up to columns_per_block columns of the box.
struct gorx_fft_passes {
    axis_box rows;    ///< the box's rows (axis 0)
    axis_box columns; ///< the box's columns (axis 1)
    owned_plan row_plans[2][rows_per_block + 1];
    owned_plan column_plans[2][columns_per_block + 1];
    /// Per thread slot a column block, point (r, c) at r * columns_per_block + c.
    gorx::aligned_array<gorx_complex> scratch;
    /// The forward's row pass reads grid_hat without writing it (out of place, input preserved).
    bool rows_keep_input = false;
    /// grid_hat is zero outside the box columns since the last clearing (see keeps_clear_input).
    bool input_clear = false;
};

namespace gorx::nonequispaced {

namespace {

/// count rows from `in` to `out` (equal: in place), of the plan's grid.
fftw_plan row_plan(const gorx_plan* p, std::int64_t count, gorx_complex* in, gorx_complex* out,
                   int sign, unsigned flags) {
    const int n1 = static_cast<int>(p->n[1]);
    return plan_lines(n1, static_cast<int>(count), fftw_view(in), 1, n1, fftw_view(out), 1, n1,
                      sign, flags);
}

/// count columns of a block, in place in the scratch.
fftw_plan column_plan(const gorx_plan* p, std::int64_t count, gorx_complex* scratch, int sign,
                      unsigned flags) {
    const int n0 = static_cast<int>(p->n[0]);
    constexpr int stride = columns_per_block;
    return plan_lines(n0, static_cast<int>(count), fftw_view(scratch), stride, 1,
                      fftw_view(scratch), stride, 1, sign, flags);
}

/// Rows from `from` to `to` (sign of the direction).
void row_pass(const gorx_plan* p, int direction, gorx_complex* from, gorx_complex* to) {
    const std::int64_t n0 = p->n[0], n1 = p->n[1];
    const auto& plans = p->fft_passes->row_plans[direction];
    parallel_for(p->threads, (n0 + rows_per_block - 1) / rows_per_block, [&](std::int64_t k, int) {
        const std::int64_t first = k * rows_per_block;
        const std::int64_t offset = first * n1;
        fftw_execute_dft(plans[std::min(rows_per_block, n0 - first)].get(),
                         fftw_view(from + offset), fftw_view(to + offset));
    });
}

/// The box columns from `from` to `to` through the scratch. Forward: only the box rows of `from`
/// are read (the others are zero), every row of `to` is written; backward: every row is read and
/// only the box rows are written.
void column_pass(const gorx_plan* p, int direction, const gorx_complex* from, gorx_complex* to) {
    const gorx_fft_passes& passes = *p->fft_passes;
    const std::int64_t n0 = p->n[0], n1 = p->n[1];
    const bool forward = direction == 0;
    parallel_for(p->threads, passes.columns.blocks(columns_per_block),
                 [&](std::int64_t k, int slot) {
                     const auto [first, count] = passes.columns.at(k, columns_per_block);
                     gorx_complex* work = passes.scratch.data() + slot * n0 * columns_per_block;
                     for (std::int64_t r = 0; r < n0; ++r) {
                         gorx_complex* line = work + r * columns_per_block;
                         if (forward && !passes.rows.contains(r))
                             std::fill_n(line, count, gorx_complex{});
                         else
                             std::copy_n(from + r * n1 + first, count, line);
                     }
                     fftw_execute_dft(passes.column_plans[direction][count].get(), fftw_view(work),
                                      fftw_view(work));
                     for (std::int64_t r = 0; r < n0; ++r)
                         if (forward || passes.rows.contains(r))
                             std::copy_n(work + r * columns_per_block, count, to + r * n1 + first);
                 });
}

} // namespace

bool fft_passes_serve(const gorx_plan* p) {
    return p->d == 2 && p->fft_in && p->n[0] >= 1 && p->n[1] >= 1 && p->N[0] <= p->n[0] &&
           p->N[1] <= p->n[1] && !(p->planner_flags & FFTW_PRESERVE_INPUT) &&
           (p->threads > 1 || p->grid_total >= single_thread_points);
}

void make_fft_passes(gorx_plan* p) {
    if (!fft_passes_serve(p)) return;
    auto passes = std::make_unique<gorx_fft_passes>();
    passes->rows = axis_box(p->n[0], p->N[0]);
    passes->columns = axis_box(p->n[1], p->N[1]);
    passes->scratch =
        gorx::aligned_array<gorx_complex>::for_overwrite(p->threads * p->n[0] * columns_per_block);
    // Several threads share the memory bandwidth, and there FFTW's estimated 1-d plans run as
    // fast as measured ones; they are the same in every process, so a threaded transform gives
    // the same bits in every run of a program, not only within one. One thread gains a little
    // from measuring.
    const unsigned flags =
        pass_planner_flags(p->planner_flags, p->threads == 1 && !(p->flags & ESTIMATED_FFT_PASSES));
    bool planned = true;
    // A plan unless there is one already; a failure is remembered.
    auto make = [&planned](owned_plan& plan, auto&& plan_lines) {
        if (!plan) plan.reset(plan_lines());
        planned = planned && plan;
    };
    for (int direction = 0; direction < 2; ++direction) {
        const int sign = direction == 0 ? FFTW_FORWARD : FFTW_BACKWARD;
        // Forward grid_hat (fft_in) -> grid (fft_out), backward grid in place.
        gorx_complex* from = direction == 0 ? p->fft_in : p->fft_out;
        // Out of place, the forward rows can leave grid_hat as it is (at no cost in speed for
        // one-dimensional complex plans): its columns outside the box then stay zero.
        const bool keep = direction == 0 && from != p->fft_out;
        const unsigned row_flags =
            keep ? (flags & ~FFTW_DESTROY_INPUT) | FFTW_PRESERVE_INPUT : flags;
        for (std::int64_t first = 0; first < p->n[0]; first += rows_per_block) {
            const std::int64_t count = std::min(rows_per_block, p->n[0] - first);
            make(passes->row_plans[direction][count],
                 [&] { return row_plan(p, count, from, p->fft_out, sign, row_flags); });
        }
        if (direction == 0) passes->rows_keep_input = keep;
        const std::int64_t blocks = passes->columns.blocks(columns_per_block);
        for (std::int64_t k = 0; k < blocks; ++k) {
            const std::int64_t count = passes->columns.at(k, columns_per_block).count;
            make(passes->column_plans[direction][count],
                 [&] { return column_plan(p, count, passes->scratch.data(), sign, flags); });
        }
    }
    // A request FFTW cannot serve (FFTW_WISDOM_ONLY without the wisdom) leaves the 2-d plans.
    if (!planned) return;
    p->fft_passes = passes.release();
    save_wisdom();
}

void destroy_fft_passes(gorx_plan* p) {
    delete p->fft_passes;
    p->fft_passes = nullptr;
}

bool keeps_clear_input(gorx_plan* p) {
    gorx_fft_passes* passes = p->fft_passes;
    if (!passes || !passes->rows_keep_input) return false;
    // Only the deconvolution (box rows of box columns), the forward column pass and the backward
    // column pass (box columns) write grid_hat between two forward transforms; planning, which
    // scribbles on the buffers, comes before the first.
    const bool clear = passes->input_clear;
    passes->input_clear = true;
    return clear;
}

void execute_fft(gorx_plan* p, bool forward) {
    if (!p->fft_passes) return fftw_execute(forward ? p->fft_forward : p->fft_backward);
    if (forward) {
        column_pass(p, 0, p->grid_hat, p->grid_hat);
        row_pass(p, 0, p->grid_hat, p->grid);
    } else {
        row_pass(p, 1, p->grid, p->grid);
        column_pass(p, 1, p->grid, p->grid_hat);
    }
}

} // namespace gorx::nonequispaced
