// Pieces of the cascade shared by fpt_trafo and its transpose: the blocks a call visits and the
// pointwise 2 x 2 product between the cosine transforms.
#pragma once

#include "fpt/block_products.hpp"
#include "fpt/set.hpp"

#include <gorx/util.hpp>

#include <algorithm>
#include <cmath>

namespace gorx::fpt {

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
/// does not read in_u. Both new values of a node are formed from its old ones. The vector forms
/// are in fpt/block_products.cpp.
template <bool transposed, bool accumulate>
inline void multiply_block(const fpt_block& b, const double* x, std::int32_t G,
                           const block_operands& o, double g, double w, bool with_u) {
    static_assert(!(transposed && accumulate));
    if constexpr (transposed)
        multiply_transposed(b, x, G, o, g, w, with_u);
    else
        multiply_forward(b, x, G, o, g, w, with_u, accumulate);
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

} // namespace gorx::fpt
