// The functions M11 ... M22 of a block at k = Lanes / 2 neighbouring nodes, for the vector
// kernels of the block steps (fpt/block_products.cpp, fpt/small_blocks.cpp), once per
// instruction set. A vector holds the interleaved complex values of those nodes; each real
// function value is duplicated onto the real and imaginary part of its node (dup_pairs). In the
// upper half of a half-stored block, nodes i ... i+k-1 read the mirror nodes G-1-i down to
// G-k-i, that is the k stored values from G-k-i on in the reverse order (dup_pairs_reversed),
// with the signs of the functions' parities; derived layouts use M2j = (1 + x) M1j.
//
// No ordinary include guard: the toggle below lets the header be included once per target.
#if defined(GORX_FPT_BLOCK_ENTRIES_INL_HPP) == defined(HWY_TARGET_TOGGLE)
#ifdef GORX_FPT_BLOCK_ENTRIES_INL_HPP
#undef GORX_FPT_BLOCK_ENTRIES_INL_HPP
#else
#define GORX_FPT_BLOCK_ENTRIES_INL_HPP
#endif

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "fpt/set.hpp"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace gorx::fpt::block_entries::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using gorx::simd::HWY_NAMESPACE::doubles;
using gorx::simd::HWY_NAMESPACE::dup_pairs;
using gorx::simd::HWY_NAMESPACE::dup_pairs_reversed;

template <class D> struct entry_vectors { hn::Vec<D> m11, m12, m21, m22; };

/// M11 ... M22 at the nodes i ... i+k-1 of a block's grid of G nodes x.
template <block_layout layout, bool upper, class D>
HWY_INLINE entry_vectors<D> entries(D d, const fpt_block& b, const double* HWY_RESTRICT x,
                                    std::int32_t i, std::int32_t G) {
    using enum block_layout;
    constexpr std::int32_t k = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2);
    const std::int32_t j = upper ? G - k - i : i;
    const auto at = [d, j](const double* m) HWY_ATTR {
        if constexpr (upper)
            return dup_pairs_reversed(d, m + j);
        else
            return dup_pairs(d, m + j);
    };
    const auto odd = [d](hn::Vec<D> v) HWY_ATTR { // the value of an odd function
        if constexpr (upper)
            return hn::Neg(v);
        else
            return v;
    };
    if constexpr (layout == full) {
        return {dup_pairs(d, b.m11 + i), dup_pairs(d, b.m12 + i), dup_pairs(d, b.m21 + i),
                dup_pairs(d, b.m22 + i)};
    } else if constexpr (layout == mirrored) {
        return {at(b.m11), odd(at(b.m12)), odd(at(b.m21)), at(b.m22)};
    } else if constexpr (layout == even_derived) {
        const hn::Vec<D> m11 = at(b.m11), m12 = odd(at(b.m12));
        const hn::Vec<D> p = hn::Add(dup_pairs(d, x + i), hn::Set(d, 1.0));
        return {m11, m12, hn::Mul(p, m11), hn::Mul(p, m12)};
    } else {
        const hn::Vec<D> m21 = odd(at(b.m21)), m22 = at(b.m22);
        const hn::Vec<D> p = hn::Add(dup_pairs(d, x + i), hn::Set(d, 1.0));
        return {hn::Div(m21, p), hn::Div(m22, p), m21, m22};
    }
}

} // namespace gorx::fpt::block_entries::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // per-target include guard
