// Ordinary blocks of the short levels (block length L = 4, 8, 16) by direct sums. Their cosine
// transforms have L points, where the calls, copies and reorderings around a transform cost more
// than its arithmetic; the same maps written as sums with a table of T_k at the L nodes, the
// parities halving them (x_{L-1-i} = -x_i, T_k(-x) = (-1)^k T_k(x)), read and write the cascade
// directly:
//   synthesis  p(x_i) = sum_k X_k T_k(x_i),   analysis  Y_k = (2 / L) sum_i f(x_i) T_k(x_i)
// (the first coefficient with 1 / L), exact for the degrees < L of the block's products.
#pragma once

#include "fpt/cascade.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace gorx::fpt {

/// Largest block length served here.
constexpr std::int32_t small_block_limit = 16;

/// T_k(x_i) at the first L/2 nodes x_i = cos(pi (i + 1/2) / L), row i at i L (k < L).
template <std::int32_t L> const std::array<double, L * L / 2>& small_block_table() {
    static const std::array<double, L* L / 2> table = [] {
        std::array<double, L * L / 2> t{};
        for (std::int32_t i = 0; i < L / 2; ++i)
            for (std::int32_t k = 0; k < L; ++k) {
                const std::int32_t m = (k * (2 * i + 1)) % (4 * L); // multiple of pi / (2L)
                t[i * L + k] = std::cos(std::numbers::pi * m / (2.0 * L));
            }
        return t;
    }();
    return table;
}

/// p at the L nodes from the coefficients X[0, count) (count <= L), X_0 counted `first` times
/// and the others `rest` times.
template <std::int32_t L, std::int32_t count>
inline void small_synthesis(const double* T, const gorx_complex* X, double first, double rest,
                            gorx_complex* p) {
    for (std::int32_t i = 0; i < L / 2; ++i) {
        const double* t = T + i * L;
        gorx_complex even{}, odd{};
        for (std::int32_t k = 1; k < count; k += 2) {
            odd += X[k] * t[k];
            if (k + 1 < count) even += X[k + 1] * t[k + 1];
        }
        const gorx_complex e = X[0] * first + even * rest, o = odd * rest;
        p[i] = e + o;
        p[L - 1 - i] = e - o;
    }
}

/// Y[0, count) (+)= scale_k sum_i f(x_i) T_k(x_i) over the L nodes, scale_0 = first, else rest.
template <std::int32_t L, std::int32_t count, bool add>
inline void small_analysis(const double* T, const gorx_complex* f, double first, double rest,
                           gorx_complex* Y) {
    gorx_complex sum[count] = {};
    for (std::int32_t i = 0; i < L / 2; ++i) {
        const double* t = T + i * L;
        const gorx_complex plus = f[i] + f[L - 1 - i], minus = f[i] - f[L - 1 - i];
        sum[0] += plus;
        for (std::int32_t k = 1; k < count; k += 2) {
            sum[k] += minus * t[k];
            if (k + 1 < count) sum[k + 1] += plus * t[k + 1];
        }
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const gorx_complex y = sum[k] * (k == 0 ? first : rest);
        if constexpr (add)
            Y[k] += y;
        else
            Y[k] = y;
    }
}

/// The forward block step of an ordinary block of length L (not of the top level) on the slice
/// c (fpt/trafo.cpp, forward_block): (S0, S1) = (A0, A1) + K (B0, B1) with
/// K = [[g M11, g M12], [M21, M22]] formed at the L nodes x.
template <std::int32_t L, block_layout layout>
inline void small_forward(const fpt_block& b, const double* x, gorx_complex* c, bool with_u) {
    constexpr std::int32_t n = L / 2;
    const double* T = small_block_table<L>().data();
    gorx_complex p0[L], p1[L];
    small_synthesis<L, n>(T, c + 2 * n, 1.0, 1.0, p0);
    small_synthesis<L, n>(T, c + 3 * n, 1.0, 1.0, p1);
    std::copy(c + n, c + 2 * n, c + 2 * n);
    std::fill(c + n, c + 2 * n, gorx_complex{});
    std::fill(c + 3 * n, c + 4 * n, gorx_complex{});
    gorx_complex f[L], h[L];
    for (std::int32_t i = 0; i < L; ++i) {
        const block_entries M = i < L / 2 || layout == block_layout::full
                                    ? entries_at<layout, false>(b, x, i, L)
                                    : entries_at<layout, true>(b, x, i, L);
        f[i] = p0[i] * M.m11 + p1[i] * M.m12;
        h[i] = p1[i] * M.m22 + p0[i] * M.m21;
    }
    const double g = b.gamma_factor;
    if (with_u) small_analysis<L, L, true>(T, f, g / L, 2.0 * g / L, c);
    small_analysis<L, L, true>(T, h, 1.0 / L, 2.0 / L, c + L);
}

/// Its transpose (fpt/transposed.cpp, transposed_block): reads S0', S1' = c[0, 2L) and leaves
/// A0' ... B1' in c[0, 2L).
template <std::int32_t L, block_layout layout>
inline void small_transposed(const fpt_block& b, const double* x, gorx_complex* c, bool with_u) {
    constexpr std::int32_t n = L / 2;
    const double* T = small_block_table<L>().data();
    gorx_complex u[L], v[L];
    if (with_u) small_synthesis<L, L>(T, c, 1.0, 2.0, u);
    small_synthesis<L, L>(T, c + L, 1.0, 2.0, v);
    std::copy(c + 2 * n, c + 3 * n, c + n);
    const double g = b.gamma_factor;
    gorx_complex f[L], h[L];
    for (std::int32_t i = 0; i < L; ++i) {
        const block_entries M = i < L / 2 || layout == block_layout::full
                                    ? entries_at<layout, false>(b, x, i, L)
                                    : entries_at<layout, true>(b, x, i, L);
        if (with_u) {
            const gorx_complex gu = u[i] * g;
            f[i] = gu * M.m11 + v[i] * M.m21;
            h[i] = gu * M.m12 + v[i] * M.m22;
        } else {
            f[i] = v[i] * M.m21;
            h[i] = v[i] * M.m22;
        }
    }
    // w = 1 / (2L) of the products and the analysis' factor 2.
    small_analysis<L, n, false>(T, f, 1.0 / L, 1.0 / L, c + 2 * n);
    small_analysis<L, n, false>(T, h, 1.0 / L, 1.0 / L, c + 3 * n);
}

/// The block step (forward) or its transpose of an ordinary block of length L = 4, 8 or 16 on the
/// slice c, with the block's nodes x: one dispatch to the compiled lengths and layouts.
template <bool forward>
inline void small_block(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c,
                        bool with_u) {
    using enum block_layout;
    const bool half_stored = b.layout == mirrored;
    auto step = [&]<std::int32_t length>() {
        if constexpr (forward)
            half_stored ? small_forward<length, mirrored>(b, x, c, with_u)
                        : small_forward<length, full>(b, x, c, with_u);
        else
            half_stored ? small_transposed<length, mirrored>(b, x, c, with_u)
                        : small_transposed<length, full>(b, x, c, with_u);
    };
    switch (L) {
    case 4:
        return step.template operator()<4>();
    case 8:
        return step.template operator()<8>();
    default:
        return step.template operator()<16>();
    }
}

} // namespace gorx::fpt
