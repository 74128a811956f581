// The block steps of the short levels (fpt/small_blocks.hpp), compiled once per instruction set
// through Highway (util/simd_inl.hpp). A vector holds the interleaved complex values of k
// neighbouring nodes (synthesis, products) or of k neighbouring coefficients (analysis), at most
// L/2 of them: the vectors are capped at L doubles.
//
//   synthesis  per node i < L/2: E = X_0 + sum_{k even} X_k T_k(x_i), O = sum_{k odd} X_k T_k(x_i)
//              (the sums after X_0 scaled by `rest`), p(x_i) = E + O, p(x_{L-1-i}) = E - O;
//   analysis   per coefficient k: Y_k = scale_k sum_{i < L/2} (f(x_i) +- f(x_{L-1-i})) T_k(x_i),
//              + for even k and - for odd k; T_0 = 1 exactly, so k = 0 takes the same product.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fpt/small_blocks.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "fpt/block_entries_inl.hpp"

#include "fpt/small_blocks.hpp"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace gorx::fpt::small_block_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using namespace gorx::fpt::block_entries::HWY_NAMESPACE;
using gorx::simd::HWY_NAMESPACE::reversed_points;

/// p[0, L) from the coefficients X[0, count), X_0 times `first` and the others times `rest`.
template <std::int32_t L, std::int32_t count, class D>
HWY_INLINE void synthesis(D d, const gorx_complex* HWY_RESTRICT X, double first, double rest,
                          gorx_complex* HWY_RESTRICT p) {
    const double* Tc = small_block_columns<L>().data();
    constexpr std::int32_t k = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2), half = L / 2;
    const double* x = doubles(X);
    double* out = doubles(p);
    for (std::int32_t i = 0; i < half; i += k) {
        hn::Vec<D> even = hn::Zero(d), odd = hn::Zero(d);
        for (std::int32_t j = 1; j < count; j += 2) {
            odd = hn::Add(odd,
                          hn::Mul(hn::LoadDup128(d, x + 2 * j), dup_pairs(d, Tc + j * half + i)));
            if (j + 1 < count)
                even = hn::Add(even, hn::Mul(hn::LoadDup128(d, x + 2 * j + 2),
                                             dup_pairs(d, Tc + (j + 1) * half + i)));
        }
        const hn::Vec<D> e = hn::Add(hn::Mul(hn::LoadDup128(d, x), hn::Set(d, first)),
                                     hn::Mul(even, hn::Set(d, rest)));
        const hn::Vec<D> o = hn::Mul(odd, hn::Set(d, rest));
        hn::StoreU(hn::Add(e, o), d, out + 2 * i);
        hn::StoreU(reversed_points(d, hn::Sub(e, o)), d, out + 2 * (L - k - i));
    }
}

/// Y[0, count) (+)= scale_j sum over the L nodes of f T_j, scale_0 = first, else rest.
template <std::int32_t L, std::int32_t count, bool add, class D>
HWY_INLINE void analysis(D d, const gorx_complex* HWY_RESTRICT f, double first, double rest,
                         gorx_complex* HWY_RESTRICT Y) {
    const double* T = small_block_table<L>().data();
    constexpr std::int32_t k = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2);
    constexpr std::int32_t parts = count / k;
    const double* in = doubles(f);
    hn::Vec<D> sum[parts];
    for (std::int32_t v = 0; v < parts; ++v) sum[v] = hn::Zero(d);
    for (std::int32_t i = 0; i < L / 2; ++i) {
        const double* t = T + i * L;
        const hn::Vec<D> here = hn::LoadDup128(d, in + 2 * i);
        const hn::Vec<D> there = hn::LoadDup128(d, in + 2 * (L - 1 - i));
        const hn::Vec<D> plus = hn::Add(here, there), minus = hn::Sub(here, there);
        for (std::int32_t v = 0; v < parts; ++v) {
            // Coefficients v k ... v k + k-1: plus at the even ones, minus at the odd ones.
            hn::Vec<D> signed_sum;
            if constexpr (k == 1)
                signed_sum = v % 2 == 0 ? plus : minus;
            else
                signed_sum = hn::OddEvenBlocks(minus, plus);
            sum[v] = hn::Add(sum[v], hn::Mul(signed_sum, dup_pairs(d, t + v * k)));
        }
    }
    double scales[count];
    scales[0] = first;
    for (std::int32_t j = 1; j < count; ++j) scales[j] = rest;
    double* out = doubles(Y);
    for (std::int32_t v = 0; v < parts; ++v) {
        const hn::Vec<D> y = hn::Mul(sum[v], dup_pairs(d, scales + v * k));
        double* at = out + 2 * v * k;
        if constexpr (add)
            hn::StoreU(hn::Add(hn::LoadU(d, at), y), d, at);
        else
            hn::StoreU(y, d, at);
    }
}

/// The vectors of a block of length L: at most L doubles, that is L/2 nodes.
template <std::int32_t L> using small_tag = hn::CappedTag<double, L>;

/// product(i, M) for the node groups i, i+k, ... of the L nodes with the block's functions M
/// there.
template <std::int32_t L, block_layout layout, class Product>
HWY_INLINE void each_node_group(const fpt_block& b, const double* x, Product&& product) {
    const small_tag<L> d;
    constexpr std::int32_t k = static_cast<std::int32_t>(hn::MaxLanes(d) / 2);
    for (std::int32_t i = 0; i < L / 2; i += k) product(i, entries<layout, false>(d, b, x, i, L));
    for (std::int32_t i = L / 2; i < L; i += k) product(i, entries<layout, true>(d, b, x, i, L));
}

template <std::int32_t L, block_layout layout>
void forward_step(const fpt_block& b, const double* x, gorx_complex* c, bool with_u) {
    constexpr std::int32_t n = L / 2;
    using D = small_tag<L>;
    const D d;
    alignas(64) gorx_complex p0[L], p1[L];
    synthesis<L, n>(d, c + 2 * n, 1.0, 1.0, p0);
    synthesis<L, n>(d, c + 3 * n, 1.0, 1.0, p1);
    std::copy(c + n, c + 2 * n, c + 2 * n);
    std::fill(c + n, c + 2 * n, gorx_complex{});
    std::fill(c + 3 * n, c + 4 * n, gorx_complex{});
    alignas(64) gorx_complex f[L], h[L];
    const auto product = [&](std::int32_t i, const entry_vectors<D>& M) HWY_ATTR {
        const hn::Vec<D> u = hn::LoadU(d, doubles(p0) + 2 * i);
        const hn::Vec<D> v = hn::LoadU(d, doubles(p1) + 2 * i);
        hn::StoreU(hn::Add(hn::Mul(u, M.m11), hn::Mul(v, M.m12)), d, doubles(f) + 2 * i);
        hn::StoreU(hn::Add(hn::Mul(v, M.m22), hn::Mul(u, M.m21)), d, doubles(h) + 2 * i);
    };
    each_node_group<L, layout>(b, x, product);
    const double g = b.gamma_factor;
    if (with_u) analysis<L, L, true>(d, f, g / L, 2.0 * g / L, c);
    analysis<L, L, true>(d, h, 1.0 / L, 2.0 / L, c + L);
}

template <std::int32_t L, block_layout layout>
void transposed_step(const fpt_block& b, const double* x, gorx_complex* c, bool with_u) {
    constexpr std::int32_t n = L / 2;
    using D = small_tag<L>;
    const D d;
    alignas(64) gorx_complex u[L], v[L];
    if (with_u) synthesis<L, L>(d, c, 1.0, 2.0, u);
    synthesis<L, L>(d, c + L, 1.0, 2.0, v);
    std::copy(c + 2 * n, c + 3 * n, c + n);
    const hn::Vec<D> g = hn::Set(d, b.gamma_factor);
    alignas(64) gorx_complex f[L], h[L];
    const auto product = [&](std::int32_t i, const entry_vectors<D>& M) HWY_ATTR {
        const hn::Vec<D> vi = hn::LoadU(d, doubles(v) + 2 * i);
        if (with_u) {
            const hn::Vec<D> gu = hn::Mul(hn::LoadU(d, doubles(u) + 2 * i), g);
            hn::StoreU(hn::Add(hn::Mul(gu, M.m11), hn::Mul(vi, M.m21)), d, doubles(f) + 2 * i);
            hn::StoreU(hn::Add(hn::Mul(gu, M.m12), hn::Mul(vi, M.m22)), d, doubles(h) + 2 * i);
        } else {
            hn::StoreU(hn::Mul(vi, M.m21), d, doubles(f) + 2 * i);
            hn::StoreU(hn::Mul(vi, M.m22), d, doubles(h) + 2 * i);
        }
    };
    each_node_group<L, layout>(b, x, product);
    // w = 1 / (2L) of the products and the analysis' factor 2.
    analysis<L, n, false>(d, f, 1.0 / L, 1.0 / L, c + 2 * n);
    analysis<L, n, false>(d, h, 1.0 / L, 1.0 / L, c + 3 * n);
}

template <bool forward, std::int32_t L>
void step_of(const fpt_block& b, const double* x, gorx_complex* c, bool with_u) {
    using enum block_layout;
    if (b.layout == mirrored)
        forward ? forward_step<L, mirrored>(b, x, c, with_u)
                : transposed_step<L, mirrored>(b, x, c, with_u);
    else
        forward ? forward_step<L, full>(b, x, c, with_u)
                : transposed_step<L, full>(b, x, c, with_u);
}

template <bool forward>
void step_any(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c, bool with_u) {
    switch (L) {
    case 4:
        return step_of<forward, 4>(b, x, c, with_u);
    case 8:
        return step_of<forward, 8>(b, x, c, with_u);
    default:
        return step_of<forward, 16>(b, x, c, with_u);
    }
}

void forward_any(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c,
                 bool with_u) {
    step_any<true>(b, x, L, c, with_u);
}

void transposed_any(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c,
                    bool with_u) {
    step_any<false>(b, x, L, c, with_u);
}

} // namespace gorx::fpt::small_block_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::fpt {
namespace small_block_kernels {
HWY_EXPORT(forward_any);
HWY_EXPORT(transposed_any);
} // namespace small_block_kernels

void small_forward(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c,
                   bool with_u) {
    HWY_DYNAMIC_DISPATCH(small_block_kernels::forward_any)(b, x, L, c, with_u);
}

void small_transposed(const fpt_block& b, const double* x, std::int32_t L, gorx_complex* c,
                      bool with_u) {
    HWY_DYNAMIC_DISPATCH(small_block_kernels::transposed_any)(b, x, L, c, with_u);
}

} // namespace gorx::fpt
#endif // HWY_ONCE
