// Body of the two-dimensional tensor-window kernels, compiled once per instruction set by
// tensor_kernel_2d.cpp (inside a namespace of its own, under a target pragma). No include guard:
// it is meant to be included more than once.
//
// One node's window is 2m+2 grid rows of 2m+2 complex points, i.e. 4(m+1) doubles per row: m+1
// vectors of four doubles. The gather keeps m+1 accumulators acc[v] += w_0[l0] row[v] over the
// rows and then forms f = sum_l1 w_1[l1] acc[l1]; the scatter forms c[v] = w_1[l1] f once and adds
// w_0[l0] c[v] to the rows, summed over the nodes of one column first (see scatter). With the width
// a compile-time constant the accumulators and c stay in registers. The nodes are visited tile by
// tile (tile_order.hpp); a tile at the edge of the grid works on a copy of its part of the grid in
// which no window wraps (tile_grid): the gather copies it in, the scatter adds it back, in a fixed
// order.

using vec4 = double __attribute__((vector_size(32)));

inline vec4 load4(const double* a) {
    vec4 v;
    __builtin_memcpy(&v, a, sizeof v);
    return v;
}

inline void store4(double* a, vec4 v) {
    __builtin_memcpy(a, &v, sizeof v);
}

inline vec4 splat4(double x) {
    return vec4{x, x, x, x};
}

/// (w[2v], w[2v], w[2v+1], w[2v+1]): the weights of two complex points as interleaved doubles.
inline vec4 pair_weights(const double* w, int v) {
    return vec4{w[2 * v], w[2 * v], w[2 * v + 1], w[2 * v + 1]};
}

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

    /// Measured at n = 1024, m = 6: 24 nodes per tile run faster on the grid, 240 on a copy.
    static constexpr std::int64_t nodes_worth_a_copy = 32;

    void place(const kernel_args& a, std::int64_t row, std::int64_t column, std::int64_t nodes) {
        row0 = row;
        column0 = column;
        copied = nodes >= nodes_worth_a_copy || row0 + rows > a.n0 || column0 + columns > a.n1;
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
        for_each_run(a, [](double* local, const double* global, std::int64_t count) {
            __builtin_memcpy(local, global, sizeof(double) * static_cast<std::size_t>(count));
        });
    }
    void clear() {
        if (!copied) return;
        for (double& v : values) v = 0.0;
    }
    void add_to_grid(const kernel_args& a) {
        if (!copied) return;
        for_each_run(a, [](const double* local, double* global, std::int64_t count) {
            for (std::int64_t k = 0; k < count; ++k) global[k] += local[k];
        });
    }
    /// The first point of the window of a node of the tile.
    double* window(const gorx_tile_visit& node) const {
        return base + (node.row - row0) * stride + 2 * (node.column - column0);
    }
};

/// The tiles first ... last-1 of a kernel's call (all of them on one thread; a block of tile rows
/// per item of a threaded loop).
struct tile_range {
    std::int64_t first, last;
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
    constexpr int W = 2 * m + 2, V = m + 1;
    tile_grid<m> tile;
    for_each_tile<m>(a, range, tile, [&](std::int64_t begin, std::int64_t end) {
        tile.load(a);
        const std::int64_t stride = tile.stride;
        for (std::int64_t i = begin; i < end; ++i) {
            if (i + prefetch_ahead < a.M)
                __builtin_prefetch(a.f + 2 * a.visits[i + prefetch_ahead].index, 1);
            const gorx_tile_visit node = a.visits[i];
            const double* w0 = a.psi + 2 * W * i;
            const double* w1 = w0 + W;
            const double* g = tile.window(node);
            vec4 acc[V];
            for (int v = 0; v < V; ++v) acc[v] = splat4(0.0);
            for (int l0 = 0; l0 < W; ++l0, g += stride) {
                const vec4 omega = splat4(w0[l0]);
                for (int v = 0; v < V; ++v) acc[v] += omega * load4(g + 4 * v);
            }
            vec4 even = splat4(0.0), odd = splat4(0.0);
            for (int v = 0; v + 1 < V; v += 2) {
                even += pair_weights(w1, v) * acc[v];
                odd += pair_weights(w1, v + 1) * acc[v + 1];
            }
            if (V % 2) even += pair_weights(w1, V - 1) * acc[V - 1];
            const vec4 sum = even + odd;
            a.f[2 * node.index] = sum[0] + sum[2];
            a.f[2 * node.index + 1] = sum[1] + sum[3];
        }
    });
}

/// The scatter reads the values of a block of nodes first: loads from random places that do not
/// wait for each other, where one load per node inside the loop would stall it on every miss.
/// Each node also asks for the value of the node a block ahead: a sparse tile is a block of its
/// own, so the next tiles' values are then in the cache when their blocks read them (measured at
/// m = 6, n = 512, 10^5 nodes, about 100 per tile: the adjoint 8-10% faster; no change measured
/// with 10^6 nodes).
constexpr std::int64_t value_block = 256;

/// Nodes of one column summed together at most: their products stay in the first-level cache.
constexpr std::int64_t sweep_block = 64;

/// Below this many nodes of one column the rows are too few to repay the sums (measured at
/// m = 6: 24 nodes per column take 15% longer in sums, 60 take 6% less).
constexpr std::int64_t sweep_minimum = 40;

/// Adds the windows of the nodes first ... last-1 to the tile's part node by node.
///
/// The stores go through memcpy, which may write to any object, so a member of the tile or of
/// the arguments read inside the loop is read again from memory after every row of stores: the
/// row stride then becomes a load on the path to every later address, from the stack beside the
/// tile's part, behind the stores in flight into that part. Taken into locals before the loop,
/// they stay in registers. Measured at m = 6 on a 1024 x 1024 grid with 10^6 nodes, one thread,
/// interleaved runs: 155-177 ms before, 121-137 ms after.
template <int m>
__attribute__((always_inline)) inline void scatter_nodes(const kernel_args& a,
                                                         const tile_grid<m>& tile,
                                                         std::int64_t first, std::int64_t last) {
    constexpr int W = 2 * m + 2, V = m + 1;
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
        const double* w1 = w0 + W;
        const double fr = values[2 * (i - first)], fi = values[2 * (i - first) + 1];
        const vec4 value{fr, fi, fr, fi};
        vec4 c[V];
        for (int v = 0; v < V; ++v) c[v] = pair_weights(w1, v) * value;
        double* g = base + (node.row - row0) * stride + 2 * (node.column - column0);
        for (int l0 = 0; l0 < W; ++l0, g += stride) {
            const vec4 omega = splat4(w0[l0]);
            for (int v = 0; v < V; ++v) store4(g + 4 * v, load4(g + 4 * v) + omega * c[v]);
        }
    }
}

/// The scatter of a tile sorted by column (tile_order.hpp), nodes begin ... end-1: for each grid
/// row, the contributions of the nodes whose windows start in the same column are summed in
/// registers and added to the row once. Adding every node's window to the grid on its own loads
/// and stores every point of the window per node; here a row's 2m+2 points are loaded and stored
/// once per block of nodes, for the same multiply-adds. Columns of few nodes go node by node.
/// Measured at m = 6 (one core, interleaved runs): 15600 nodes per tile 17% faster than node by
/// node, 3900 nodes 7%; in a loop on one tile in the first-level cache, 1500 nodes 20% (the
/// gather, with no stores, 40%). The nodes' order costs more than the sums save in sparser
/// tiles, which therefore keep index order.
template <int m>
__attribute__((noinline)) void scatter_sorted(const kernel_args& a, const tile_grid<m>& tile,
                                              std::int64_t begin, std::int64_t end) {
    constexpr int W = 2 * m + 2, V = m + 1;
    vec4 products[sweep_block][V];
    std::int64_t first_row[sweep_block];
    const double* row_weights[sweep_block];
    double values[2 * sweep_block];
    const std::int64_t stride = tile.stride;
    for (std::int64_t i = begin; i < end;) {
        const std::int64_t column = a.visits[i].column;
        std::int64_t last = i + 1;
        while (last < end && last - i < sweep_block && a.visits[last].column == column) ++last;
        const std::int64_t count = last - i;
        if (count < sweep_minimum) {
            scatter_nodes<m>(a, tile, i, last);
            i = last;
            continue;
        }
        // The values first: loads from random places that do not wait for each other, where one
        // load per node amid the products would stall them on every miss.
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t j = a.visits[i + k].index;
            values[2 * k] = a.f[2 * j];
            values[2 * k + 1] = a.f[2 * j + 1];
        }
        for (std::int64_t k = 0; k < count; ++k) {
            const double* w0 = a.psi + 2 * W * (i + k);
            const vec4 value{values[2 * k], values[2 * k + 1], values[2 * k], values[2 * k + 1]};
            for (int v = 0; v < V; ++v) products[k][v] = pair_weights(w0 + W, v) * value;
            first_row[k] = a.visits[i + k].row - tile.row0;
            row_weights[k] = w0;
        }
        // Row r of the part gets the nodes whose windows start at the rows r-2m-1 ... r.
        double* strip = tile.base + 2 * (column - tile.column0);
        std::int64_t low = 0, high = 0;
        for (std::int64_t r = first_row[0]; r < first_row[count - 1] + W; ++r) {
            while (high < count && first_row[high] <= r) ++high;
            while (first_row[low] + W <= r) ++low;
            if (low == high) continue;
            vec4 acc[V];
            for (int v = 0; v < V; ++v) acc[v] = splat4(0.0);
            for (std::int64_t k = low; k < high; ++k) {
                const vec4 omega = splat4(row_weights[k][r - first_row[k]]);
                for (int v = 0; v < V; ++v) acc[v] += omega * products[k][v];
            }
            double* g = strip + r * stride;
            for (int v = 0; v < V; ++v) store4(g + 4 * v, load4(g + 4 * v) + acc[v]);
        }
        i = last;
    }
}

template <int m> void scatter(const kernel_args& a, tile_range range) {
    tile_grid<m> tile;
    for_each_tile<m>(a, range, tile, [&](std::int64_t begin, std::int64_t end) {
        tile.clear();
        if (end - begin >= sorted_tile_minimum) {
            scatter_sorted<m>(a, tile, begin, end);
            tile.add_to_grid(a);
            return;
        }
        // In index order (tile_order.hpp), node by node.
        for (std::int64_t block = begin; block < end; block += value_block)
            scatter_nodes<m>(a, tile, block, std::min(block + value_block, end));
        tile.add_to_grid(a);
    });
}

/// The kernels of every compiled width, indexed by m, on the tiles of the range.
template <bool forward> void run(int m, const kernel_args& a, tile_range r) {
    switch (m) {
    case 2:
        return forward ? gather<2>(a, r) : scatter<2>(a, r);
    case 3:
        return forward ? gather<3>(a, r) : scatter<3>(a, r);
    case 4:
        return forward ? gather<4>(a, r) : scatter<4>(a, r);
    case 5:
        return forward ? gather<5>(a, r) : scatter<5>(a, r);
    case 6:
        return forward ? gather<6>(a, r) : scatter<6>(a, r);
    case 7:
        return forward ? gather<7>(a, r) : scatter<7>(a, r);
    case 8:
        return forward ? gather<8>(a, r) : scatter<8>(a, r);
    default:
        return;
    }
}
