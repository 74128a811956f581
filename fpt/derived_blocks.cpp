// The node-wise shortcuts of the derived layouts (fpt/derived_blocks.hpp), compiled once per
// instruction set through Highway (util/simd_inl.hpp). A vector holds the interleaved complex
// values of k neighbouring nodes; the stored real functions are duplicated onto both parts of a
// node, read in the reverse order from the mirror nodes in the upper half (dup_pairs_reversed).
// A range is walked with full vectors first, then one node at a time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fpt/derived_blocks.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "fpt/derived_blocks.hpp"

HWY_BEFORE_NAMESPACE();
namespace gorx::fpt::derived_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using namespace gorx::simd::HWY_NAMESPACE;

template <class D> constexpr std::int32_t points = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2);

/// Q += (u a + v b) w at the lower nodes i ... half-1, k at a time while they fit.
template <class D>
HWY_INLINE void accumulate_lower(D d, const double* a, const double* b, const double* u,
                                 const double* v, double* Q, std::int32_t& i, std::int32_t half,
                                 double w) {
    for (; i + points<D> <= half; i += points<D>) {
        const hn::Vec<D> q = hn::Mul(hn::Add(hn::Mul(hn::LoadU(d, u + 2 * i), dup_pairs(d, a + i)),
                                             hn::Mul(hn::LoadU(d, v + 2 * i), dup_pairs(d, b + i))),
                                     hn::Set(d, w));
        hn::StoreU(hn::Add(hn::LoadU(d, Q + 2 * i), q), d, Q + 2 * i);
    }
}

/// Q += u (a' sa) + v (b' sb) at the upper nodes i ... G-1, a', b' at the mirror nodes.
template <class D>
HWY_INLINE void accumulate_upper(D d, const double* a, const double* b, const double* u,
                                 const double* v, double* Q, std::int32_t& i, std::int32_t G,
                                 double sa, double sb) {
    for (; i + points<D> <= G; i += points<D>) {
        const std::int32_t j = G - points<D> - i;
        const hn::Vec<D> A = hn::Mul(dup_pairs_reversed(d, a + j), hn::Set(d, sa));
        const hn::Vec<D> B = hn::Mul(dup_pairs_reversed(d, b + j), hn::Set(d, sb));
        const hn::Vec<D> q =
            hn::Add(hn::Mul(hn::LoadU(d, u + 2 * i), A), hn::Mul(hn::LoadU(d, v + 2 * i), B));
        hn::StoreU(hn::Add(hn::LoadU(d, Q + 2 * i), q), d, Q + 2 * i);
    }
}

void accumulate_any(const double* a, const double* b, const gorx_complex* u, const gorx_complex* v,
                    gorx_complex* Q, std::int32_t G, double w, bool a_even) {
    const std::int32_t half = G / 2;
    std::int32_t i = 0;
    accumulate_lower(wide{}, a, b, doubles(u), doubles(v), doubles(Q), i, half, w);
    accumulate_lower(pair{}, a, b, doubles(u), doubles(v), doubles(Q), i, half, w);
    const double sa = a_even ? w : -w, sb = a_even ? -w : w;
    accumulate_upper(wide{}, a, b, doubles(u), doubles(v), doubles(Q), i, G, sa, sb);
    accumulate_upper(pair{}, a, b, doubles(u), doubles(v), doubles(Q), i, G, sa, sb);
}

/// out_u = rho a, out_v = rho b at the nodes i ... end-1 (mirrored with the signs sa, sb in the
/// upper half).
template <bool upper, class D>
HWY_INLINE void scale_range(D d, const double* a, const double* b, const double* rho, double* out_u,
                            double* out_v, std::int32_t& i, std::int32_t end, std::int32_t G,
                            double sa, double sb) {
    for (; i + points<D> <= end; i += points<D>) {
        const hn::Vec<D> r = hn::LoadU(d, rho + 2 * i);
        if constexpr (upper) {
            const std::int32_t j = G - points<D> - i;
            hn::StoreU(hn::Mul(r, hn::Mul(dup_pairs_reversed(d, a + j), hn::Set(d, sa))), d,
                       out_u + 2 * i);
            hn::StoreU(hn::Mul(r, hn::Mul(dup_pairs_reversed(d, b + j), hn::Set(d, sb))), d,
                       out_v + 2 * i);
        } else {
            hn::StoreU(hn::Mul(r, dup_pairs(d, a + i)), d, out_u + 2 * i);
            hn::StoreU(hn::Mul(r, dup_pairs(d, b + i)), d, out_v + 2 * i);
        }
    }
}

void scale_any(const double* a, const double* b, const gorx_complex* rho, gorx_complex* out_u,
               gorx_complex* out_v, std::int32_t G, bool a_even) {
    const double sa = a_even ? 1.0 : -1.0, sb = -sa;
    const double* r = doubles(rho);
    double* ou = doubles(out_u);
    double* ov = doubles(out_v);
    std::int32_t i = 0;
    scale_range<false>(wide{}, a, b, r, ou, ov, i, G / 2, G, sa, sb);
    scale_range<false>(pair{}, a, b, r, ou, ov, i, G / 2, G, sa, sb);
    scale_range<true>(wide{}, a, b, r, ou, ov, i, G, G, sa, sb);
    scale_range<true>(pair{}, a, b, r, ou, ov, i, G, G, sa, sb);
}

/// second += Q (1 + x) or Q, first += Q g or Q g / (1 + x) (when first is not null), at the
/// nodes i ... G-1.
template <bool even, class D>
HWY_INLINE void parts_range(D d, const double* x, std::int32_t& i, std::int32_t G, double g,
                            const double* Q, double* first, double* second) {
    for (; i + points<D> <= G; i += points<D>) {
        const hn::Vec<D> p = hn::Add(dup_pairs(d, x + i), hn::Set(d, 1.0));
        const hn::Vec<D> q = hn::LoadU(d, Q + 2 * i);
        const hn::Vec<D> s = even ? hn::Mul(q, p) : q;
        hn::StoreU(hn::Add(hn::LoadU(d, second + 2 * i), s), d, second + 2 * i);
        if (first != nullptr) {
            const hn::Vec<D> qg = hn::Mul(q, hn::Set(d, g));
            const hn::Vec<D> f = even ? qg : hn::Div(qg, p);
            hn::StoreU(hn::Add(hn::LoadU(d, first + 2 * i), f), d, first + 2 * i);
        }
    }
}

template <bool even>
void parts_of(const double* x, std::int32_t G, double g, const gorx_complex* Q, gorx_complex* first,
              gorx_complex* second) {
    double* f = first != nullptr ? doubles(first) : nullptr;
    std::int32_t i = 0;
    parts_range<even>(wide{}, x, i, G, g, doubles(Q), f, doubles(second));
    parts_range<even>(pair{}, x, i, G, g, doubles(Q), f, doubles(second));
}

void parts_any(bool even, const double* x, std::int32_t G, double g, const gorx_complex* Q,
               gorx_complex* first, gorx_complex* second) {
    even ? parts_of<true>(x, G, g, Q, first, second) : parts_of<false>(x, G, g, Q, first, second);
}

/// out = (g u + (1 + x) v) w or (g u / (1 + x) + v) w, without the u term when !with_u, at the
/// nodes i ... G-1.
template <bool even, bool with_u, class D>
HWY_INLINE void rho_range(D d, const double* x, std::int32_t& i, std::int32_t G, double g, double w,
                          const double* u, const double* v, double* out) {
    const hn::Vec<D> W = hn::Set(d, w);
    for (; i + points<D> <= G; i += points<D>) {
        const hn::Vec<D> p = hn::Add(dup_pairs(d, x + i), hn::Set(d, 1.0));
        const hn::Vec<D> vi = hn::LoadU(d, v + 2 * i);
        hn::Vec<D> r;
        if constexpr (!with_u) {
            r = hn::Mul(even ? hn::Mul(vi, p) : vi, W);
        } else {
            const hn::Vec<D> gu = hn::Mul(hn::LoadU(d, u + 2 * i), hn::Set(d, g));
            r = even ? hn::Mul(hn::Add(gu, hn::Mul(vi, p)), W)
                     : hn::Mul(hn::Add(hn::Div(gu, p), vi), W);
        }
        hn::StoreU(r, d, out + 2 * i);
    }
}

template <bool even, bool with_u>
void rho_of(const double* x, std::int32_t G, double g, double w, const gorx_complex* u,
            const gorx_complex* v, gorx_complex* out) {
    const double* ud = with_u ? doubles(u) : nullptr;
    std::int32_t i = 0;
    rho_range<even, with_u>(wide{}, x, i, G, g, w, ud, doubles(v), doubles(out));
    rho_range<even, with_u>(pair{}, x, i, G, g, w, ud, doubles(v), doubles(out));
}

void rho_any(bool even, const double* x, std::int32_t G, double g, double w, bool with_u,
             const gorx_complex* u, const gorx_complex* v, gorx_complex* out) {
    if (with_u)
        even ? rho_of<true, true>(x, G, g, w, u, v, out)
             : rho_of<false, true>(x, G, g, w, u, v, out);
    else
        even ? rho_of<true, false>(x, G, g, w, u, v, out)
             : rho_of<false, false>(x, G, g, w, u, v, out);
}

/// The stored values of a at the nodes 2j, 2j+2, ... (even) and 2j+1, 2j+3, ... (odd) for K
/// entries from j on: in the lower quarter read directly, in the upper one from the mirror
/// nodes G-1-2j, G-3-2j, ... and G-2-2j, ..., times the parity's sign s.
template <bool upper, class D>
HWY_INLINE void node_pairs(D d, const double* a, std::int32_t j, std::int32_t G, double s,
                           hn::Vec<D>& even, hn::Vec<D>& odd) {
    if constexpr (upper) {
        const hn::Vec<D> P = hn::LoadU(d, a + G - 2 * j - 2 * points<D>);
        even = hn::Mul(reversed_points(d, hn::DupOdd(P)), hn::Set(d, s));
        odd = hn::Mul(reversed_points(d, hn::DupEven(P)), hn::Set(d, s));
    } else {
        const hn::Vec<D> P = hn::LoadU(d, a + 2 * j);
        even = hn::DupEven(P);
        odd = hn::DupOdd(P);
    }
}

/// accumulate_derived with u, v in the reordered node order: entry j feeds node 2j and entry
/// G-1-j node 2j+1 (j < G/2), the second walking down. Vectors of four doubles, whose two
/// points interleave cheaply.
template <bool upper>
HWY_INLINE void accumulate_reordered_range(const double* a, const double* b, const double* u,
                                           const double* v, double* Q, std::int32_t begin,
                                           std::int32_t end, std::int32_t G, double sa, double sb,
                                           double w) {
    const quad d;
    constexpr std::int32_t K = points<quad>;
    for (std::int32_t j = begin; j < end; j += K) {
        hn::Vec<quad> ae, ao, be, bo;
        node_pairs<upper>(d, a, j, G, sa, ae, ao);
        node_pairs<upper>(d, b, j, G, sb, be, bo);
        const hn::Vec<quad> ue = hn::LoadU(d, u + 2 * j), ve = hn::LoadU(d, v + 2 * j);
        const hn::Vec<quad> uo = reversed_points(d, hn::LoadU(d, u + 2 * (G - j - K)));
        const hn::Vec<quad> vo = reversed_points(d, hn::LoadU(d, v + 2 * (G - j - K)));
        hn::Vec<quad> E = hn::Add(hn::Mul(ue, ae), hn::Mul(ve, be));
        hn::Vec<quad> O = hn::Add(hn::Mul(uo, ao), hn::Mul(vo, bo));
        if constexpr (!upper) { // the upper quarter has w in its signs
            E = hn::Mul(E, hn::Set(d, w));
            O = hn::Mul(O, hn::Set(d, w));
        }
        hn::Vec<quad> lo, hi;
        interleave_points(d, E, O, lo, hi);
        double* q = Q + 4 * j;
        hn::StoreU(hn::Add(hn::LoadU(d, q), lo), d, q);
        hn::StoreU(hn::Add(hn::LoadU(d, q + 2 * K), hi), d, q + 2 * K);
    }
}

void accumulate_reordered_any(const double* a, const double* b, const gorx_complex* u,
                              const gorx_complex* v, gorx_complex* Q, std::int32_t G, double w,
                              bool a_even) {
    const double sa = a_even ? w : -w, sb = a_even ? -w : w;
    accumulate_reordered_range<false>(a, b, doubles(u), doubles(v), doubles(Q), 0, G / 4, G, 1.0,
                                      1.0, w);
    accumulate_reordered_range<true>(a, b, doubles(u), doubles(v), doubles(Q), G / 4, G / 2, G, sa,
                                     sb, w);
}

/// scale_derived writing out_u, out_v in the reordered node order.
template <bool upper>
HWY_INLINE void scale_reordered_range(const double* a, const double* b, const double* rho,
                                      double* out_u, double* out_v, std::int32_t begin,
                                      std::int32_t end, std::int32_t G, double sa, double sb) {
    const quad d;
    constexpr std::int32_t K = points<quad>;
    for (std::int32_t j = begin; j < end; j += K) {
        hn::Vec<quad> ae, ao, be, bo, E, O;
        node_pairs<upper>(d, a, j, G, sa, ae, ao);
        node_pairs<upper>(d, b, j, G, sb, be, bo);
        split_points(d, hn::LoadU(d, rho + 4 * j), hn::LoadU(d, rho + 4 * j + 2 * K), E, O);
        hn::StoreU(hn::Mul(E, ae), d, out_u + 2 * j);
        hn::StoreU(hn::Mul(E, be), d, out_v + 2 * j);
        hn::StoreU(reversed_points(d, hn::Mul(O, ao)), d, out_u + 2 * (G - j - K));
        hn::StoreU(reversed_points(d, hn::Mul(O, bo)), d, out_v + 2 * (G - j - K));
    }
}

void scale_reordered_any(const double* a, const double* b, const gorx_complex* rho,
                         gorx_complex* out_u, gorx_complex* out_v, std::int32_t G, bool a_even) {
    const double sa = a_even ? 1.0 : -1.0, sb = -sa;
    const double* r = doubles(rho);
    scale_reordered_range<false>(a, b, r, doubles(out_u), doubles(out_v), 0, G / 4, G, 1.0, 1.0);
    scale_reordered_range<true>(a, b, r, doubles(out_u), doubles(out_v), G / 4, G / 2, G, sa, sb);
}

} // namespace gorx::fpt::derived_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::fpt {
namespace derived_kernels {
HWY_EXPORT(accumulate_any);
HWY_EXPORT(scale_any);
HWY_EXPORT(parts_any);
HWY_EXPORT(rho_any);
HWY_EXPORT(accumulate_reordered_any);
HWY_EXPORT(scale_reordered_any);
} // namespace derived_kernels

namespace {

// The stored pair (a, b) of a derived block and whether a is the even one.
struct stored_pair {
    const double* a;
    const double* b;
    bool a_even;
};

stored_pair stored_pair_of(const fpt_block& blk) {
    stored_pair p{};
    derived_pair(blk, p.a, p.b);
    p.a_even = blk.layout == block_layout::even_derived;
    return p;
}

} // namespace

void accumulate_derived(const fpt_block& blk, const gorx_complex* u, const gorx_complex* v,
                        gorx_complex* Q, std::int32_t G, double w) {
    const auto [a, b, a_even] = stored_pair_of(blk);
    HWY_DYNAMIC_DISPATCH(derived_kernels::accumulate_any)(a, b, u, v, Q, G, w, a_even);
}

void accumulate_derived_reordered(const fpt_block& blk, const gorx_complex* u,
                                  const gorx_complex* v, gorx_complex* Q, std::int32_t G,
                                  double w) {
    const auto [a, b, a_even] = stored_pair_of(blk);
    HWY_DYNAMIC_DISPATCH(derived_kernels::accumulate_reordered_any)(a, b, u, v, Q, G, w, a_even);
}

void scale_derived(const fpt_block& blk, const gorx_complex* rho, gorx_complex* out_u,
                   gorx_complex* out_v, std::int32_t G) {
    const auto [a, b, a_even] = stored_pair_of(blk);
    HWY_DYNAMIC_DISPATCH(derived_kernels::scale_any)(a, b, rho, out_u, out_v, G, a_even);
}

void scale_derived_reordered(const fpt_block& blk, const gorx_complex* rho, gorx_complex* out_u,
                             gorx_complex* out_v, std::int32_t G) {
    const auto [a, b, a_even] = stored_pair_of(blk);
    HWY_DYNAMIC_DISPATCH(derived_kernels::scale_reordered_any)(a, b, rho, out_u, out_v, G, a_even);
}

void add_derived_parts(block_layout layout, const double* x, std::int32_t G, double g,
                       const gorx_complex* Q, gorx_complex* first, gorx_complex* second) {
    HWY_DYNAMIC_DISPATCH(derived_kernels::parts_any)
    (layout == block_layout::even_derived, x, G, g, Q, first, second);
}

void derived_rho(block_layout layout, const double* x, std::int32_t G, double g, double w,
                 bool with_u, const gorx_complex* u, const gorx_complex* v, gorx_complex* out) {
    HWY_DYNAMIC_DISPATCH(derived_kernels::rho_any)
    (layout == block_layout::even_derived, x, G, g, w, with_u, u, v, out);
}

} // namespace gorx::fpt
#endif // HWY_ONCE
