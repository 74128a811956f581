// Where a node's window lies on the oversampled grid, and when the fast kernels may run.
//
// Node coordinate x in dimension t with grid length n: u = floor(x n); the window covers the
// 2m+2 grid indices u-m, ..., u+m+1 taken modulo n. Wrapped around the axis this is one or two
// contiguous runs: from start = (u-m) mod n up to the end of the axis, then from index 0.
#pragma once

#include <gorx/nonequispaced.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gorx::nonequispaced {

/// i mod n in [0, n) for n > 0, also for negative i. The windows of nodes in [-1/2, 1/2) start
/// within one period below or above 0 and need no division.
inline std::int64_t wrap_index(std::int64_t i, std::int64_t n) {
    if (i >= -n && i < n) return i < 0 ? i + n : i;
    const std::int64_t r = i % n;
    return r < 0 ? r + n : r;
}

/// floor(v) as an index. Nodes belong to [-1/2, 1/2), but a coordinate of any value must still
/// give a defined index, so that a transform with such a node stays within its arrays (its
/// values may be NaN): beyond +-2^62 the floor is clamped there, and NaN gives 0.
inline std::int64_t grid_floor(double v) {
    constexpr double limit = 0x1p62;
    if (!(v > -limit)) return v != v ? 0 : -static_cast<std::int64_t>(limit);
    if (v >= limit) return static_cast<std::int64_t>(limit);
    // floor by truncation, one lower for negative non-integers: exact for |v| < 2^62 (the
    // truncated value is a double itself), and no call of floor, which the baseline instruction
    // set (no roundsd) does not inline.
    const auto truncated = static_cast<std::int64_t>(v);
    return v < static_cast<double>(truncated) ? truncated - 1 : truncated;
}

/// u = floor(x n), the grid cell of the node.
inline std::int64_t window_cell(double x, std::int64_t n) {
    return grid_floor(x * static_cast<double>(n));
}

/// One axis of a node's window: the grid index of its first point and the number of points up to
/// the end of the axis; the remaining width - first points continue at grid index 0.
struct axis_run {
    std::int64_t start;
    std::int64_t first;
};

/// Needs n >= 2m+2 (the window fits into one period).
inline axis_run window_run(double x, std::int64_t n, std::int64_t m) {
    const std::int64_t start = wrap_index(window_cell(x, n) - m, n);
    return {start, std::min(2 * m + 2, n - start)};
}

/// The fast kernels need m >= 0 and, in every dimension, n[t] >= 2m+2 (the window fits into one
/// period) and 0 <= N[t] <= n[t] (the frequency box fits into the grid).
inline bool window_fits_grid(const gorx_plan* p) {
    if (p->d < 1 || p->m < 0) return false;
    for (std::int64_t t = 0; t < p->d; ++t)
        if (p->n[t] < 2 * p->m + 2 || p->N[t] < 0 || p->N[t] > p->n[t]) return false;
    return true;
}

/// A fast transform may run: the window fits, the FFT plans and all data arrays exist.
inline bool fast_transform_ready(const gorx_plan* p) {
    return window_fits_grid(p) && p->fft_forward && p->fft_backward && p->fft_in && p->fft_out &&
           p->x && p->f && p->f_hat;
}

} // namespace gorx::nonequispaced
