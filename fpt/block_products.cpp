// The pointwise products of the blocks (fpt/block_products.hpp), compiled once per instruction
// set through Highway (util/simd_inl.hpp).
//
// A vector holds the interleaved complex values of k = Lanes / 2 neighbouring nodes and the
// functions of the block there (fpt/block_entries_inl.hpp). A range is walked with full vectors
// first, then one node at a time.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this file again under this name, once per instruction set, so the path
// must match the file's location on the include path. The code up to HWY_AFTER_NAMESPACE is
// compiled on each pass, in that target's namespace; the HWY_ONCE part is compiled a single time.
#define HWY_TARGET_INCLUDE "fpt/block_products.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "fpt/block_entries_inl.hpp"

#include "fpt/block_products.hpp"
#include "fpt/cascade.hpp"

HWY_BEFORE_NAMESPACE();
namespace gorx::fpt::block_product_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using namespace gorx::fpt::block_entries::HWY_NAMESPACE;
using gorx::simd::HWY_NAMESPACE::pair;
using gorx::simd::HWY_NAMESPACE::wide;

/// The nodes i ... end-1 of one half, k at a time while k fit; i is left at the first node not
/// done.
template <bool transposed, bool accumulate, bool with_u, block_layout layout, bool upper, class D>
HWY_INLINE void product_range(D d, const fpt_block& b, const double* HWY_RESTRICT x,
                              std::int32_t& i, std::int32_t end, std::int32_t G,
                              const block_operands& o, double g, double w) {
    // Nodes per vector: a complex value takes two lanes, so 8 lanes give k = 4. From i = 0 with
    // end = 10 the loop then handles 0 ... 3 and 4 ... 7 and leaves i = 8 for a narrower tag.
    constexpr std::int32_t k = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2);
    const hn::Vec<D> W = hn::Set(d, w);
    for (; i + k <= end; i += k) {
        const entry_vectors<D> M = entries<layout, upper>(d, b, x, i, G);
        const hn::Vec<D> vi = hn::LoadU(d, doubles(o.in_v) + 2 * i);
        // Both inputs are loaded before either output is stored, so the outputs may be the input
        // arrays.
        if constexpr (transposed) {
            if constexpr (with_u) {
                // In K^T the factor g sits only in the column that multiplies u, hence it scales u
                // alone. With g = 2, w = 0.5, u = 3, v = 4, M11 = 1 and M21 = 5 the new u is 0.5
                // (6 + 20) = 13.
                const hn::Vec<D> gu = hn::Mul(hn::LoadU(d, doubles(o.in_u) + 2 * i), hn::Set(d, g));
                const hn::Vec<D> u_new =
                    hn::Mul(hn::Add(hn::Mul(gu, M.m11), hn::Mul(vi, M.m21)), W);
                const hn::Vec<D> v_new =
                    hn::Mul(hn::Add(hn::Mul(gu, M.m12), hn::Mul(vi, M.m22)), W);
                hn::StoreU(u_new, d, doubles(o.out_u) + 2 * i);
                hn::StoreU(v_new, d, doubles(o.out_v) + 2 * i);
            } else {
                // With g zero the u terms vanish, but out_u is still written, from v alone.
                hn::StoreU(hn::Mul(hn::Mul(vi, M.m21), W), d, doubles(o.out_u) + 2 * i);
                hn::StoreU(hn::Mul(hn::Mul(vi, M.m22), W), d, doubles(o.out_v) + 2 * i);
            }
        } else {
            // in_u is needed here even without with_u, because the second row of K carries no g.
            const hn::Vec<D> ui = hn::LoadU(d, doubles(o.in_u) + 2 * i);
            const hn::Vec<D> v_new = hn::Mul(hn::Add(hn::Mul(vi, M.m22), hn::Mul(ui, M.m21)), W);
            double* out_v = doubles(o.out_v) + 2 * i;
            if constexpr (accumulate)
                hn::StoreU(hn::Add(hn::LoadU(d, out_v), v_new), d, out_v);
            else
                hn::StoreU(v_new, d, out_v);
            // Without with_u, out_u keeps its old contents; it is not cleared, even when not
            // accumulating.
            if constexpr (with_u) {
                const hn::Vec<D> u_new =
                    hn::Mul(hn::Add(hn::Mul(ui, M.m11), hn::Mul(vi, M.m12)), hn::Set(d, w * g));
                double* out_u = doubles(o.out_u) + 2 * i;
                if constexpr (accumulate)
                    hn::StoreU(hn::Add(hn::LoadU(d, out_u), u_new), d, out_u);
                else
                    hn::StoreU(u_new, d, out_u);
            }
        }
    }
}

template <bool transposed, bool accumulate, bool with_u, block_layout layout>
void product(const fpt_block& b, const double* x, std::int32_t G, const block_operands& o, double g,
             double w) {
    static_assert(!(transposed && accumulate));
    const std::int32_t half = layout == block_layout::full ? G : G / 2;
    // The four calls share i, and their order matters: the one-node pass brings i exactly to half,
    // so no vector straddles the middle, where the entries switch to mirrored reads. With G = 4
    // and k = 4 the wide passes do nothing and the pair passes take nodes 0, 1 and then 2, 3. For
    // the full layout half is G, so the upper passes find no nodes left.
    std::int32_t i = 0;
    product_range<transposed, accumulate, with_u, layout, false>(wide{}, b, x, i, half, G, o, g, w);
    product_range<transposed, accumulate, with_u, layout, false>(pair{}, b, x, i, half, G, o, g, w);
    product_range<transposed, accumulate, with_u, layout, true>(wide{}, b, x, i, G, G, o, g, w);
    product_range<transposed, accumulate, with_u, layout, true>(pair{}, b, x, i, G, G, o, g, w);
}

template <bool transposed, bool accumulate, bool with_u>
void product_of(const fpt_block& b, const double* x, std::int32_t G, const block_operands& o,
                double g, double w) {
    using enum block_layout;
    // The layout is resolved once per call, outside the node loop. A new layout needs a case here,
    // otherwise its blocks would be skipped without any output.
    switch (b.layout) {
    case full:
        return product<transposed, accumulate, with_u, full>(b, x, G, o, g, w);
    case mirrored:
        return product<transposed, accumulate, with_u, mirrored>(b, x, G, o, g, w);
    case even_derived:
        return product<transposed, accumulate, with_u, even_derived>(b, x, G, o, g, w);
    case odd_derived:
        return product<transposed, accumulate, with_u, odd_derived>(b, x, G, o, g, w);
    }
}

// Turns the run-time flags into template arguments behind a single signature, so that one table
// entry per instruction set is enough.
void forward_any(const fpt_block& b, const double* x, std::int32_t G, const block_operands& o,
                 double g, double w, bool with_u, bool accumulate) {
    if (accumulate)
        with_u ? product_of<false, true, true>(b, x, G, o, g, w)
               : product_of<false, true, false>(b, x, G, o, g, w);
    else
        with_u ? product_of<false, false, true>(b, x, G, o, g, w)
               : product_of<false, false, false>(b, x, G, o, g, w);
}

// Accumulation is fixed to false, as the assertion in product() requires.
void transposed_any(const fpt_block& b, const double* x, std::int32_t G, const block_operands& o,
                    double g, double w, bool with_u) {
    with_u ? product_of<true, false, true>(b, x, G, o, g, w)
           : product_of<true, false, false>(b, x, G, o, g, w);
}

} // namespace gorx::fpt::block_product_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::fpt {
namespace block_product_kernels {
// Builds the table of per-target function pointers; it must stand in the namespace that encloses
// the target namespaces.
HWY_EXPORT(forward_any);
HWY_EXPORT(transposed_any);
} // namespace block_product_kernels

void multiply_forward(const fpt_block& b, const double* x, std::int32_t G, const block_operands& o,
                      double g, double w, bool with_u, bool accumulate) {
    // Selects at run time the best compiled version that the processor supports.
    HWY_DYNAMIC_DISPATCH(block_product_kernels::forward_any)(b, x, G, o, g, w, with_u, accumulate);
}

void multiply_transposed(const fpt_block& b, const double* x, std::int32_t G,
                         const block_operands& o, double g, double w, bool with_u) {
    HWY_DYNAMIC_DISPATCH(block_product_kernels::transposed_any)(b, x, G, o, g, w, with_u);
}

} // namespace gorx::fpt
#endif // HWY_ONCE
