// Column and row passes of the two-dimensional FFT on the plan's threads.
#include "nonequispaced/threaded_fft.hpp"

#include "nonequispaced/fft_line_costs.hpp"
#include "nonequispaced/fft_planning.hpp"
#include "nonequispaced/geometry.hpp"

#include <gorx/threads.hpp>
#include <gorx/util.hpp>
#include <hwy/base.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

/// Rows per call of the row pass.
constexpr std::int64_t rows_per_block = 8;
/// Columns per block of the column pass: 16 points of a row are four cache lines, and a block of
/// 2048 rows (512 kB of scratch) stays in the core's cache.
constexpr std::int64_t columns_per_block = 16;
/// One thread runs the passes from 128^2 grid points on: from there on they beat FFTW's 2-d plan,
/// measured or not, and the margin grows with the grid (bench/bench_node_fft.cpp).
constexpr std::int64_t single_thread_points = std::int64_t{1} << 14;

/// Lines of one axis: up to two disjoint runs [first, first + count), in increasing order.
struct line_set {
    struct run {
        std::int64_t first = 0, count = 0;
    };
    std::int64_t length = 0;
    std::array<run, 2> runs{};

    static line_set all(std::int64_t n) {
        line_set s;
        s.length = n;
        s.runs[0] = {0, n};
        return s;
    }
    /// The coefficient box's lines: [0, N - N/2) and [n - N/2, n).
    static line_set box(std::int64_t n, std::int64_t N) {
        const std::int64_t low = std::min(n, N - N / 2), high = std::min(n - low, N / 2);
        line_set s;
        s.length = n;
        s.runs = {run{0, low}, run{n - high, high}};
        return s;
    }
    /// The cyclic interval [first, first + count) modulo n, 0 <= first < n, count <= n.
    static line_set cyclic(std::int64_t n, std::int64_t first, std::int64_t count) {
        const std::int64_t head = std::min(count, n - first);
        line_set s;
        s.length = n;
        s.runs = {run{0, count - head}, run{first, head}};
        return s;
    }
};

/// A block of lines of a pass, [first, first + count) with first a multiple of the pass's block
/// size (so that every block runs one of two plans, and row blocks keep the arrays' alignment),
/// and the part of it inside the pass's line set: up to two pieces.
struct line_block {
    std::int64_t first = 0, count = 0;
    std::array<line_set::run, 2> pieces{};
};

/// The aligned blocks of `size` lines that meet the set.
std::vector<line_block> aligned_blocks(const line_set& s, std::int64_t size) {
    std::vector<line_block> blocks;
    for (std::int64_t first = 0; first < s.length; first += size) {
        line_block b;
        b.first = first;
        b.count = std::min(size, s.length - first);
        int pieces = 0;
        for (const line_set::run& r : s.runs) {
            const std::int64_t lo = std::max(first, r.first);
            const std::int64_t hi = std::min(first + b.count, r.first + r.count);
            if (lo < hi) b.pieces[pieces++] = {lo, hi - lo};
        }
        if (pieces > 0) blocks.push_back(b);
    }
    return blocks;
}

std::int64_t lines_of(const std::vector<line_block>& blocks) {
    std::int64_t lines = 0;
    for (const line_block& b : blocks) lines += b.count;
    return lines;
}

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

/// Plans by direction (0 forward, 1 backward) and lines per call; a row block is up to
/// rows_per_block rows from a multiple of it, a column block up to columns_per_block columns
/// from a multiple of it.
struct gorx_fft_passes {
    line_set box_rows;        ///< the coefficient box's rows (axis 0)
    line_set box_columns;     ///< and columns (axis 1)
    line_set reached_rows;    ///< the rows the nodes' windows reach (all until fitted to nodes)
    line_set reached_columns; ///< and columns
    /// The pass order: false, the box columns and then the reached rows (forward); true, the box
    /// rows and then the reached columns. The backward runs the same passes in reverse.
    bool rows_first = false;
    std::vector<line_block> row_blocks; ///< of the row pass in that order
    /// COLATITUDE_SYMMETRY in the order of the rows first: the box rows in pairs of an even and
    /// an odd k_0 (second -1 for a row without partner), transformed by one FFT a pair.
    std::vector<std::array<std::int64_t, 2>> row_pairs;
    owned_plan pair_plans[2]; ///< one line of n_1 in place in a pair scratch, by direction
    /// Per thread slot one line of n_1 points (padded to a cache line).
    gorx::aligned_array<gorx_complex> pair_scratch;
    std::int64_t pair_stride = 0;
    std::vector<line_block> column_blocks; ///< of the column pass in that order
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

/// The row blocks from `from` to `to` (sign of the direction), whole rows.
void row_pass(const gorx_plan* p, int direction, gorx_complex* from, gorx_complex* to) {
    const std::int64_t n1 = p->n[1];
    const gorx_fft_passes& passes = *p->fft_passes;
    const auto& plans = passes.row_plans[direction];
    parallel_for(p->threads, static_cast<std::int64_t>(passes.row_blocks.size()),
                 [&](std::int64_t k, int) {
                     const line_block& b = passes.row_blocks[k];
                     const std::int64_t offset = b.first * n1;
                     fftw_execute_dft(plans[b.count].get(), fftw_view(from + offset),
                                      fftw_view(to + offset));
                 });
}

/// The k_0 of row r, and whether it is odd.
bool odd_row(const gorx_plan* p, std::int64_t r) {
    const std::int64_t k0 = r < p->n[0] - p->N[0] / 2 ? r : r - p->n[0];
    return (k0 % 2) != 0;
}

/// The even and the odd row of a pair (b < 0: a alone) in `grid`, null where there is none.
std::array<gorx_complex*, 2> pair_rows_of(const gorx_plan* p, gorx_complex* grid, std::int64_t a,
                                          std::int64_t b) {
    const std::int64_t n1 = p->n[1];
    gorx_complex* first = grid + a * n1;
    gorx_complex* second = b < 0 ? nullptr : grid + b * n1;
    return odd_row(p, a) ? std::array{second, first} : std::array{first, second};
}

/// Grid row r of the box and its coefficients: f_hat's row i_0 and factor c_0(i_0) (PRE_DECONV).
/// The deconvolution fused into the paired rows reads and writes f_hat itself: per axis the
/// coefficients i < N_t/2 sit at grid index n_t - N_t/2 + i, the others at i - N_t/2.
struct box_row {
    gorx_complex* f = nullptr;
    double c0 = 0.0;
};

box_row coefficients_of_row(const gorx_plan* p, std::int64_t r) {
    const std::int64_t N0 = p->N[0], half = N0 / 2, n0 = p->n[0];
    const std::int64_t i0 = r >= n0 - half ? r - (n0 - half) : r + half;
    return {p->f_hat + i0 * p->N[1], p->deconv[0][i0]};
}

/// line = row r of grid_hat, or with the fused deconvolution its value from f_hat; with `add`
/// the row is added to line.
template <bool add>
void load_row(const gorx_plan* p, bool fused, std::int64_t r, gorx_complex* HWY_RESTRICT line) {
    const std::int64_t n1 = p->n[1];
    if (!fused) {
        const gorx_complex* in = p->grid_hat + r * n1;
        if constexpr (add)
            for (std::int64_t j = 0; j < n1; ++j) line[j] += in[j];
        else
            std::copy_n(in, n1, line);
        return;
    }
    // Only the coefficients k_1 >= 0 are read (f_hat's columns half ... N1-1, to grid columns
    // 0 ... N1-half-1); those of -k_1 are (-1)^{k_0} times them (grid columns n1-k_1).
    const std::int64_t N1 = p->N[1], half = N1 / 2;
    const box_row row = coefficients_of_row(p, r);
    const double sign = odd_row(p, r) ? -1.0 : 1.0;
    const double* HWY_RESTRICT c1 = p->deconv[1] + half;
    const gorx_complex* HWY_RESTRICT f = row.f + half;
    const std::int64_t positive = N1 - half, mirrored = std::min(half, positive - 1);
    for (std::int64_t k = 0; k < positive; ++k) {
        const gorx_complex v = f[k] * (row.c0 * c1[k]);
        if constexpr (add)
            line[k] += v;
        else
            line[k] = v;
    }
    for (std::int64_t k = 1; k <= mirrored; ++k) {
        const gorx_complex v = sign * (f[k] * (row.c0 * c1[k]));
        if constexpr (add)
            line[n1 - k] += v;
        else
            line[n1 - k] = v;
    }
    // Between the two runs, and k_1 = -N1/2 of an even N1 (no partner): zero.
    if constexpr (!add) std::fill(line + positive, line + (n1 - mirrored), gorx_complex{});
}

/// The rows of the box in pairs (COLATITUDE_SYMMETRY), forward. A row of even k_0 holds
/// coefficients even in k_1, so its transform e(j) is even in j; an odd row's o(j) is odd. The
/// FFT of their sum, G = e + o, gives both: e(j) = (G(j) + G(-j)) / 2, o(j) = (G(j) - G(-j)) / 2,
/// written at the reached columns of grid. A row without partner goes the same way alone. Fused,
/// the rows come deconvolved from f_hat instead of grid_hat.
void paired_rows_forward(const gorx_plan* p, bool fused) {
    const gorx_fft_passes& passes = *p->fft_passes;
    const std::int64_t n1 = p->n[1];
    parallel_for(p->threads, static_cast<std::int64_t>(passes.row_pairs.size()),
                 [&](std::int64_t k, int slot) {
                     const auto [a, b] = passes.row_pairs[k];
                     gorx_complex* G = passes.pair_scratch.data() + slot * passes.pair_stride;
                     load_row<false>(p, fused, a, G);
                     if (b >= 0) load_row<true>(p, fused, b, G);
                     fftw_execute_dft(passes.pair_plans[0].get(), fftw_view(G), fftw_view(G));
                     const auto [even, odd] = pair_rows_of(p, p->grid, a, b);
                     for (const line_set::run& run : passes.reached_columns.runs)
                         for (std::int64_t j = run.first; j < run.first + run.count; ++j) {
                             const gorx_complex g = G[j], h = G[j == 0 ? 0 : n1 - j];
                             if (even) even[j] = 0.5 * (g + h);
                             if (odd) odd[j] = 0.5 * (g - h);
                         }
                 });
}

/// The transpose, backward: of each pair of rows of grid (zero outside the reached columns)
/// only the even part of the even row, E(j) = (e(j) + e(-j)) / 2, and the odd part of the odd
/// one, O(j) = (o(j) - o(-j)) / 2, reach the symmetric coefficients. One FFT of E + O gives R,
/// whose even part in k_1 belongs to the even row and whose odd part to the odd row, written at
/// the box columns of grid (the rows are read whole before), or fused, deconvolved into f_hat.
void paired_rows_backward(const gorx_plan* p, bool fused) {
    const gorx_fft_passes& passes = *p->fft_passes;
    const std::int64_t n1 = p->n[1], N1 = p->N[1], half = N1 / 2;
    parallel_for(p->threads, static_cast<std::int64_t>(passes.row_pairs.size()),
                 [&](std::int64_t k, int slot) {
                     const auto [a, b] = passes.row_pairs[k];
                     gorx_complex* R = passes.pair_scratch.data() + slot * passes.pair_stride;
                     const auto [even, odd] = pair_rows_of(p, p->grid, a, b);
                     for (std::int64_t j = 0; j < n1; ++j) {
                         const std::int64_t mirror = j == 0 ? 0 : n1 - j;
                         gorx_complex sum{};
                         if (even) sum += 0.5 * (even[j] + even[mirror]);
                         if (odd) sum += 0.5 * (odd[j] - odd[mirror]);
                         R[j] = sum;
                     }
                     fftw_execute_dft(passes.pair_plans[1].get(), fftw_view(R), fftw_view(R));
                     // The even part of R at grid column l for the even row, the odd part for the
                     // odd one; k_1 = -N_1/2 of an even N_1 has no partner in the box: zero.
                     const bool unpaired = N1 % 2 == 0 && N1 > 0;
                     auto part = [&](std::int64_t l, bool odd_part) {
                         if (unpaired && l == n1 - half) return gorx_complex{};
                         const gorx_complex g = R[l], h = R[l == 0 ? 0 : n1 - l];
                         return 0.5 * (odd_part ? g - h : g + h);
                     };
                     const std::int64_t rows[2] = {odd_row(p, a) ? b : a, odd_row(p, a) ? a : b};
                     gorx_complex* const lines[2] = {even, odd};
                     for (int parity = 0; parity < 2; ++parity) {
                         if (!lines[parity]) continue;
                         if (!fused) {
                             for (const line_set::run& run : passes.box_columns.runs)
                                 for (std::int64_t l = run.first; l < run.first + run.count; ++l)
                                     lines[parity][l] = part(l, parity == 1);
                             continue;
                         }
                         const box_row row = coefficients_of_row(p, rows[parity]);
                         const double* c1 = p->deconv[1];
                         for (std::int64_t i = 0; i < N1; ++i) {
                             const std::int64_t l = i < half ? n1 - half + i : i - half;
                             row.f[i] = part(l, parity == 1) * (row.c0 * c1[i]);
                         }
                     }
                 });
}

/// The column blocks from `from` to `to` through the scratch: the rows of `read` are read and
/// the others taken as zero; the rows of `write` are written, in the blocks' pieces only.
void column_pass(const gorx_plan* p, int direction, const gorx_complex* from, gorx_complex* to,
                 const line_set& read, const line_set& write) {
    const gorx_fft_passes& passes = *p->fft_passes;
    const std::int64_t n0 = p->n[0], n1 = p->n[1];
    parallel_for(p->threads, static_cast<std::int64_t>(passes.column_blocks.size()),
                 [&](std::int64_t k, int slot) {
                     const line_block& b = passes.column_blocks[k];
                     gorx_complex* work = passes.scratch.data() + slot * n0 * columns_per_block;
                     std::int64_t r = 0;
                     for (const line_set::run& run : read.runs) {
                         for (; r < run.first; ++r)
                             std::fill_n(work + r * columns_per_block, b.count, gorx_complex{});
                         for (; r < run.first + run.count; ++r)
                             std::copy_n(from + r * n1 + b.first, b.count,
                                         work + r * columns_per_block);
                     }
                     for (; r < n0; ++r)
                         std::fill_n(work + r * columns_per_block, b.count, gorx_complex{});
                     fftw_execute_dft(passes.column_plans[direction][b.count].get(),
                                      fftw_view(work), fftw_view(work));
                     for (const line_set::run& run : write.runs)
                         for (r = run.first; r < run.first + run.count; ++r)
                             for (const line_set::run& piece : b.pieces)
                                 std::copy_n(work + r * columns_per_block + (piece.first - b.first),
                                             piece.count, to + r * n1 + piece.first);
                 });
}

/// Whether the plan's rows pair up under COLATITUDE_SYMMETRY.
bool symmetric_rows(const gorx_plan* p) {
    return (p->flags & COLATITUDE_SYMMETRY) && p->n[1] >= 2;
}

/// The box rows in pairs of neighbours, an even and an odd k_0 (row r holds k_0 = r in the box's
/// first run, r - n_0 in its second), each pair within one run; a row left over has no partner.
std::vector<std::array<std::int64_t, 2>> pair_rows(const line_set& box) {
    std::vector<std::array<std::int64_t, 2>> pairs;
    for (int which = 0; which < 2; ++which) {
        const line_set::run& run = box.runs[which];
        for (std::int64_t r = run.first; r < run.first + run.count; r += 2)
            pairs.push_back({r, r + 1 < run.first + run.count ? r + 1 : -1});
    }
    return pairs;
}

/// Takes the cheaper pass order for the plan's box and reached lines and lays out its blocks,
/// each line at its length's tabulated time (fft_line_costs.hpp, as the node grid's choice
/// prices them): a row, a column with its copies, or a pair of box rows by one FFT.
void choose_order(const gorx_plan* p, gorx_fft_passes& passes) {
    const fft_line_cost row_line = line_cost(p->n[1]), column_line = line_cost(p->n[0]);
    auto lines = [](const std::vector<line_block>& blocks) {
        return static_cast<double>(lines_of(blocks));
    };
    std::vector<line_block> rows = aligned_blocks(passes.reached_rows, rows_per_block);
    std::vector<line_block> columns = aligned_blocks(passes.box_columns, columns_per_block);
    std::vector<line_block> rows_b = aligned_blocks(passes.box_rows, rows_per_block);
    std::vector<line_block> columns_b = aligned_blocks(passes.reached_columns, columns_per_block);
    std::vector<std::array<std::int64_t, 2>> pairs;
    if (symmetric_rows(p)) pairs = pair_rows(passes.box_rows);
    const double columns_first = lines(columns) * column_line.column + lines(rows) * row_line.row;
    const double rows_first =
        (pairs.empty() ? lines(rows_b) * row_line.row
                       : static_cast<double>(pairs.size()) * row_line.paired_row) +
        lines(columns_b) * column_line.column;
    passes.rows_first = rows_first < columns_first;
    passes.row_blocks = std::move(passes.rows_first ? rows_b : rows);
    passes.row_pairs = passes.rows_first ? std::move(pairs) : decltype(pairs){};
    passes.column_blocks = std::move(passes.rows_first ? columns_b : columns);
}

/// The lines of axis t that the windows of the nodes reach: all but the longest cyclic run of
/// lines that no window covers. A window of 2m+2 points starts at every node's first line; the
/// gap between two consecutive first lines s < s' leaves s' - s - (2m+2) lines unreached.
line_set reached_lines(const gorx_plan* p, int t) {
    const std::int64_t n = p->n[t], width = 2 * p->m + 2, M = p->M_total, d = p->d;
    if (M <= 0 || !p->x) return line_set::all(n);
    std::vector<unsigned char> starts(static_cast<std::size_t>(n), 0);
    for (std::int64_t j = 0; j < M; ++j)
        starts[static_cast<std::size_t>(window_run(p->x[j * d + t], n, p->m).start)] = 1;
    const std::int64_t first = std::find(starts.begin(), starts.end(), 1) - starts.begin();
    std::int64_t previous = first, gap = 0, gap_end = first;
    for (std::int64_t i = first + 1; i <= first + n; ++i)
        if (starts[static_cast<std::size_t>(i % n)]) {
            if (i - previous > gap) {
                gap = i - previous;
                gap_end = i % n;
            }
            previous = i;
        }
    const std::int64_t unreached = gap - width;
    if (unreached <= 0) return line_set::all(n);
    return line_set::cyclic(n, gap_end, n - unreached);
}

/// The passes in the plan's order (backward: in reverse); `fused`, the paired rows read or
/// write f_hat with the deconvolution (fuses_deconvolution). Returns the buffer of the result.
gorx_complex* run_passes(gorx_plan* p, bool forward, bool fused) {
    const gorx_fft_passes& s = *p->fft_passes;
    if (forward) {
        if (s.rows_first) {
            if (s.row_pairs.empty())
                row_pass(p, 0, p->grid_hat, p->grid);
            else
                paired_rows_forward(p, fused);
            column_pass(p, 0, p->grid, p->grid, s.box_rows, s.reached_rows);
        } else {
            column_pass(p, 0, p->grid_hat, p->grid_hat, s.box_rows, s.reached_rows);
            row_pass(p, 0, p->grid_hat, p->grid);
        }
        return p->grid;
    }
    if (s.rows_first) {
        column_pass(p, 1, p->grid, p->grid, s.reached_rows, s.box_rows);
        if (s.row_pairs.empty())
            row_pass(p, 1, p->grid, p->grid);
        else
            paired_rows_backward(p, fused);
        return p->grid;
    }
    row_pass(p, 1, p->grid, p->grid);
    column_pass(p, 1, p->grid, p->grid_hat, s.reached_rows, s.box_rows);
    return p->grid_hat;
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
    passes->box_rows = line_set::box(p->n[0], p->N[0]);
    passes->box_columns = line_set::box(p->n[1], p->N[1]);
    passes->reached_rows = line_set::all(p->n[0]);
    passes->reached_columns = line_set::all(p->n[1]);
    choose_order(p, *passes);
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
        // Blocks start at multiples of their size, whatever lines a pass runs over: two sizes
        // each, the full one and the remainder at the end of the axis, cover every order.
        for (const std::int64_t count : {rows_per_block, p->n[0] % rows_per_block})
            if (count > 0 && count <= p->n[0])
                make(passes->row_plans[direction][count],
                     [&] { return row_plan(p, count, from, p->fft_out, sign, row_flags); });
        if (direction == 0) passes->rows_keep_input = keep;
        for (const std::int64_t count : {columns_per_block, p->n[1] % columns_per_block})
            if (count > 0 && count <= p->n[1])
                make(passes->column_plans[direction][count],
                     [&] { return column_plan(p, count, passes->scratch.data(), sign, flags); });
    }
    if (symmetric_rows(p)) {
        passes->pair_stride = (p->n[1] + 3) / 4 * 4; // whole cache lines a slot
        passes->pair_scratch =
            gorx::aligned_array<gorx_complex>::for_overwrite(p->threads * passes->pair_stride);
        gorx_complex* line = passes->pair_scratch.data();
        for (int direction = 0; direction < 2; ++direction)
            make(passes->pair_plans[direction], [&] {
                return plan_lines(static_cast<int>(p->n[1]), 1, fftw_view(line), 1, 1,
                                  fftw_view(line), 1, 1,
                                  direction == 0 ? FFTW_FORWARD : FFTW_BACKWARD, flags);
            });
    }
    // A request FFTW cannot serve (FFTW_WISDOM_ONLY without the wisdom) leaves the 2-d plans.
    if (!planned) return;
    p->fft_passes = passes.release();
    save_wisdom();
}

void fit_fft_passes_to_nodes(gorx_plan* p) {
    gorx_fft_passes* passes = p->fft_passes;
    if (!passes) return;
    passes->reached_rows = reached_lines(p, 0);
    passes->reached_columns = reached_lines(p, 1);
    choose_order(p, *passes);
    // The other order leaves other parts of grid_hat written: clear it once more.
    passes->input_clear = false;
}

bool fuses_deconvolution(const gorx_plan* p) {
    const gorx_fft_passes* passes = p->fft_passes;
    return passes && !passes->row_pairs.empty() && (p->flags & PRE_DECONV) && p->deconv && p->f_hat;
}

void deconvolved_fft(gorx_plan* p, bool forward) {
    run_passes(p, forward, true);
}

void destroy_fft_passes(gorx_plan* p) {
    delete p->fft_passes;
    p->fft_passes = nullptr;
}

bool keeps_clear_input(gorx_plan* p) {
    gorx_fft_passes* passes = p->fft_passes;
    if (!passes || !passes->rows_keep_input) return false;
    // Between two forward transforms only the deconvolution (box rows of box columns) and, in
    // the order of the box columns first, the column passes (box columns) write grid_hat;
    // planning, which scribbles on the buffers, comes before the first.
    const bool clear = passes->input_clear;
    passes->input_clear = true;
    return clear;
}

gorx_complex* execute_fft(gorx_plan* p, bool forward) {
    if (p->fft_passes) return run_passes(p, forward, false);
    fftw_execute(forward ? p->fft_forward : p->fft_backward);
    return forward ? p->grid : p->grid_hat;
}

} // namespace gorx::nonequispaced

bool gorx_keeps_colatitude_symmetry(const gorx_plan* plan) {
    return gorx::nonequispaced::fuses_deconvolution(plan);
}
