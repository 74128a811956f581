// Stabilised blocks of derived layouts (orders m >= 2 with FPT_SYMMETRIC_BLOCKS): the shortcuts
// of the forward and transposed block steps that their shared factors allow. The node-wise
// forms are vector kernels (fpt/derived_blocks.cpp).
#pragma once

#include "fpt/set.hpp"

#include <cstdint>

namespace gorx::fpt {

/// Stabilised blocks of orders m >= 2 keep one pair of their functions, (a, b) = (m11, m12)
/// (even_derived: a even, b odd) or (m21, m22) (odd_derived: a odd, b even), and the other pair
/// is the first times a fixed function of x (M2j = (1 + x) M1j, or M1j = M2j / (1 + x)). The
/// factor g is gamma[2] in every stabilised block of an order. So in the forward form both parts
/// of a block are multiples of q = (a u + b v) w, and the stabilised blocks of one grid need only
/// the sum Q of their q (the parts are formed from Q once per grid, by add_derived_parts); in the
/// transposed form both outputs are multiples of one grid-wide rho (derived_rho): out_u = a rho,
/// out_v = b rho.
inline bool is_derived(block_layout layout) {
    return layout == block_layout::even_derived || layout == block_layout::odd_derived;
}

/// The stored pair (a, b) of a derived block at the first G/2 nodes.
inline void derived_pair(const fpt_block& b, const double*& first, const double*& second) {
    const bool even = b.layout == block_layout::even_derived;
    first = even ? b.m11 : b.m21;
    second = even ? b.m12 : b.m22;
}

/// Q[i] += (a u + b v)[i] w at the G nodes, (a, b) the block's stored pair; in the upper half a
/// and b come from the mirror node with the signs of their parities.
void accumulate_derived(const fpt_block& blk, const gorx_complex* u, const gorx_complex* v,
                        gorx_complex* Q, std::int32_t G, double w);

/// As accumulate_derived, with u and v in the reordered node order of fpt/pruned_transform.hpp
/// (entry j at node 2j, entry G-1-j at node 2j+1, j < G/2; G >= 8).
void accumulate_derived_reordered(const fpt_block& blk, const gorx_complex* u,
                                  const gorx_complex* v, gorx_complex* Q, std::int32_t G, double w);

/// As scale_derived, writing out_u and out_v in the reordered node order (G >= 8).
void scale_derived_reordered(const fpt_block& blk, const gorx_complex* rho, gorx_complex* out_u,
                             gorx_complex* out_v, std::int32_t G);

/// From the sum Q at the G nodes x: adds the part multiplying P_1 to `second` and, when
/// `first` is not null, the part multiplying P_0 (g times) to `first`.
void add_derived_parts(block_layout layout, const double* x, std::int32_t G, double g,
                       const gorx_complex* Q, gorx_complex* first, gorx_complex* second);

/// rho = (g u + (1 + x) v) w (even_derived) or (g u / (1 + x) + v) w (odd_derived) at the G
/// nodes x, into out; u is not read when g is zero (`with_u` false).
void derived_rho(block_layout layout, const double* x, std::int32_t G, double g, double w,
                 bool with_u, const gorx_complex* u, const gorx_complex* v, gorx_complex* out);

/// out_u = a rho, out_v = b rho at the G nodes, mirrored as in accumulate_derived.
void scale_derived(const fpt_block& blk, const gorx_complex* rho, gorx_complex* out_u,
                   gorx_complex* out_v, std::int32_t G);

} // namespace gorx::fpt
