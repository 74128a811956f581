// Ordinary blocks of the short levels (block length L = 4, 8, 16) by direct sums. Their cosine
// transforms have L points, where the calls, copies and reorderings around a transform cost more
// than its arithmetic; the same maps written as sums with a table of T_k at the L nodes, the
// parities halving them (x_{L-1-i} = -x_i, T_k(-x) = (-1)^k T_k(x)), read and write the cascade
// directly:
//   synthesis  p(x_i) = sum_k X_k T_k(x_i),   analysis  Y_k = (2 / L) sum_i f(x_i) T_k(x_i)
// (the first coefficient with 1 / L), exact for the degrees < L of the block's products.
#pragma once

#include "fpt/set.hpp"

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

/// The same values by columns: T_k(x_i) at k (L/2) + i, so that the synthesis reads the values
/// of one coefficient at neighbouring nodes together.
template <std::int32_t L> const std::array<double, L * L / 2>& small_block_columns() {
    static const std::array<double, L* L / 2> columns = [] {
        const std::array<double, L* L / 2>& rows = small_block_table<L>();
        std::array<double, L * L / 2> t{};
        for (std::int32_t i = 0; i < L / 2; ++i)
            for (std::int32_t k = 0; k < L; ++k) t[k * (L / 2) + i] = rows[i * L + k];
        return t;
    }();
    return columns;
}

/// The forward block step of an ordinary block of length L = 4, 8 or 16 (not of the top level)
/// on the slice c (fpt/trafo.cpp, forward_block), with the block's nodes x:
/// (S0, S1) = (A0, A1) + K (B0, B1) with K = [[g M11, g M12], [M21, M22]] formed at the L nodes.
/// The syntheses of B0, B1 are sums over the coefficients at the first L/2 nodes, their even and
/// odd parts giving the mirror nodes; the analyses are sums over the nodes, the node and its
/// mirror taken together.
void small_forward(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c,
                   bool with_u);
/// Its transpose (fpt/transposed.cpp, transposed_block): reads S0', S1' = c[0, 2L) and leaves
/// A0' ... B1' in c[0, 2L).
void small_transposed(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c,
                      bool with_u);

/// The block step (forward) or its transpose; the vector forms are in fpt/small_blocks.cpp.
template <bool forward>
inline void small_block(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c,
                        bool with_u) {
    if constexpr (forward)
        small_forward(b, x, L, c, with_u);
    else
        small_transposed(b, x, L, c, with_u);
}

} // namespace gorx::fpt
