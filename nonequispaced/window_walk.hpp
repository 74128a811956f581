// The walk over one node's (2m+2)^d window points, shared by the gather of the forward transform,
// the scatter of the adjoint and the product precomputation, for every dimension:
//
//   f = sum_{l_0, ..., l_{d-1}} w_0[l_0] ... w_{d-1}[l_{d-1}] grid[g_0(l_0), ..., g_{d-1}(l_{d-1})]
//
// with g_t(l) = (start_t + l) mod n_t, and its transpose (grid[...] += w_0[l_0] ... f). Each axis
// is split into its (at most two) contiguous runs, so no index is reduced modulo n inside the
// loops, and the innermost loop runs over contiguous memory of the last (fastest) grid dimension.
// Points are visited with l_0 slowest, each l_t increasing.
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

/// The walk below level t of the window, at the row-major grid offset of the levels above.
///
/// forward: returns sum_{l_t} w_t[l_t] (... (sum_l w_{d-1}[l] g[l])): each contiguous row is
///   summed on its own and then weighted, so the rows' sums do not wait for each other (one
///   running sum over all (2m+2)^d points would chain every addition).
/// adjoint: passes the product omega of the outer weights down and calls
///   run(offset, weights, length, omega) once per contiguous run of the innermost axis; the run
///   scatters (or records the products), the transpose of the forward sum.
template <bool forward, int D, class Level, class Run>
inline gorx_complex walk_window(const window_view& v, Level t, std::int64_t offset, double omega,
                                Run& run) {
    const std::int64_t lengths[2] = {v.first[t], v.width - v.first[t]};
    const std::int64_t starts[2] = {v.start[t], 0};
    const double* w = v.w + t * v.width;
    gorx_complex sum = 0.0;
    for (int r = 0; r < 2; ++r) {
        const std::int64_t len = lengths[r], base = offset + starts[r];
        if (is_last_level<D>(v.d, t)) {
            if constexpr (forward)
                sum += run(base, w, len);
            else
                run(base, w, len, omega);
        } else {
            const std::int64_t n_next = v.n[t + 1];
            for (std::int64_t l = 0; l < len; ++l) {
                const std::int64_t below = (base + l) * n_next;
                if constexpr (forward)
                    sum += w[l] * walk_window<forward, D>(v, next_level<D>(t), below, 0.0, run);
                else
                    walk_window<forward, D>(v, next_level<D>(t), below, omega * w[l], run);
            }
        }
        w += len;
    }
    return sum;
}

/// Gather along one run: sum_l w[l] g[l], from the first point on.
struct gather_run {
    const gorx_complex* grid;

    gorx_complex operator()(std::int64_t offset, const double* w, std::int64_t len) const {
        const gorx_complex* g = grid + offset;
        gorx_complex sum = 0.0;
        for (std::int64_t l = 0; l < len; ++l) sum += w[l] * g[l];
        return sum;
    }
};

/// Scatter along one run: g[l] += (omega w[l]) value.
struct scatter_run {
    gorx_complex* grid;
    gorx_complex value;

    void operator()(std::int64_t offset, const double* w, std::int64_t len, double omega) const {
        gorx_complex* g = grid + offset;
        const gorx_complex f = value;
        for (std::int64_t l = 0; l < len; ++l) g[l] += (omega * w[l]) * f;
    }
};

/// Walks the window of view v with a fixed dimension D (1, 2, 3) or the general one (D = 0).
template <bool forward, int D, class Run>
inline gorx_complex walk_node_window(const window_view& v, Run& run) {
    if constexpr (D > 0)
        return walk_window<forward, D>(v, fixed_level<0>{}, 0, 1.0, run);
    else
        return walk_window<forward, D>(v, std::int64_t{0}, 0, 1.0, run);
}

} // namespace gorx::nonequispaced
