// The two-dimensional tensor-window kernels, compiled once per instruction set through Highway
// (util/simd_inl.hpp): each call runs the version of the best set the processor has.
//
// One node's window is 2m+2 grid rows of 2m+2 complex points, i.e. R = 4(m+1) doubles per row,
// held in registers as a row_vectors<R>. The gather keeps the accumulators acc += w_0[l0] row over
// the rows and then forms f = sum_l1 w_1[l1] acc[l1]; the scatter forms c = w_1[l1] f once and
// adds w_0[l0] c to the rows, node by node (summing the nodes of one column in registers first,
// so that a row is loaded and stored once per block of nodes, ran slower at every tile density
// measured, m = 4 ... 9). With the width a compile-time constant the accumulators and c stay in
// registers. The nodes are visited tile by tile (tile_order.hpp); a tile at the edge of the grid
// works on a copy of its part of the grid in which no window wraps (tile_grid): the gather copies
// it in, the scatter adds it back, in a fixed order.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "nonequispaced/tensor_kernel_2d.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "nonequispaced/tensor_kernel_2d.hpp"
#include "nonequispaced/tile_order.hpp"

#include <gorx/threads.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

#ifndef GORX_NONEQUISPACED_TENSOR_KERNEL_2D_TYPES
#define GORX_NONEQUISPACED_TENSOR_KERNEL_2D_TYPES
namespace gorx::nonequispaced::tensor_kernel {

struct kernel_args {
    const gorx_tile_visit* visits;
    const std::int64_t* tile_ends; ///< tile k holds the visits up to tile_ends[k]
    std::int64_t tiles, tile_columns_count;
    std::int64_t M;
    const double* psi;
    double* grid; ///< interleaved doubles
    double* f;    ///< interleaved doubles
    std::int64_t n0, n1;
};

/// The tiles first ... last-1 of a kernel's call (all of them on one thread; a block of tile rows
/// per item of a threaded loop).
struct tile_range {
    std::int64_t first, last;
};

} // namespace gorx::nonequispaced::tensor_kernel
#endif

HWY_BEFORE_NAMESPACE();
namespace gorx::nonequispaced::tensor_kernel::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using gorx::simd::HWY_NAMESPACE::row_vectors;

/// A tile's part of the grid: the tile_rows x tile_columns cells of the tile and the 2m+1 rows
/// and columns its windows reach beyond. Where that part wraps around an axis, or where the tile
/// holds enough nodes to repay it, it is copied out of the grid (and added back) with the wrap
/// resolved: every window in the copy is contiguous, and its rows lie next to each other instead
/// of n_1 points apart (a memory page apart for n_1 = 256 and up). A tile of few nodes, as on a
/// large grid with few nodes, reads and writes the grid itself.
template <int m> struct tile_grid {
    static constexpr std::int64_t rows = tile_rows + 2 * m + 1;
    static constexpr std::int64_t columns = tile_columns + 2 * m + 1;
    double values[2 * rows * columns];
    std::int64_t row0 = 0, column0 = 0;
    bool copied = false;
    double* base = nullptr;  ///< the part's first point
    std::int64_t stride = 0; ///< doubles from one row of the part to the next

    /// Measured: tiles of a few dozen nodes run faster on the grid, of a few hundred on a copy;
    /// on grids whose rows lie a multiple of 4 KiB apart (n_1 a multiple of 256) a copy pays from
    /// about a dozen nodes on, as the 2m+2 rows of a window in the grid then fall into the same
    /// sets of the first-level cache (addresses 4 KiB apart share a set) and evict each other.
    static constexpr std::int64_t nodes_worth_a_copy = 32, nodes_worth_a_copy_aliased = 12;

    void place(const kernel_args& a, std::int64_t row, std::int64_t column, std::int64_t nodes) {
        row0 = row;
        column0 = column;
        const std::int64_t worth =
            a.n1 % 256 == 0 ? nodes_worth_a_copy_aliased : nodes_worth_a_copy;
        copied = nodes >= worth || row0 + rows > a.n0 || column0 + columns > a.n1;
        base = copied ? values : a.grid + 2 * (row0 * a.n1 + column0);
        stride = copied ? 2 * columns : 2 * a.n1;
    }

    /// Calls op(local, global, count) for the contiguous runs (in doubles) of every local row.
    template <class Op> void for_each_run(const kernel_args& a, Op op) {
        for (std::int64_t r = 0; r < rows; ++r) {
            double* local = values + 2 * r * columns;
            double* global = a.grid + 2 * ((row0 + r) % a.n0) * a.n1;
            std::int64_t c = 0, column = column0 % a.n1;
            while (c < columns) {
                const std::int64_t run = std::min(columns - c, a.n1 - column);
                op(local + 2 * c, global + 2 * column, 2 * run);
                c += run;
                column = 0;
            }
        }
    }
    void load(const kernel_args& a) {
        if (!copied) return;
        for_each_run(a, [](double* local, const double* global, std::int64_t count) HWY_ATTR {
            std::memcpy(local, global, sizeof(double) * static_cast<std::size_t>(count));
        });
    }
    void clear() {
        if (!copied) return;
        for (double& v : values) v = 0.0;
    }
    void add_to_grid(const kernel_args& a) {
        if (!copied) return;
        for_each_run(a, [](const double* local, double* global, std::int64_t count) HWY_ATTR {
            for (std::int64_t k = 0; k < count; ++k) global[k] += local[k];
        });
    }
    /// The first point of the window of a node of the tile.
    double* window(const gorx_tile_visit& node) const {
        return base + (node.row - row0) * stride + 2 * (node.column - column0);
    }
};

/// Calls op(begin, end) for every tile of the range that holds nodes, its grid part placed.
template <int m, class Op>
void for_each_tile(const kernel_args& a, tile_range range, tile_grid<m>& tile, Op op) {
    std::int64_t begin = range.first > 0 ? a.tile_ends[range.first - 1] : 0;
    for (std::int64_t k = range.first; k < range.last; ++k) {
        const std::int64_t end = a.tile_ends[k];
        if (end == begin) continue;
        tile.place(a, k / a.tile_columns_count * tile_rows, k % a.tile_columns_count * tile_columns,
                   end - begin);
        op(begin, end);
        begin = end;
    }
}

/// Nodes this far ahead have their value fetched early.
constexpr std::int64_t prefetch_ahead = 12;

template <int m> void gather(const kernel_args& a, tile_range range) {
    constexpr int W = 2 * m + 2;
    using row = row_vectors<2 * W>;
    const hn::FixedTag<double, 2> pair;
    tile_grid<m> tile;
    for_each_tile<m>(a, range, tile, [&](std::int64_t begin, std::int64_t end) HWY_ATTR {
        tile.load(a);
        const std::int64_t stride = tile.stride;
        for (std::int64_t i = begin; i < end; ++i) {
            if (i + prefetch_ahead < a.M)
                __builtin_prefetch(a.f + 2 * a.visits[i + prefetch_ahead].index, 1);
            const gorx_tile_visit node = a.visits[i];
            const double* w0 = a.psi + 2 * W * i;
            const double* g = tile.window(node);
            row acc;
            acc.zero();
            for (int l0 = 0; l0 < W; ++l0, g += stride) acc.add_scaled(w0[l0], g);
            hn::StoreU(acc.weighted_sum(w0 + W), pair, a.f + 2 * node.index);
        }
    });
}

/// The scatter reads the values of a block of nodes first: loads from random places that do not
/// wait for each other, where one load per node inside the loop would stall it on every miss.
/// Each node also asks for the value of the node a block ahead: a sparse tile is a block of its
/// own, so the next tiles' values are then in the cache when their blocks read them (found
/// faster by measurement with 10^5 nodes at m = 6).
constexpr std::int64_t value_block = 256;

/// Adds the windows of the nodes first ... last-1 to the tile's part node by node.
///
/// The stores may write to any double, so a member of the tile or of the arguments read inside
/// the loop would be read again from memory after every row of stores: the row stride would
/// become a load on the path to every later address, behind the stores in flight. Taken into
/// locals before the loop, they stay in registers (measured faster).
template <int m>
HWY_INLINE void scatter_nodes(const kernel_args& a, const tile_grid<m>& tile, std::int64_t first,
                              std::int64_t last) {
    constexpr int W = 2 * m + 2;
    using row = row_vectors<2 * W>;
    const gorx_tile_visit* const visits = a.visits;
    const double* const psi = a.psi;
    const double* const f = a.f;
    const std::int64_t M = a.M;
    double* const base = tile.base;
    const std::int64_t stride = tile.stride, row0 = tile.row0, column0 = tile.column0;
    double values[2 * value_block];
    for (std::int64_t i = first; i < last; ++i) {
        const std::int64_t j = visits[i].index;
        values[2 * (i - first)] = f[2 * j];
        values[2 * (i - first) + 1] = f[2 * j + 1];
    }
    for (std::int64_t i = first; i < last; ++i) {
        const gorx_tile_visit node = visits[i];
        if (i + value_block < M) __builtin_prefetch(f + 2 * visits[i + value_block].index);
        const double* w0 = psi + 2 * W * i;
        row c;
        c.set_weighted(w0 + W, values + 2 * (i - first));
        double* g = base + (node.row - row0) * stride + 2 * (node.column - column0);
        for (int l0 = 0; l0 < W; ++l0, g += stride) c.add_to(g, w0[l0]);
    }
}

template <int m> void scatter(const kernel_args& a, tile_range range) {
    tile_grid<m> tile;
    for_each_tile<m>(a, range, tile, [&](std::int64_t begin, std::int64_t end) HWY_ATTR {
        tile.clear();
        for (std::int64_t block = begin; block < end; block += value_block)
            scatter_nodes<m>(a, tile, block, std::min(block + value_block, end));
        tile.add_to_grid(a);
    });
}

template <std::size_t... k> constexpr auto gather_table(std::index_sequence<k...>) {
    return std::array{&gather<static_cast<int>(smallest_tile_cutoff + k)>...};
}
template <std::size_t... k> constexpr auto scatter_table(std::index_sequence<k...>) {
    return std::array{&scatter<static_cast<int>(smallest_tile_cutoff + k)>...};
}
using compiled_cutoffs = std::make_index_sequence<static_cast<std::size_t>(
    largest_tile_cutoff - smallest_tile_cutoff + 1)>;

/// The kernels of every compiled width, indexed by m, on the tiles of the range (others: nothing).
void gather_tiles(int m, const kernel_args& a, tile_range r) {
    static constexpr auto table = gather_table(compiled_cutoffs{});
    if (m < smallest_tile_cutoff || m > largest_tile_cutoff) return;
    table[static_cast<std::size_t>(m - smallest_tile_cutoff)](a, r);
}

void scatter_tiles(int m, const kernel_args& a, tile_range r) {
    static constexpr auto table = scatter_table(compiled_cutoffs{});
    if (m < smallest_tile_cutoff || m > largest_tile_cutoff) return;
    table[static_cast<std::size_t>(m - smallest_tile_cutoff)](a, r);
}

} // namespace gorx::nonequispaced::tensor_kernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::nonequispaced {

namespace tensor_kernel {
HWY_EXPORT(gather_tiles);
HWY_EXPORT(scatter_tiles);
} // namespace tensor_kernel

namespace {

using tensor_kernel::kernel_args;
using tensor_kernel::tile_range;

template <bool forward> void run_on(int m, const kernel_args& args, tile_range r) {
    if (forward)
        HWY_DYNAMIC_DISPATCH(tensor_kernel::gather_tiles)(m, args, r);
    else
        HWY_DYNAMIC_DISPATCH(tensor_kernel::scatter_tiles)(m, args, r);
}

/// Zeroes the grid rows [first, last) (clipped to the grid).
void clear_rows(const kernel_args& a, std::int64_t first, std::int64_t last) {
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, a.n0);
    if (first < last) std::fill(a.grid + 2 * first * a.n1, a.grid + 2 * last * a.n1, 0.0);
}

/// The scatter of all tile rows in order, each tile row zeroing the grid rows it
/// is the first to reach: tile row t reaches rows 16 t ... 16 (t + 1) + 2m (the end wrapping
/// into the first rows, which are zeroed already), so it zeroes the rows below that end not
/// zeroed by the tile row before it. The sums are those of one pass over all tiles.
void scatter_rows_in_order(int m, const kernel_args& a) {
    const std::int64_t last = a.tiles / a.tile_columns_count;
    auto reached = [&](std::int64_t t) { return (t + 1) * tile_rows + 2 * m + 1; };
    for (std::int64_t t = 0; t < last; ++t) {
        clear_rows(a, t == 0 ? 0 : reached(t - 1), reached(t));
        run_on<false>(m, a, {t * a.tile_columns_count, (t + 1) * a.tile_columns_count});
    }
    clear_rows(a, last == 0 ? 0 : reached(last - 1), a.n0); // rows no tile row reaches
}

/// The threaded gather: any block of tiles may run on any thread, each node's value is its own.
void threaded_gather(int threads, int m, const kernel_args& a) {
    const std::int64_t rows = a.tiles / a.tile_columns_count;
    parallel_for(threads, rows, [&](std::int64_t row, int) {
        run_on<true>(m, a, {row * a.tile_columns_count, (row + 1) * a.tile_columns_count});
    });
}

/// Stripes whose order the threaded scatter keeps by flags on the stack (2 KiB, enough for
/// n_0 = 16384, the spherical plans up to bandwidth 4096); grids of more stripes run the even and
/// the odd stripes as two loops.
constexpr std::int64_t most_flagged_stripes = 1024;

/// The threaded scatter. The tile rows are grouped into an even number S of stripes; the part of
/// the grid a tile works on reaches 2m+1 rows beyond the tile, and the last tile row's, when n_0
/// is not a multiple of tile_rows, as many rows more as that row lacks (it wraps into the first
/// stripe). With every stripe at least that reach high, a stripe's part of the grid overlaps the
/// next stripe only (the last one's the first). So the even stripes touch disjoint parts of the
/// grid and may run at the same time, and so may the odd ones; an odd stripe starts once the two
/// even stripes beside it are done. Every stripe adds its nodes in the serial order, and the even
/// stripes' sums come before the odd ones' wherever they meet: the grid comes out the same
/// whichever thread runs a stripe and however many there are. Each stripe zeroes the rows it is
/// the first to reach before adding to them: an even stripe its own rows and the reach rows of
/// the next stripe; an odd stripe its own rows above those. False when the grid is too small for
/// two such stripes (the caller then runs one thread).
///
/// The stripes are the items of one loop, the even ones first: the loop hands its items out in
/// increasing order, so when a thread takes an odd stripe every even stripe is running or done,
/// and waiting for two of them cannot wait forever (the loop run on one thread, as inside another
/// loop, meets every even stripe done). Against a barrier between two loops, the threads that
/// finish the even stripes first go on to the odd stripes whose neighbours are done instead of
/// idling until the slowest even stripe ends.
bool threaded_scatter(int threads, int m, const kernel_args& a) {
    const std::int64_t tile_row_count = a.tiles / a.tile_columns_count;
    const std::int64_t reach = 2 * m + 1 + (tile_row_count * tile_rows - a.n0);
    const std::int64_t height = (reach + tile_rows - 1) / tile_rows; // tile rows per stripe
    std::int64_t stripes = a.n0 / (height * tile_rows);
    stripes -= stripes % 2;
    if (stripes < 2) return false;
    auto stripe_tiles = [&](std::int64_t s) {
        const std::int64_t last_row = s + 1 == stripes ? tile_row_count : (s + 1) * height;
        return tile_range{s * height * a.tile_columns_count, last_row * a.tile_columns_count};
    };
    // Grid rows of stripe s: from its first tile row's first row to the next stripe's.
    auto first_row = [&](std::int64_t s) { return s < stripes ? s * height * tile_rows : a.n0; };
    auto run_stripe = [&](std::int64_t s) {
        const std::int64_t end = first_row(s + 1);
        if (s % 2 == 0)
            clear_rows(a, first_row(s), std::min(end + reach, first_row(s + 2)));
        else
            clear_rows(a, first_row(s) + reach, end);
        run_on<false>(m, a, stripe_tiles(s));
    };
    const std::int64_t half = stripes / 2;
    if (stripes > most_flagged_stripes) {
        for (std::int64_t parity = 0; parity < 2; ++parity)
            parallel_for(threads, half, [&](std::int64_t i, int) { run_stripe(2 * i + parity); });
        return true;
    }
    std::atomic<int> done[most_flagged_stripes / 2]; // done[i]: even stripe 2i has added its sums
    for (std::int64_t i = 0; i < half; ++i) done[i].store(0, std::memory_order_relaxed);
    auto await = [&](std::int64_t i) {
        for (int spin = 0; spin < 64 && !done[i].load(std::memory_order_acquire); ++spin)
            std::this_thread::yield();
        while (!done[i].load(std::memory_order_acquire)) done[i].wait(0, std::memory_order_acquire);
    };
    parallel_for(threads, stripes, [&](std::int64_t item, int) {
        if (item < half) {
            run_stripe(2 * item);
            done[item].store(1, std::memory_order_release);
            done[item].notify_all();
            return;
        }
        const std::int64_t i = item - half; // odd stripe 2i+1, between even stripes 2i and 2i+2
        await(i);
        await((i + 1) % half);
        run_stripe(2 * i + 1);
    });
    return true;
}

template <bool forward> void run_kernel(gorx_plan* p) {
    const kernel_args args{p->tile_visits,
                           p->tile_counts,
                           tile_count(p),
                           (p->n[1] + tile_columns - 1) / tile_columns,
                           p->M_total,
                           p->psi,
                           reinterpret_cast<double*>(p->grid),
                           reinterpret_cast<double*>(p->f),
                           p->n[0],
                           p->n[1]};
    const int m = static_cast<int>(p->m);
    if (p->threads > 1) {
        if (forward) return threaded_gather(p->threads, m, args);
        if (threaded_scatter(p->threads, m, args)) return;
    }
    if (forward) return run_on<true>(m, args, {0, args.tiles});
    scatter_rows_in_order(m, args);
}

} // namespace

bool tensor_kernel_2d_serves(const gorx_plan* p) {
    return p->tile_visits && keeps_tile_order(p);
}

void tensor_gather_2d(gorx_plan* p) {
    run_kernel<true>(p);
}

void tensor_scatter_2d(gorx_plan* p) {
    run_kernel<false>(p);
}

} // namespace gorx::nonequispaced
#endif // HWY_ONCE
