// The walk over one node's (2m+2)^d window points, shared by the gather of the forward transform,
// the scatter of the adjoint and the product precomputation, for every dimension:
//
//   sum over l_0, ..., l_{d-1} of w_0[l_0] ... w_{d-1}[l_{d-1}] grid[g_0(l_0), ...,
//   g_{d-1}(l_{d-1})]
//
// with g_t(l) = (start_t + l) mod n_t. Each axis is split into its (at most two) contiguous runs,
// so no index is reduced modulo n inside the loops, and the innermost loop runs over contiguous
// memory of the last (fastest) grid dimension. Points are visited with l_0 slowest, each l_t
// increasing; the weight of a point is ((w_0[l_0] w_1[l_1]) ...) w_{d-1}[l_{d-1}].
//
// The level (dimension) of the walk is a compile-time constant for d = 1, 2, 3, so the loops
// nest without calls, and a run-time value for the general d.
#pragma once

#include <gorx/types.hpp>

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

/// Calls row(offset, weights, length, omega) once per contiguous run of the innermost axis, with
/// omega the product of the outer weights and offset the row-major grid index of the run's start.
/// Row is the operation on the run: gather, scatter or recording of the products.
template <int D, class Level, class Row>
inline void walk_window(const window_view& v, Level t, std::int64_t offset, double omega,
                        Row& row) {
    const std::int64_t lengths[2] = {v.first[t], v.width - v.first[t]};
    const std::int64_t starts[2] = {v.start[t], 0};
    const double* w = v.w + t * v.width;
    for (int run = 0; run < 2; ++run) {
        const std::int64_t len = lengths[run];
        if (is_last_level<D>(v.d, t)) {
            row(offset + starts[run], w, len, omega);
        } else {
            const std::int64_t n_next = v.n[t + 1];
            for (std::int64_t l = 0; l < len; ++l)
                walk_window<D>(v, next_level<D>(t), (offset + starts[run] + l) * n_next,
                               omega * w[l], row);
        }
        w += len;
    }
}

/// Gather (forward: value += sum of weight * grid) or scatter (adjoint: grid += weight * value)
/// along one run.
template <bool forward> struct grid_run {
    gorx_complex* grid;
    gorx_complex value;

    void operator()(std::int64_t offset, const double* w, std::int64_t len, double omega) {
        gorx_complex* g = grid + offset;
        if constexpr (forward) {
            gorx_complex sum = value;
            for (std::int64_t l = 0; l < len; ++l) sum += (omega * w[l]) * g[l];
            value = sum;
        } else {
            const gorx_complex f = value;
            for (std::int64_t l = 0; l < len; ++l) g[l] += (omega * w[l]) * f;
        }
    }
};

/// Walks the window of view v with a fixed dimension D (1, 2, 3) or the general one (D = 0).
template <int D, class Row> inline void walk_node_window(const window_view& v, Row& row) {
    if constexpr (D > 0)
        walk_window<D>(v, fixed_level<0>{}, 0, 1.0, row);
    else
        walk_window<D>(v, std::int64_t{0}, 0, 1.0, row);
}

} // namespace gorx::nonequispaced
