// The two-dimensional tensor-window kernels, compiled for the baseline instruction set and, on
// x86-64, once more for AVX2 with FMA; the first call picks the version the processor runs, so one
// binary serves every machine. (Configure with GORX_NATIVE=ON to build everything for the build
// machine instead.)
#include "nonequispaced/tensor_kernel_2d.hpp"

#include "nonequispaced/cpu_features.hpp"

#include "nonequispaced/tile_order.hpp"

#include <gorx/threads.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace gorx::nonequispaced {

namespace {

struct tile_range {
    std::int64_t first, last;
};

// The kernels are internal, so the ABI of passing vectors of four doubles without AVX (two SSE
// registers) concerns nobody.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace baseline {
#include "nonequispaced/tensor_kernel_2d_body.hpp"
} // namespace baseline

// GCC's target pragma; clang builds (the fuzzing build) keep the baseline kernels only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GORX_HAVE_AVX2_KERNELS 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
#include "nonequispaced/tensor_kernel_2d_body.hpp"
} // namespace avx2
#pragma GCC pop_options
#endif

template <bool forward> void run_on(int m, const baseline::kernel_args& args, tile_range r) {
#ifdef GORX_HAVE_AVX2_KERNELS
    if (runs_avx2_fma()) {
        avx2::kernel_args same;
        std::memcpy(&same, &args, sizeof same);
        return avx2::run<forward>(m, same, {r.first, r.last});
    }
#endif
    baseline::run<forward>(m, args, {r.first, r.last});
}

/// Zeroes the grid rows [first, last) (clipped to the grid).
void clear_rows(const baseline::kernel_args& a, std::int64_t first, std::int64_t last) {
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, a.n0);
    if (first < last) std::fill(a.grid + 2 * first * a.n1, a.grid + 2 * last * a.n1, 0.0);
}

/// The scatter of all tile rows in order, each tile row zeroing the grid rows it
/// is the first to reach: tile row t reaches rows 16 t ... 16 (t + 1) + 2m (the end wrapping
/// into the first rows, which are zeroed already), so it zeroes the rows below that end not
/// zeroed by the tile row before it. The sums are those of one pass over all tiles.
void scatter_rows_in_order(int m, const baseline::kernel_args& a) {
    const std::int64_t last = a.tiles / a.tile_columns_count;
    auto reached = [&](std::int64_t t) { return (t + 1) * tile_rows + 2 * m + 1; };
    for (std::int64_t t = 0; t < last; ++t) {
        clear_rows(a, t == 0 ? 0 : reached(t - 1), reached(t));
        run_on<false>(m, a, {t * a.tile_columns_count, (t + 1) * a.tile_columns_count});
    }
    clear_rows(a, last == 0 ? 0 : reached(last - 1), a.n0); // rows no tile row reaches
}

/// The threaded gather: any block of tiles may run on any thread, each node's value is its own.
void threaded_gather(int threads, int m, const baseline::kernel_args& a) {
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
bool threaded_scatter(int threads, int m, const baseline::kernel_args& a) {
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
    const baseline::kernel_args args{p->tile_visits,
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
