// The vector layer of the hot kernels, on Highway: every kernel source includes
// hwy/foreach_target.h, which compiles the source (and this header with it) once per instruction
// set that the build can target (SSE4, AVX2, AVX-512 on x86-64, and a portable baseline); the
// first call of a kernel picks the best set the processor runs (util/simd.hpp), so one binary
// serves every machine and uses AVX-512 where it is there.
//
// The kernels work on rows of interleaved complex values, 2 (2m+2) doubles per window row, and
// on the four-double layouts of the node sums' tables. Here are the pieces they share:
//   row_vectors<R>  a row of R doubles (R a multiple of 4) in registers, as vectors of the
//                   target's full width and, where that width does not divide R (eight doubles
//                   per vector against R = 4 mod 8), one vector of four at the end;
//   four            exactly four doubles, one vector where the target holds four, else two;
//   dup_pairs       one real weight per complex point, (w0, w0, w1, w1, ...), and the same
//                   in the reverse order (dup_pairs_reversed);
//   fold_pair       the complex sum of the points of a vector;
//   times_and_conj_times, reversed_points, interleave_points, split_points
//                   complex products of interleaved vectors, points in the reverse order,
//                   points of two vectors interleaved.
//
// No ordinary include guard: the toggle below lets the header be included once per target.
#if defined(GORX_UTIL_SIMD_INL_HPP) == defined(HWY_TARGET_TOGGLE)
#ifdef GORX_UTIL_SIMD_INL_HPP
#undef GORX_UTIL_SIMD_INL_HPP
#else
#define GORX_UTIL_SIMD_INL_HPP
#endif

#include <hwy/highway.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace gorx::simd::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_HAVE_SCALABLE
// Vectors whose length is known at run time only: the kernels keep 128 bits there.
using wide = hn::FixedTag<double, 2>;
using quad = hn::FixedTag<double, 2>;
#else
/// The target's widest vector of doubles (two, four or eight).
using wide = hn::ScalableTag<double>;
/// Four doubles where the target has vectors of four, else two.
using quad = hn::CappedTag<double, 4>;
#endif
/// One complex value as two doubles.
using pair = hn::FixedTag<double, 2>;

inline constexpr std::size_t wide_lanes = hn::MaxLanes(wide{});

/// The interleaved doubles (real, imaginary, real, ...) of an array of complex values.
HWY_INLINE const double* doubles(const std::complex<double>* z) {
    return reinterpret_cast<const double*>(z);
}
HWY_INLINE double* doubles(std::complex<double>* z) {
    return reinterpret_cast<double*>(z);
}

/// (w[0], w[0], w[1], w[1], ...): one real weight per complex point of a vector of interleaved
/// doubles, from Lanes(d) / 2 weights.
template <class D> HWY_INLINE hn::Vec<D> dup_pairs(D d, const double* HWY_RESTRICT w) {
    if constexpr (hn::MaxLanes(d) <= 2) {
        return hn::Set(d, w[0]);
    } else {
        static_assert(hn::MaxLanes(d) <= 8);
        alignas(64) static constexpr std::int64_t index[8] = {0, 0, 1, 1, 2, 2, 3, 3};
        const hn::Half<D> half;
        return hn::TableLookupLanes(hn::ZeroExtendVector(d, hn::LoadU(half, w)),
                                    hn::SetTableIndices(d, index));
    }
}

/// (w[k-1], w[k-1], ..., w[1], w[1], w[0], w[0]), k = Lanes(d) / 2: dup_pairs in the reverse
/// order, for loops that walk one array up while they walk the other down.
template <class D> HWY_INLINE hn::Vec<D> dup_pairs_reversed(D d, const double* HWY_RESTRICT w) {
    if constexpr (hn::MaxLanes(d) <= 2) {
        return hn::Set(d, w[0]);
    } else {
        static_assert(hn::MaxLanes(d) <= 8);
        constexpr std::size_t k = hn::MaxLanes(d) / 2;
        alignas(64) static constexpr std::int64_t index[8] = {k - 1,
                                                              k - 1,
                                                              k - 2,
                                                              k - 2,
                                                              k > 2 ? k - 3 : 0,
                                                              k > 2 ? k - 3 : 0,
                                                              k > 3 ? k - 4 : 0,
                                                              k > 3 ? k - 4 : 0};
        const hn::Half<D> half;
        return hn::TableLookupLanes(hn::ZeroExtendVector(d, hn::LoadU(half, w)),
                                    hn::SetTableIndices(d, index));
    }
}

/// The point-wise complex products f z and conj(f) z of interleaved complex vectors, from the
/// same four real products per point: with f = a + ib, z = c + id,
///   f z = (ac - bd, ad + bc),  conj(f) z = (ac + bd, ad - bc).
template <class D>
HWY_INLINE void times_and_conj_times(D d, hn::Vec<D> f, hn::Vec<D> z, hn::Vec<D>& product,
                                     hn::Vec<D>& conj_product) {
    const hn::Vec<D> real_part = hn::Mul(hn::DupEven(f), z);                 // (ac, ad)
    const hn::Vec<D> imag_part = hn::Mul(hn::DupOdd(f), hn::Reverse2(d, z)); // (bd, bc)
    const hn::Vec<D> negated = hn::Neg(imag_part);
    product = hn::Add(real_part, hn::OddEven(imag_part, negated));
    conj_product = hn::Add(real_part, hn::OddEven(negated, imag_part));
}

/// f z alone (times_and_conj_times).
template <class D> HWY_INLINE hn::Vec<D> times(D d, hn::Vec<D> f, hn::Vec<D> z) {
    const hn::Vec<D> real_part = hn::Mul(hn::DupEven(f), z);
    const hn::Vec<D> imag_part = hn::Mul(hn::DupOdd(f), hn::Reverse2(d, z));
    return hn::Add(real_part, hn::OddEven(imag_part, hn::Neg(imag_part)));
}
/// conj(f) z alone.
template <class D> HWY_INLINE hn::Vec<D> conj_times(D d, hn::Vec<D> f, hn::Vec<D> z) {
    const hn::Vec<D> real_part = hn::Mul(hn::DupEven(f), z);
    const hn::Vec<D> imag_part = hn::Mul(hn::DupOdd(f), hn::Reverse2(d, z));
    return hn::Add(real_part, hn::OddEven(hn::Neg(imag_part), imag_part));
}
/// i z = (-Im z, Re z) point-wise.
template <class D> HWY_INLINE hn::Vec<D> times_i(D d, hn::Vec<D> z) {
    const hn::Vec<D> swapped = hn::Reverse2(d, z);
    return hn::OddEven(swapped, hn::Neg(swapped));
}

/// The complex points of v in the reverse order.
template <class D> HWY_INLINE hn::Vec<D> reversed_points(D d, hn::Vec<D> v) {
    if constexpr (hn::MaxLanes(d) <= 2)
        return v;
    else
        return hn::Reverse(d, hn::Reverse2(d, v));
}

/// (E_0, O_0, E_1, O_1, ...) as two vectors lo, hi from the points of E and O, and back
/// (split_points): points, not lanes, interleaved.
template <class D>
HWY_INLINE void interleave_points(D d, hn::Vec<D> E, hn::Vec<D> O, hn::Vec<D>& lo, hn::Vec<D>& hi) {
    static_assert(hn::MaxLanes(d) <= 4, "two points per vector at most");
    if constexpr (hn::MaxLanes(d) <= 2) {
        lo = E;
        hi = O;
    } else {
        lo = hn::ConcatLowerLower(d, O, E);
        hi = hn::ConcatUpperUpper(d, O, E);
    }
}
template <class D>
HWY_INLINE void split_points(D d, hn::Vec<D> lo, hn::Vec<D> hi, hn::Vec<D>& E, hn::Vec<D>& O) {
    static_assert(hn::MaxLanes(d) <= 4, "two points per vector at most");
    if constexpr (hn::MaxLanes(d) <= 2) {
        E = lo;
        O = hi;
    } else {
        E = hn::ConcatLowerLower(d, hi, lo);
        O = hn::ConcatUpperUpper(d, hi, lo);
    }
}

/// The sum of the complex points of v (interleaved doubles) as one complex value.
template <class D> HWY_INLINE hn::Vec<pair> fold_pair(D d, hn::Vec<D> v) {
    if constexpr (hn::MaxLanes(d) <= 2) {
        return v;
    } else {
        const hn::Half<D> half;
        return fold_pair(half, hn::Add(hn::LowerHalf(half, v), hn::UpperHalf(half, v)));
    }
}

/// A row of R doubles (R a multiple of 4) in registers: `full` vectors of the target's width and,
/// when that width does not divide R, a vector of four doubles after them. The operations go
/// over the parts in order; with R a compile-time constant they unroll and stay in registers.
template <std::size_t R> struct row_vectors {
    static_assert(R % 4 == 0, "rows of whole groups of four doubles");
    static constexpr std::size_t full = R / wide_lanes;
    static constexpr bool has_tail = R % wide_lanes != 0;
    static_assert(!has_tail || R % wide_lanes == hn::MaxLanes(quad{}));

    hn::Vec<wide> body[full > 0 ? full : 1];
    hn::Vec<quad> tail;

    /// Calls op(d, offset, k) for every part: d its tag, offset its first double in the row, k
    /// its index among the parts of its width.
    template <class Op> static HWY_INLINE void each(Op&& op) {
#pragma GCC unroll 16
        for (std::size_t k = 0; k < full; ++k) op(wide{}, k * wide_lanes, k);
        if constexpr (has_tail) op(quad{}, full * wide_lanes, std::size_t{0});
    }

    template <class D> HWY_INLINE hn::Vec<D>& at(D, std::size_t k) {
        if constexpr (std::is_same_v<D, wide>)
            return body[k];
        else
            return tail;
    }
    template <class D> HWY_INLINE const hn::Vec<D>& at(D, std::size_t k) const {
        if constexpr (std::is_same_v<D, wide>)
            return body[k];
        else
            return tail;
    }

    HWY_INLINE void load(const double* HWY_RESTRICT x) {
        each([&](auto d, std::size_t o, std::size_t k)
                 HWY_ATTR { at(d, k) = hn::LoadU(d, x + o); });
    }
    HWY_INLINE void store(double* HWY_RESTRICT y) const {
        each([&](auto d, std::size_t o, std::size_t k)
                 HWY_ATTR { hn::StoreU(at(d, k), d, y + o); });
    }
    HWY_INLINE void zero() {
        each([&](auto d, std::size_t, std::size_t k) HWY_ATTR { at(d, k) = hn::Zero(d); });
    }
    /// this += omega x[0 ... R).
    HWY_INLINE void add_scaled(double omega, const double* HWY_RESTRICT x) {
        each([&](auto d, std::size_t o, std::size_t k) HWY_ATTR {
            at(d, k) = hn::MulAdd(hn::Set(d, omega), hn::LoadU(d, x + o), at(d, k));
        });
    }
    /// this = this u + x[0 ... R): a step of Horner's rule.
    HWY_INLINE void horner_step(double u, const double* HWY_RESTRICT x) {
        each([&](auto d, std::size_t o, std::size_t k)
                 HWY_ATTR { at(d, k) = hn::MulAdd(at(d, k), hn::Set(d, u), hn::LoadU(d, x + o)); });
    }
    /// this += omega c.
    HWY_INLINE void add_scaled(double omega, const row_vectors& c) {
        each([&](auto d, std::size_t, std::size_t k)
                 HWY_ATTR { at(d, k) = hn::MulAdd(hn::Set(d, omega), c.at(d, k), at(d, k)); });
    }
    /// Point l of the row = w[l] z, for the complex value z (two doubles): the weights of the
    /// R/2 points times one value.
    HWY_INLINE void set_weighted(const double* HWY_RESTRICT w, const double* HWY_RESTRICT z) {
        each([&](auto d, std::size_t o, std::size_t k)
                 HWY_ATTR { at(d, k) = hn::Mul(dup_pairs(d, w + o / 2), hn::LoadDup128(d, z)); });
    }
    /// y[0 ... R) += omega this.
    HWY_INLINE void add_to(double* HWY_RESTRICT y, double omega) const {
        each([&](auto d, std::size_t o, std::size_t k) HWY_ATTR {
            hn::StoreU(hn::MulAdd(hn::Set(d, omega), at(d, k), hn::LoadU(d, y + o)), d, y + o);
        });
    }
    /// y[0 ... R) += this.
    HWY_INLINE void add_to(double* HWY_RESTRICT y) const {
        each([&](auto d, std::size_t o, std::size_t k)
                 HWY_ATTR { hn::StoreU(hn::Add(at(d, k), hn::LoadU(d, y + o)), d, y + o); });
    }
    /// sum_l w[l] (point l of the row), as one complex value; two chains of sums over the full
    /// vectors (the even and the odd ones) so that no addition waits for every one before it.
    HWY_INLINE hn::Vec<pair> weighted_sum(const double* HWY_RESTRICT w) const {
        const wide dw;
        hn::Vec<wide> even = hn::Zero(dw), odd = hn::Zero(dw);
#pragma GCC unroll 16
        for (std::size_t k = 0; k < full; ++k) {
            const hn::Vec<wide> product = hn::Mul(dup_pairs(dw, w + k * wide_lanes / 2), body[k]);
            if (k % 2 == 0)
                even = hn::Add(even, product);
            else
                odd = hn::Add(odd, product);
        }
        hn::Vec<pair> sum = fold_pair(dw, hn::Add(even, odd));
        if constexpr (has_tail)
            sum = hn::Add(
                sum,
                fold_pair(quad{}, hn::Mul(dup_pairs(quad{}, w + full * wide_lanes / 2), tail)));
        return sum;
    }
};

/// Exactly four doubles: one vector on targets with vectors of four or more, two of two
/// elsewhere (P parts). The node sums' tables hold four doubles per entry (two nodes' complex
/// values, or one real value of four nodes), so their kernels are written against this type.
template <std::size_t P> struct four_parts {
    static constexpr std::size_t parts = P;
    static constexpr std::size_t lanes = 4 / P;
    static_assert(lanes == hn::MaxLanes(quad{}));
    hn::Vec<quad> v[P];
};
using four = four_parts<4 / hn::MaxLanes(quad{})>;

HWY_INLINE four load4(const double* HWY_RESTRICT p) {
    four r;
    for (std::size_t k = 0; k < four::parts; ++k) r.v[k] = hn::LoadU(quad{}, p + k * four::lanes);
    return r;
}
HWY_INLINE void store4(double* HWY_RESTRICT p, four a) {
    for (std::size_t k = 0; k < four::parts; ++k) hn::StoreU(a.v[k], quad{}, p + k * four::lanes);
}
HWY_INLINE four splat4(double x) {
    four r;
    for (std::size_t k = 0; k < four::parts; ++k) r.v[k] = hn::Set(quad{}, x);
    return r;
}
template <std::size_t P, class Op>
HWY_INLINE four_parts<P> lanewise(four_parts<P> a, four_parts<P> b, Op op) {
    four_parts<P> r;
    for (std::size_t k = 0; k < P; ++k) r.v[k] = op(a.v[k], b.v[k]);
    return r;
}
template <std::size_t P> HWY_INLINE four_parts<P> operator+(four_parts<P> a, four_parts<P> b) {
    return lanewise(a, b, [](auto x, auto y) HWY_ATTR { return hn::Add(x, y); });
}
template <std::size_t P> HWY_INLINE four_parts<P> operator-(four_parts<P> a, four_parts<P> b) {
    return lanewise(a, b, [](auto x, auto y) HWY_ATTR { return hn::Sub(x, y); });
}
template <std::size_t P> HWY_INLINE four_parts<P> operator*(four_parts<P> a, four_parts<P> b) {
    return lanewise(a, b, [](auto x, auto y) HWY_ATTR { return hn::Mul(x, y); });
}
template <std::size_t P> HWY_INLINE four_parts<P> operator*(four_parts<P> a, double s) {
    return a * splat4(s);
}
template <std::size_t P> HWY_INLINE four_parts<P> operator*(double s, four_parts<P> a) {
    return splat4(s) * a;
}
/// a b + c, fused where the target has it.
template <std::size_t P>
HWY_INLINE four_parts<P> mul_add(four_parts<P> a, four_parts<P> b, four_parts<P> c) {
    for (std::size_t k = 0; k < P; ++k) c.v[k] = hn::MulAdd(a.v[k], b.v[k], c.v[k]);
    return c;
}
/// a s + c.
template <std::size_t P>
HWY_INLINE four_parts<P> mul_add(four_parts<P> a, double s, four_parts<P> c) {
    return mul_add(a, splat4(s), c);
}
/// (p[0], p[0], p[1], p[1]): one real factor per complex value of a node pair.
template <std::size_t P = four::parts>
HWY_INLINE four_parts<P> spread(const double* HWY_RESTRICT p) {
    four_parts<P> r;
    if constexpr (P == 1) {
        r.v[0] = dup_pairs(quad{}, p);
    } else {
        r.v[0] = hn::Set(quad{}, p[0]);
        r.v[1] = hn::Set(quad{}, p[1]);
    }
    return r;
}
/// The two complex values of a in the other order.
template <std::size_t P> HWY_INLINE four_parts<P> swapped(four_parts<P> a) {
    if constexpr (P == 1) {
        a.v[0] = hn::SwapAdjacentBlocks(a.v[0]);
    } else {
        const hn::Vec<quad> first = a.v[0];
        a.v[0] = a.v[1];
        a.v[1] = first;
    }
    return a;
}
/// (z, z) for the complex value z at p.
HWY_INLINE four twice(const double* HWY_RESTRICT p) {
    four r;
    for (std::size_t k = 0; k < four::parts; ++k) r.v[k] = hn::LoadDup128(quad{}, p);
    return r;
}
/// (re[0], im[0], re[1], im[1]) and (re[2], im[2], re[3], im[3]): four complex values from
/// their real and imaginary parts.
template <std::size_t P>
HWY_INLINE void zip_complex(four_parts<P> re, four_parts<P> im, four_parts<P>& low,
                            four_parts<P>& high) {
    const quad d;
    if constexpr (P == 1) {
        const hn::Vec<quad> even = hn::InterleaveLower(d, re.v[0], im.v[0]); // re0 im0 re2 im2
        const hn::Vec<quad> odd = hn::InterleaveUpper(d, re.v[0], im.v[0]);  // re1 im1 re3 im3
        low.v[0] = hn::ConcatLowerLower(d, odd, even);
        high.v[0] = hn::ConcatUpperUpper(d, odd, even);
    } else {
        low.v[0] = hn::InterleaveLower(d, re.v[0], im.v[0]);
        low.v[1] = hn::InterleaveUpper(d, re.v[0], im.v[0]);
        high.v[0] = hn::InterleaveLower(d, re.v[1], im.v[1]);
        high.v[1] = hn::InterleaveUpper(d, re.v[1], im.v[1]);
    }
}
/// The sum of the two complex values of a.
template <std::size_t P> HWY_INLINE hn::Vec<pair> fold_pair(four_parts<P> a) {
    if constexpr (P == 1)
        return fold_pair(quad{}, a.v[0]);
    else
        return hn::Add(a.v[0], a.v[1]);
}

} // namespace gorx::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // per-target include guard
