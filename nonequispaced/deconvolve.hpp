// Deconvolution between the coefficient box and the oversampled grid, for every dimension:
//
//   forward:  grid_hat[(i_t - N_t/2) mod n_t]_t = f_hat[i] * c_0(i_0) * ... * c_{d-1}(i_{d-1})
//   adjoint:  f_hat[i] = grid_hat[(i_t - N_t/2) mod n_t]_t * c_0(i_0) * ... * c_{d-1}(i_{d-1})
//
// with c_t(i) = 1/phi_hat_t(i - N_t/2). Per axis the lower half i < N_t/2 (negative frequencies)
// lands at the top of the grid axis, n_t - N_t/2 + i, the upper half at its bottom, i - N_t/2:
// two contiguous runs, so the quadrants (octants, ...) are copied without a modulo, the innermost
// loop contiguous in both arrays. Needs N_t <= n_t; grid entries outside the box are not touched.
#pragma once

#include "nonequispaced/window_walk.hpp"

#include <gorx/types.hpp>

#include <cstdint>

namespace gorx::nonequispaced {

struct deconv_view {
    gorx_complex* f_hat;
    gorx_complex* grid_hat;
    const std::int64_t* N;
    const std::int64_t* n;
    std::int64_t d;
};

/// factor(t, i) gives c_t(i), or with divide its reciprocal phi_hat_t (the last axis then
/// divides by it); c is the product of the outer factors.
template <bool forward, int D, bool divide, class Level, class Factor>
void deconvolve_level(const deconv_view& v, Level t, std::int64_t f_offset, std::int64_t g_offset,
                      double c, const Factor& factor) {
    const std::int64_t N = v.N[t], half = N / 2;
    // (first coefficient, first grid index, length) of the two halves.
    const std::int64_t halves[2][3] = {{0, v.n[t] - half, half}, {half, 0, N - half}};
    for (const auto& h : halves) {
        const std::int64_t i0 = h[0], len = h[2];
        if (is_last_level<D>(v.d, t)) {
            gorx_complex* f = v.f_hat + f_offset + i0;
            gorx_complex* g = v.grid_hat + g_offset + h[1];
            auto scaled = [&](gorx_complex z, std::int64_t i) {
                if constexpr (divide)
                    return z * c / factor(t, i);
                else
                    return z * c * factor(t, i);
            };
            for (std::int64_t i = 0; i < len; ++i) {
                if constexpr (forward)
                    g[i] = scaled(f[i], i0 + i);
                else
                    f[i] = scaled(g[i], i0 + i);
            }
        } else {
            const std::int64_t N_next = v.N[t + 1], n_next = v.n[t + 1];
            for (std::int64_t i = 0; i < len; ++i)
                deconvolve_level<forward, D, divide>(
                    v, next_level<D>(t), (f_offset + i0 + i) * N_next,
                    (g_offset + h[1] + i) * n_next, c * factor(t, i0 + i), factor);
        }
    }
}

template <bool forward, int D, bool divide = false, class Factor>
void deconvolve(const deconv_view& v, const Factor& factor) {
    if constexpr (D > 0)
        deconvolve_level<forward, D, divide>(v, fixed_level<0>{}, 0, 0, 1.0, factor);
    else
        deconvolve_level<forward, D, divide>(v, std::int64_t{0}, 0, 0, 1.0, factor);
}

} // namespace gorx::nonequispaced
