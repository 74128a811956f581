// The walk over one node's (2m+2)^d window points, shared by the gather of the forward transform,
// the scatter of the adjoint and the product precomputation, for every dimension:
//
//   f = sum_{l_0, ..., l_{d-1}} w_0[l_0] ... w_{d-1}[l_{d-1}] grid[g_0(l_0), ..., g_{d-1}(l_{d-1})]
//
// with g_t(l) = (start_t + l) mod n_t, and its transpose (grid[...] += w_0[l_0] ... f). Each axis
// is split into its (at most two) contiguous runs, so no index is reduced modulo n inside the
// loops. The walk goes over the outer axes 0, ..., d-2 only and hands each row of the last
// (contiguous) axis, with the product omega of its outer weights, to a row operation. Rows are
// visited with l_0 slowest, each l_t increasing.
//
// The row operations treat the complex grid as interleaved doubles and run over whole rows:
//   gather:  acc[l] += omega grid_row[g(l)]        (then f = sum_l w_{d-1}[l] acc[l])
//   scatter: grid_row[g(l)] += (omega w_{d-1}[l]) f  (w_{d-1} and f repeated per point)
// Every element of a row is independent of the others, so the loops vectorise and no addition
// waits for the previous one (a running sum over the row would chain all of them).
//
// The level (dimension) of the walk is a compile-time constant for d = 1, 2, 3, so the loops
// nest without calls, and a run-time value for the general d.
#pragma once

#include <gorx/types.hpp>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace gorx::nonequispaced {

/// The data of one node's window.
struct window_view {
    const double* w;           ///< weights, axis t at w + t*width
    const std::int64_t* start; ///< per axis: grid index of the first window point
    const std::int64_t* first; ///< per axis: window points before the wrap to index 0
    const std::int64_t* n;     ///< grid length per axis
    std::int64_t width;        ///< 2m+2
    std::int64_t d;            ///< number of axes
};

template <int k> using fixed_level = std::integral_constant<int, k>;

/// Last level: a constant for a fixed dimension D, a comparison for the general one (D = 0).
template <int D, int k> constexpr bool is_last_level(std::int64_t, fixed_level<k>) {
    return k + 1 == D;
}
template <int D> bool is_last_level(std::int64_t d, std::int64_t t) {
    return t + 1 == d;
}

/// The level below. A fixed walk never descends from its last level; the type only has to exist.
template <int D, int k> constexpr auto next_level(fixed_level<k>) {
    return fixed_level<(k + 1 < D ? k + 1 : k)>{};
}
template <int D> std::int64_t next_level(std::int64_t t) {
    return t + 1;
}

/// Calls row(offset, omega) for every row of the last axis below level t: offset is the
/// row-major grid index of the row's element 0, omega the product of the weights of the levels
/// above and at t.
template <int D, class Level, class Row>
inline void walk_rows(const window_view& v, Level t, std::int64_t offset, double omega, Row& row) {
    if (is_last_level<D>(v.d, t)) {
        row(offset, omega);
        return;
    }
    const std::int64_t lengths[2] = {v.first[t], v.width - v.first[t]};
    const std::int64_t starts[2] = {v.start[t], 0};
    const std::int64_t n_next = v.n[t + 1];
    const double* w = v.w + t * v.width;
    for (int r = 0; r < 2; ++r) {
        const std::int64_t len = lengths[r], base = offset + starts[r];
        for (std::int64_t l = 0; l < len; ++l)
            walk_rows<D>(v, next_level<D>(t), (base + l) * n_next, omega * w[l], row);
        w += len;
    }
}

/// Walks the rows of view v with a fixed dimension D (1, 2, 3) or the general one (D = 0).
template <int D, class Row> inline void walk_node_rows(const window_view& v, Row& row) {
    if constexpr (D > 0)
        walk_rows<D>(v, fixed_level<0>{}, 0, 1.0, row);
    else
        walk_rows<D>(v, std::int64_t{0}, 0, 1.0, row);
}

/// The two contiguous runs of the last axis: first points from grid index start on, the rest
/// from index 0.
struct last_axis {
    std::int64_t start;
    std::int64_t first;
    std::int64_t width;
};

inline last_axis last_axis_of(const window_view& v) {
    return {v.start[v.d - 1], v.first[v.d - 1], v.width};
}

/// y[i] += omega x[i] for i < count (doubles).
inline void add_scaled(double* __restrict y, double omega, const double* __restrict x,
                       std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) y[i] += omega * x[i];
}

/// y[i] += a x[i] + b z[i] for i < count (doubles).
inline void add_scaled_pair(double* __restrict y, double a, const double* __restrict x, double b,
                            const double* __restrict z, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) y[i] += a * x[i] + b * z[i];
}

/// y[i] += (omega w[i]) f[i] for i < count (doubles).
inline void add_weighted(double* __restrict y, double omega, const double* __restrict w,
                         const double* __restrict f, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) y[i] += (omega * w[i]) * f[i];
}

/// y[i] += (a w[i]) f[i] and z[i] += (b w[i]) f[i] for i < count (doubles), y and z apart.
inline void add_weighted_pair(double* __restrict y, double a, double* __restrict z, double b,
                              const double* __restrict w, const double* __restrict f,
                              std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        y[i] += (a * w[i]) * f[i];
        z[i] += (b * w[i]) * f[i];
    }
}

/// Hands the rows of the walk to op two at a time, op(offset_a, omega_a, offset_b, omega_b): one
/// pass over a pair shares the loads (and, for the gather, the stores) of the row work and halves
/// the loop overhead. A row waits for its partner; finish() hands a row left over to
/// op(offset, omega). The rows of one node's window never overlap in the grid.
template <class Op> struct row_pairs {
    Op op;
    std::int64_t held = -1; ///< offset of the row waiting for its partner, or -1
    double held_omega = 0.0;

    void operator()(std::int64_t offset, double omega) {
        if (held < 0) {
            held = offset;
            held_omega = omega;
            return;
        }
        op(held, held_omega, offset, omega);
        held = -1;
    }

    void finish() {
        if (held >= 0) op(held, held_omega);
        held = -1;
    }
};

/// Gather along rows: acc[l] += omega grid_row[g(l)], acc holding 2 (2m+2) doubles.
struct gather_rows {
    const double* grid; ///< the complex grid as interleaved doubles
    double* acc;
    last_axis axis;

    void operator()(std::int64_t a, double omega_a, std::int64_t b, double omega_b) const {
        const std::int64_t first = 2 * axis.first, rest = 2 * (axis.width - axis.first);
        const double* x = grid + 2 * a;
        const double* z = grid + 2 * b;
        const std::int64_t start = 2 * axis.start;
        add_scaled_pair(acc, omega_a, x + start, omega_b, z + start, first);
        add_scaled_pair(acc + first, omega_a, x, omega_b, z, rest);
    }

    void operator()(std::int64_t a, double omega) const {
        const std::int64_t first = 2 * axis.first, rest = 2 * (axis.width - axis.first);
        add_scaled(acc, omega, grid + 2 * (a + axis.start), first);
        add_scaled(acc + first, omega, grid + 2 * a, rest);
    }
};

/// Scatter along rows: grid_row[g(l)] += (omega w[l]) value, with the weights of the last axis
/// and the value repeated per window point as interleaved doubles (w[l] and value at 2l, 2l+1).
struct scatter_rows {
    double* grid; ///< the complex grid as interleaved doubles
    const double* w;
    const double* value;
    last_axis axis;

    void operator()(std::int64_t a, double omega_a, std::int64_t b, double omega_b) const {
        const std::int64_t first = 2 * axis.first, rest = 2 * (axis.width - axis.first);
        double* y = grid + 2 * a;
        double* z = grid + 2 * b;
        const std::int64_t start = 2 * axis.start;
        add_weighted_pair(y + start, omega_a, z + start, omega_b, w, value, first);
        add_weighted_pair(y, omega_a, z, omega_b, w + first, value + first, rest);
    }

    void operator()(std::int64_t a, double omega) const {
        const std::int64_t first = 2 * axis.first, rest = 2 * (axis.width - axis.first);
        add_weighted(grid + 2 * (a + axis.start), omega, w, value, first);
        add_weighted(grid + 2 * a, omega, w + first, value + first, rest);
    }
};

/// f = sum_l w_{d-1}[l] grid[...] over the window of view v; acc is scratch of 2 (2m+2) doubles.
template <int D>
inline gorx_complex gather_window(const window_view& v, const gorx_complex* grid, double* acc) {
    std::fill_n(acc, 2 * v.width, 0.0);
    row_pairs<gather_rows> rows{{reinterpret_cast<const double*>(grid), acc, last_axis_of(v)}};
    walk_node_rows<D>(v, rows);
    rows.finish();
    // Even and odd l in two partial sums (the width 2m+2 is even): half the chain of additions.
    const double* w = v.w + (v.d - 1) * v.width;
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::int64_t l = 0; l < v.width; l += 2) {
        s[0] += w[l] * acc[2 * l];
        s[1] += w[l] * acc[2 * l + 1];
        s[2] += w[l + 1] * acc[2 * l + 2];
        s[3] += w[l + 1] * acc[2 * l + 3];
    }
    return {s[0] + s[2], s[1] + s[3]};
}

/// grid[...] += w_0[l_0] ... w_{d-1}[l_{d-1}] value over the window of view v; work is scratch of
/// 4 (2m+2) doubles.
template <int D>
inline void scatter_window(const window_view& v, gorx_complex* grid, gorx_complex value,
                           double* work) {
    const double* w = v.w + (v.d - 1) * v.width;
    double* w2 = work;
    double* value2 = work + 2 * v.width;
    for (std::int64_t l = 0; l < v.width; ++l) {
        w2[2 * l] = w2[2 * l + 1] = w[l];
        value2[2 * l] = value.real();
        value2[2 * l + 1] = value.imag();
    }
    row_pairs<scatter_rows> rows{{reinterpret_cast<double*>(grid), w2, value2, last_axis_of(v)}};
    walk_node_rows<D>(v, rows);
    rows.finish();
}

} // namespace gorx::nonequispaced
