// Pieces of the cascade shared by fpt_trafo and its transpose: the blocks a call visits, the
// lookup of a block's functions M11 ... M22 at its grid nodes, and the pointwise 2 x 2 product
// between the cosine transforms.
#pragma once

#include "fpt/set.hpp"

#include <gorx/util.hpp>

#include <algorithm>
#include <cmath>

namespace fpt_detail {

/// The part of the cascade one call with last degree k_end >= 4 uses.
struct cascade_shape {
    std::int32_t Nk = 0;      ///< smallest power of two >= k_end
    std::int32_t tk = 0;      ///< log2 Nk; levels 1 ... tk-1 are run
    std::int32_t k_tilde = 0; ///< max(0, min(k_start, Nk - 2)): lower blocks see only zeros
    std::int32_t top = 0;     ///< min(k_end + 1, Nk): degrees 0 ... top-1 enter the levels

    cascade_shape(std::int32_t k_start, std::int32_t k_end) {
        gorx_next_power_of_2_exp_int(k_end, &Nk, &tk);
        k_tilde = std::max(0, std::min(k_start, Nk - 2));
        top = std::min(k_end + 1, Nk);
    }
    /// Blocks first_block(L) ... last_block(L) of the level with block length L.
    std::int32_t first_block(std::int32_t L) const {
        return static_cast<std::int32_t>(std::floor(static_cast<double>(k_tilde) / L));
    }
    std::int32_t last_block(std::int32_t L) const {
        return static_cast<std::int32_t>(std::ceil(static_cast<double>(top) / L)) - 1;
    }
};

struct block_entries {
    double m11, m12, m21, m22;
};

/// M11 ... M22 at node i of a block's grid of G nodes x. In the upper half (i >= G/2) of a
/// half-stored block the values come from the mirror node i' = G-1-i, x_{i'} = -x_i, by the
/// parities; derived layouts use M2j = (1 + x) M1j.
template <fpt_block_layout layout, bool upper>
inline block_entries entries_at(const fpt_block& b, const double* x, std::int32_t i,
                                std::int32_t G) {
    using enum fpt_block_layout;
    const std::int32_t j = upper ? G - 1 - i : i;
    const double sign = upper ? -1.0 : 1.0; // value of an odd function at x_i from x_{i'}
    if constexpr (layout == full) {
        return {b.m11[i], b.m12[i], b.m21[i], b.m22[i]};
    } else if constexpr (layout == mirrored) {
        return {b.m11[j], sign * b.m12[j], sign * b.m21[j], b.m22[j]};
    } else if constexpr (layout == even_derived) {
        const double m11 = b.m11[j], m12 = sign * b.m12[j], p = x[i] + 1.0;
        return {m11, m12, p * m11, p * m12};
    } else {
        const double m21 = sign * b.m21[j], m22 = b.m22[j], p = x[i] + 1.0;
        return {m21 / p, m22 / p, m21, m22};
    }
}

/// Operands of the pointwise product: node values read from (in_u, in_v) and written to
/// (out_u, out_v), which may be the same arrays.
struct block_operands {
    const gorx_complex* in_u;
    const gorx_complex* in_v;
    gorx_complex* out_u;
    gorx_complex* out_v;
};

/// With K = [[g M11, g M12], [M21, M22]] at each of the G grid nodes:
///   forward:     (u, v) <- w K (u, v)      (added to the outputs when `accumulate`)
///   transposed:  (u, v) <- w K^T (u, v).
/// `with_u` false means g is zero: the forward form leaves out_u alone and the transposed form
/// does not read in_u. Both new values of a node are formed from its old ones.
template <bool transposed, bool accumulate, bool with_u, fpt_block_layout layout, bool upper>
inline void multiply_range(const fpt_block& b, const double* x, std::int32_t begin,
                           std::int32_t end, std::int32_t G, const block_operands& o, double g,
                           double w) {
    static_assert(!(transposed && accumulate));
    for (std::int32_t i = begin; i < end; ++i) {
        const block_entries M = entries_at<layout, upper>(b, x, i, G);
        const gorx_complex vi = o.in_v[i];
        if constexpr (transposed) {
            if constexpr (with_u) {
                const gorx_complex gu = o.in_u[i] * g;
                o.out_u[i] = (gu * M.m11 + vi * M.m21) * w;
                o.out_v[i] = (gu * M.m12 + vi * M.m22) * w;
            } else {
                o.out_u[i] = vi * M.m21 * w;
                o.out_v[i] = vi * M.m22 * w;
            }
        } else {
            const gorx_complex ui = o.in_u[i];
            const gorx_complex v_new = (vi * M.m22 + ui * M.m21) * w;
            if constexpr (accumulate)
                o.out_v[i] += v_new;
            else
                o.out_v[i] = v_new;
            if constexpr (with_u) {
                const gorx_complex u_new = (ui * M.m11 + vi * M.m12) * (w * g);
                if constexpr (accumulate)
                    o.out_u[i] += u_new;
                else
                    o.out_u[i] = u_new;
            }
        }
    }
}

template <bool transposed, bool accumulate, fpt_block_layout layout, bool with_u>
inline void multiply_layout(const fpt_block& b, const double* x, std::int32_t G,
                            const block_operands& o, double g, double w) {
    const std::int32_t half = layout == fpt_block_layout::full ? G : G / 2;
    multiply_range<transposed, accumulate, with_u, layout, false>(b, x, 0, half, G, o, g, w);
    multiply_range<transposed, accumulate, with_u, layout, true>(b, x, half, G, G, o, g, w);
}

template <bool transposed, bool accumulate, fpt_block_layout layout>
inline void multiply_layout(const fpt_block& b, const double* x, std::int32_t G,
                            const block_operands& o, double g, double w, bool with_u) {
    if (with_u)
        multiply_layout<transposed, accumulate, layout, true>(b, x, G, o, g, w);
    else
        multiply_layout<transposed, accumulate, layout, false>(b, x, G, o, g, w);
}

template <bool transposed, bool accumulate>
inline void multiply_block(const fpt_block& b, const double* x, std::int32_t G,
                           const block_operands& o, double g, double w, bool with_u) {
    using enum fpt_block_layout;
    switch (b.layout) {
    case full:
        multiply_layout<transposed, accumulate, full>(b, x, G, o, g, w, with_u);
        break;
    case mirrored:
        multiply_layout<transposed, accumulate, mirrored>(b, x, G, o, g, w, with_u);
        break;
    case even_derived:
        multiply_layout<transposed, accumulate, even_derived>(b, x, G, o, g, w, with_u);
        break;
    case odd_derived:
        multiply_layout<transposed, accumulate, odd_derived>(b, x, G, o, g, w, with_u);
        break;
    }
}

/// Stabilised blocks of orders m >= 2 keep one pair of their functions, (a, b) = (m11, m12)
/// (even_derived: a even, b odd) or (m21, m22) (odd_derived: a odd, b even), and the other pair
/// is the first times a fixed function of x (M2j = (1 + x) M1j, or M1j = M2j / (1 + x)). The
/// factor g is gamma[2] in every stabilised block of an order. So in the forward form both parts
/// of a block are multiples of q = (a u + b v) w, and the stabilised blocks of one grid need only
/// the sum Q of their q (the parts are formed from Q once per grid, by derived_parts); in the
/// transposed form both outputs are multiples of one grid-wide rho (derived_rho): out_u = a rho,
/// out_v = b rho.
inline bool is_derived(fpt_block_layout layout) {
    return layout == fpt_block_layout::even_derived || layout == fpt_block_layout::odd_derived;
}

/// The stored pair (a, b) of a derived block at the first G/2 nodes.
inline void derived_pair(const fpt_block& b, const double*& first, const double*& second) {
    const bool even = b.layout == fpt_block_layout::even_derived;
    first = even ? b.m11 : b.m21;
    second = even ? b.m12 : b.m22;
}

/// Q[i] += (a u + b v)[i] w at the G nodes; in the upper half a and b come from the mirror node
/// with the signs of their parities (a even / b odd when `a_even`, the reverse otherwise).
template <bool a_even>
inline void accumulate_derived_range(const double* a, const double* b, const gorx_complex* u,
                                     const gorx_complex* v, gorx_complex* Q, std::int32_t G,
                                     double w) {
    const std::int32_t half = G / 2;
    for (std::int32_t i = 0; i < half; ++i) Q[i] += (u[i] * a[i] + v[i] * b[i]) * w;
    const double sa = a_even ? w : -w, sb = a_even ? -w : w;
    for (std::int32_t i = half; i < G; ++i) {
        const std::int32_t j = G - 1 - i;
        Q[i] += u[i] * (a[j] * sa) + v[i] * (b[j] * sb);
    }
}

inline void accumulate_derived(const fpt_block& blk, const gorx_complex* u, const gorx_complex* v,
                               gorx_complex* Q, std::int32_t G, double w) {
    const double *a, *b;
    derived_pair(blk, a, b);
    if (blk.layout == fpt_block_layout::even_derived)
        accumulate_derived_range<true>(a, b, u, v, Q, G, w);
    else
        accumulate_derived_range<false>(a, b, u, v, Q, G, w);
}

/// As accumulate_derived, with u and v in the reordered node order of fpt/pruned_transform.hpp
/// (entry j at node 2j, entry G-1-j at node 2j+1, j < G/2; G >= 8).
template <bool a_even>
inline void accumulate_reordered_range(const double* a, const double* b, const gorx_complex* u,
                                       const gorx_complex* v, gorx_complex* Q, std::int32_t G,
                                       double w) {
    const std::int32_t quarter = G / 4, half = G / 2;
    for (std::int32_t j = 0; j < quarter; ++j) {
        const std::int32_t i = 2 * j, jj = G - 1 - j;
        Q[i] += (u[j] * a[i] + v[j] * b[i]) * w;
        Q[i + 1] += (u[jj] * a[i + 1] + v[jj] * b[i + 1]) * w;
    }
    const double sa = a_even ? w : -w, sb = a_even ? -w : w;
    for (std::int32_t j = quarter; j < half; ++j) {
        const std::int32_t i = 2 * j, jj = G - 1 - j, mirror = G - 1 - i; // node i+1: mirror-1
        Q[i] += u[j] * (a[mirror] * sa) + v[j] * (b[mirror] * sb);
        Q[i + 1] += u[jj] * (a[mirror - 1] * sa) + v[jj] * (b[mirror - 1] * sb);
    }
}

inline void accumulate_derived_reordered(const fpt_block& blk, const gorx_complex* u,
                                         const gorx_complex* v, gorx_complex* Q, std::int32_t G,
                                         double w) {
    const double *a, *b;
    derived_pair(blk, a, b);
    if (blk.layout == fpt_block_layout::even_derived)
        accumulate_reordered_range<true>(a, b, u, v, Q, G, w);
    else
        accumulate_reordered_range<false>(a, b, u, v, Q, G, w);
}

/// As scale_derived, writing out_u and out_v in the reordered node order (G >= 8).
template <bool a_even>
inline void scale_reordered_range(const double* a, const double* b, const gorx_complex* rho,
                                  gorx_complex* out_u, gorx_complex* out_v, std::int32_t G) {
    const std::int32_t quarter = G / 4, half = G / 2;
    for (std::int32_t j = 0; j < quarter; ++j) {
        const std::int32_t i = 2 * j, jj = G - 1 - j;
        out_u[j] = rho[i] * a[i];
        out_v[j] = rho[i] * b[i];
        out_u[jj] = rho[i + 1] * a[i + 1];
        out_v[jj] = rho[i + 1] * b[i + 1];
    }
    const double sa = a_even ? 1.0 : -1.0, sb = -sa;
    for (std::int32_t j = quarter; j < half; ++j) {
        const std::int32_t i = 2 * j, jj = G - 1 - j, mirror = G - 1 - i;
        out_u[j] = rho[i] * (a[mirror] * sa);
        out_v[j] = rho[i] * (b[mirror] * sb);
        out_u[jj] = rho[i + 1] * (a[mirror - 1] * sa);
        out_v[jj] = rho[i + 1] * (b[mirror - 1] * sb);
    }
}

inline void scale_derived_reordered(const fpt_block& blk, const gorx_complex* rho,
                                    gorx_complex* out_u, gorx_complex* out_v, std::int32_t G) {
    const double *a, *b;
    derived_pair(blk, a, b);
    if (blk.layout == fpt_block_layout::even_derived)
        scale_reordered_range<true>(a, b, rho, out_u, out_v, G);
    else
        scale_reordered_range<false>(a, b, rho, out_u, out_v, G);
}

/// From the sum Q at the G nodes x: adds the part multiplying P_1 to `second` and, when
/// `first` is not null, the part multiplying P_0 (g times) to `first`.
inline void add_derived_parts(fpt_block_layout layout, const double* x, std::int32_t G, double g,
                              const gorx_complex* Q, gorx_complex* first, gorx_complex* second) {
    const bool even = layout == fpt_block_layout::even_derived;
    for (std::int32_t i = 0; i < G; ++i) {
        const double p = x[i] + 1.0;
        second[i] += even ? Q[i] * p : Q[i];
        if (first != nullptr) first[i] += even ? Q[i] * g : Q[i] * g / p;
    }
}

/// rho = (g u + (1 + x) v) w (even_derived) or (g u / (1 + x) + v) w (odd_derived) at the G
/// nodes x, into out; u is not read when g is zero (`with_u` false).
inline void derived_rho(fpt_block_layout layout, const double* x, std::int32_t G, double g,
                        double w, bool with_u, const gorx_complex* u, const gorx_complex* v,
                        gorx_complex* out) {
    const bool even = layout == fpt_block_layout::even_derived;
    for (std::int32_t i = 0; i < G; ++i) {
        const double p = x[i] + 1.0;
        if (!with_u)
            out[i] = (even ? v[i] * p : v[i]) * w;
        else if (even)
            out[i] = (u[i] * g + v[i] * p) * w;
        else
            out[i] = (u[i] * g / p + v[i]) * w;
    }
}

/// out_u = a rho, out_v = b rho at the G nodes, mirrored as in accumulate_derived_range.
template <bool a_even>
inline void scale_derived_range(const double* a, const double* b, const gorx_complex* rho,
                                gorx_complex* out_u, gorx_complex* out_v, std::int32_t G) {
    const std::int32_t half = G / 2;
    for (std::int32_t i = 0; i < half; ++i) {
        out_u[i] = rho[i] * a[i];
        out_v[i] = rho[i] * b[i];
    }
    const double sa = a_even ? 1.0 : -1.0, sb = -sa;
    for (std::int32_t i = half; i < G; ++i) {
        const std::int32_t j = G - 1 - i;
        out_u[i] = rho[i] * (a[j] * sa);
        out_v[i] = rho[i] * (b[j] * sb);
    }
}

inline void scale_derived(const fpt_block& blk, const gorx_complex* rho, gorx_complex* out_u,
                          gorx_complex* out_v, std::int32_t G) {
    const double *a, *b;
    derived_pair(blk, a, b);
    if (blk.layout == fpt_block_layout::even_derived)
        scale_derived_range<true>(a, b, rho, out_u, out_v, G);
    else
        scale_derived_range<false>(a, b, rho, out_u, out_v, G);
}

/// The factor g of a block counts as non-zero when g < 0 or g > 0 (a NaN counts as zero).
inline bool is_nonzero(double g) {
    return g < 0.0 || g > 0.0;
}

/// Sums of one stabilisation grid Ts inside stab_first / stab_second.
inline std::int32_t stab_offset(std::int32_t Ts) {
    return Ts - 4;
}

/// Grid of a block: G nodes, node table and plans index (table j has 2^(j+2) nodes).
struct block_grid {
    std::int32_t G;
    std::int32_t table;
};

inline block_grid grid_of(const fpt_block& b, std::int32_t tau) {
    if (b.is_stable) return {2 << tau, tau - 1};
    return {b.stab_length, b.stab_exponent - 2};
}

} // namespace fpt_detail
