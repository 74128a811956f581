// Counting sort of the nodes into the tiles of the grid.
#include "nonequispaced/tile_order.hpp"

#include "nonequispaced/geometry.hpp"
#include "nonequispaced/window.hpp"

#include <algorithm>
#include <vector>

namespace gorx::nonequispaced {

namespace {

/// Up to this many tiles the nodes are placed into them in one pass.
constexpr std::int64_t direct_placement_tiles = 1024;

std::int64_t tiles_along(std::int64_t n, std::int64_t tile) {
    return (n + tile - 1) / tile;
}

} // namespace

std::int64_t tile_count(const gorx_plan* p) {
    if (p->d != 2) return 0;
    return tiles_along(p->n[0], tile_rows) * tiles_along(p->n[1], tile_columns);
}

bool keeps_tile_order(const gorx_plan* p) {
    return p->d == 2 && active_window_mode(p->flags) == window_mode::tensor &&
           p->m >= smallest_tile_cutoff && p->m <= largest_tile_cutoff && window_fits_grid(p);
}

void order_tiles(gorx_plan* p, gorx_tile_visit* scratch) {
    const std::int64_t M = p->M_total, m = p->m, n0 = p->n[0], n1 = p->n[1];
    const std::int64_t columns = tiles_along(n1, tile_columns);
    std::int64_t* count = p->tile_counts;
    const std::int64_t tiles = tile_count(p);
    std::fill_n(count, tiles + 1, 0);
    // Each node's window start is computed once, into the first M visits of the scratch, in
    // index order; the placements below read them from there.
    gorx_tile_visit* in_index_order = scratch;
    auto tile_of = [&](const gorx_tile_visit& v) {
        return v.row / tile_rows * columns + v.column / tile_columns;
    };
    for (std::int64_t j = 0; j < M; ++j) {
        const std::int64_t row = window_run(p->x[2 * j], n0, m).start;
        const std::int64_t column = window_run(p->x[2 * j + 1], n1, m).start;
        const gorx_tile_visit v{static_cast<std::int32_t>(j), static_cast<std::int32_t>(row),
                                static_cast<std::int32_t>(column)};
        in_index_order[j] = v;
        ++count[tile_of(v) + 1];
    }
    for (std::int64_t k = 0; k < tiles; ++k) count[k + 1] += count[k];
    if (tiles <= direct_placement_tiles) {
        for (std::int64_t j = 0; j < M; ++j) {
            const gorx_tile_visit v = in_index_order[j];
            p->tile_visits[count[tile_of(v)]++] = v;
        }
    } else {
        // Placed at once, the nodes would go to as many places as there are tiles, each a
        // cache line of its own (16384 tiles at n = 2048: twice the second-level cache), and
        // nearly every store would miss. So first by rows of tiles into the second half of the
        // scratch, then, row of tiles by row of tiles, into the tiles: a few hundred places at a
        // time, in the caches. Both passes are stable, so the order is the same.
        gorx_tile_visit* by_rows = scratch + M;
        std::vector<std::int64_t> row_place(static_cast<std::size_t>(tiles / columns));
        for (std::size_t r = 0; r < row_place.size(); ++r)
            row_place[r] = count[static_cast<std::int64_t>(r) * columns];
        for (std::int64_t j = 0; j < M; ++j) {
            const gorx_tile_visit v = in_index_order[j];
            by_rows[row_place[static_cast<std::size_t>(v.row / tile_rows)]++] = v;
        }
        for (std::int64_t i = 0; i < M; ++i)
            p->tile_visits[count[tile_of(by_rows[i])]++] = by_rows[i];
    }
}

} // namespace gorx::nonequispaced
