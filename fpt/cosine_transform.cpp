// Cosine transforms by one complex DFT of a reordering (Makhoul). Analysis: with
//   v_j = X_{2j},  v_{L-1-j} = X_{2j+1}  (j < L/2),  V = DFT(v),  w_k = exp(-i pi k / (2L)),
// a real sequence has Y_k = 2 Re(w_k V_k). The real and imaginary parts travel in one complex v,
// and since the DFT of a real sequence has V_{L-k} = conj(V_k) both are recovered at once:
//   Y_k = w_k V_k + conj(w_k) V_{L-k},
// that is, per pair (k, L-k) with p = w_k V_k, q = conj(w_k) V_{L-k}:
//   Y_k = p + q,  Y_{L-k} = i (p - q);  Y_0 = 2 V_0,  Y_{L/2} = sqrt(2) V_{L/2}.
// Synthesis: REDFT01 = REDFT10^H diag(1/2, 1, ..., 1), so the same steps run backwards, each
// conjugate-transposed: U_k = conj(w_k) (X_k - i X_{L-k}), U_{L-k} = w_k (X_k + i X_{L-k}),
// U_0 = X_0, U_{L/2} = sqrt(2) X_{L/2}; u = unnormalised inverse DFT of U; Y_{2j} = u_j,
// Y_{2j+1} = u_{L-1-j}. The DFT runs out of place between the data and the scratch array, so
// the reordering is the only copy.
//
// The rotations of the transforms that read a source or write a target (the cascade's
// operands and sums) run on the vector layer (util/simd_inl.hpp), compiled once per
// instruction set: a vector carries the neighbouring pairs k ... k+K-1 of the lower entries and
// their upper partners L-k ... L-k-K+1 in the reverse order.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fpt/cosine_transform.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "fpt/cosine_transform.hpp"

#include <gorx/util.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

HWY_BEFORE_NAMESPACE();
namespace gorx::fpt::cosine_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using namespace gorx::simd::HWY_NAMESPACE;

/// The pairs k, L-k of the synthesis rotation reading the source (all L entries, or the lower
/// half with the upper one zero), from k on while vectors of d fit.
template <bool whole, class D>
HWY_INLINE void synthesis_pairs(D d, const double* HWY_RESTRICT w, std::int32_t L,
                                const double* HWY_RESTRICT source, std::int32_t& k,
                                double* HWY_RESTRICT data) {
    constexpr std::int32_t K = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2);
    for (; k + K <= L / 2; k += K) {
        const hn::Vec<D> f = hn::LoadU(d, w + 2 * k), lo = hn::LoadU(d, source + 2 * k);
        const std::int32_t mirror = L - k - K + 1; // first of the upper partners
        if constexpr (whole) {
            const hn::Vec<D> b = times_i(d, reversed_points(d, hn::LoadU(d, source + 2 * mirror)));
            hn::StoreU(conj_times(d, f, hn::Sub(lo, b)), d, data + 2 * k);
            hn::StoreU(reversed_points(d, times(d, f, hn::Add(lo, b))), d, data + 2 * mirror);
        } else {
            hn::Vec<D> up, down;
            times_and_conj_times(d, f, lo, up, down);
            hn::StoreU(down, d, data + 2 * k);
            hn::StoreU(reversed_points(d, up), d, data + 2 * mirror);
        }
    }
}

void synthesis_rotation(const gorx_complex* twiddles, std::int32_t L, const gorx_complex* source,
                        bool whole, gorx_complex* data) {
    std::int32_t k = 1;
    if (whole) {
        synthesis_pairs<true>(wide{}, doubles(twiddles), L, doubles(source), k, doubles(data));
        synthesis_pairs<true>(pair{}, doubles(twiddles), L, doubles(source), k, doubles(data));
    } else {
        synthesis_pairs<false>(wide{}, doubles(twiddles), L, doubles(source), k, doubles(data));
        synthesis_pairs<false>(pair{}, doubles(twiddles), L, doubles(source), k, doubles(data));
    }
}

/// The pairs k, L-k of the analysis rotation written to the target (both entries, or the lower
/// one only), from k on while vectors of d fit.
template <bool add, bool full, class D>
HWY_INLINE void analysis_pairs(D d, const double* HWY_RESTRICT w, std::int32_t L,
                               const double* HWY_RESTRICT data, std::int32_t& k,
                               double* HWY_RESTRICT target) {
    constexpr std::int32_t K = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2);
    const auto put = [d](double* at, hn::Vec<D> y) HWY_ATTR {
        if constexpr (add)
            hn::StoreU(hn::Add(hn::LoadU(d, at), y), d, at);
        else
            hn::StoreU(y, d, at);
    };
    for (; k + K <= L / 2; k += K) {
        const std::int32_t mirror = L - k - K + 1;
        const hn::Vec<D> f = hn::LoadU(d, w + 2 * k);
        const hn::Vec<D> p = times(d, f, hn::LoadU(d, data + 2 * k));
        const hn::Vec<D> q = conj_times(d, f, reversed_points(d, hn::LoadU(d, data + 2 * mirror)));
        put(target + 2 * k, hn::Add(p, q));
        if constexpr (full) put(target + 2 * mirror, reversed_points(d, times_i(d, hn::Sub(p, q))));
    }
}

template <bool add, bool full>
void analysis_rotation_of(const gorx_complex* twiddles, std::int32_t L, const gorx_complex* data,
                          gorx_complex* target) {
    std::int32_t k = 1;
    analysis_pairs<add, full>(wide{}, doubles(twiddles), L, doubles(data), k, doubles(target));
    analysis_pairs<add, full>(pair{}, doubles(twiddles), L, doubles(data), k, doubles(target));
}

void analysis_rotation(const gorx_complex* twiddles, std::int32_t L, const gorx_complex* data,
                       bool add, bool full, gorx_complex* target) {
    if (add)
        full ? analysis_rotation_of<true, true>(twiddles, L, data, target)
             : analysis_rotation_of<true, false>(twiddles, L, data, target);
    else
        full ? analysis_rotation_of<false, true>(twiddles, L, data, target)
             : analysis_rotation_of<false, false>(twiddles, L, data, target);
}

/// data[2j] = source[j], data[2j+1] = source[L-1-j] for j < L/2 (L >= 4), and the reverse
/// map: the reorderings around the DFT, two points per vector.
void interleave_mirrored(std::int32_t L, const gorx_complex* source, gorx_complex* data) {
    const quad d;
    constexpr std::int32_t K = static_cast<std::int32_t>(hn::MaxLanes(d) / 2);
    const double* s = doubles(source);
    double* out = doubles(data);
    for (std::int32_t j = 0; j < L / 2; j += K) {
        hn::Vec<quad> lo, hi;
        interleave_points(d, hn::LoadU(d, s + 2 * j),
                          reversed_points(d, hn::LoadU(d, s + 2 * (L - j - K))), lo, hi);
        hn::StoreU(lo, d, out + 4 * j);
        hn::StoreU(hi, d, out + 4 * j + 2 * K);
    }
}

void split_mirrored(std::int32_t L, const gorx_complex* data, gorx_complex* target) {
    const quad d;
    constexpr std::int32_t K = static_cast<std::int32_t>(hn::MaxLanes(d) / 2);
    const double* in = doubles(data);
    double* t = doubles(target);
    for (std::int32_t j = 0; j < L / 2; j += K) {
        hn::Vec<quad> E, O;
        split_points(d, hn::LoadU(d, in + 4 * j), hn::LoadU(d, in + 4 * j + 2 * K), E, O);
        hn::StoreU(E, d, t + 2 * j);
        hn::StoreU(reversed_points(d, O), d, t + 2 * (L - j - K));
    }
}

} // namespace gorx::fpt::cosine_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::fpt {
namespace cosine_kernels {
HWY_EXPORT(synthesis_rotation);
HWY_EXPORT(analysis_rotation);
HWY_EXPORT(interleave_mirrored);
HWY_EXPORT(split_mirrored);
} // namespace cosine_kernels

void interleave_mirrored(std::int32_t L, const gorx_complex* source, gorx_complex* data) {
    HWY_DYNAMIC_DISPATCH(cosine_kernels::interleave_mirrored)(L, source, data);
}

void split_mirrored(std::int32_t L, const gorx_complex* data, gorx_complex* target) {
    HWY_DYNAMIC_DISPATCH(cosine_kernels::split_mirrored)(L, data, target);
}
namespace cosine_kernels {} // namespace cosine_kernels

namespace {

constexpr double pi = std::numbers::pi;
constexpr double sqrt2 = 1.4142135623730951;

// a b and conj(a) b written out (operator* of std::complex also recovers infinities).
inline gorx_complex times(gorx_complex a, gorx_complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline gorx_complex conj_times(gorx_complex a, gorx_complex b) {
    return {a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real()};
}
inline gorx_complex times_i(gorx_complex a) {
    return {-a.imag(), a.real()};
}

fftw_complex* as_fftw(gorx_complex* p) {
    return reinterpret_cast<fftw_complex*>(p);
}

// The rotation of the pairs (k, L-k) and of entries 0 and L/2: the analysis form, or its
// conjugate transpose (with the factor 1/2 of entry 0) for the synthesis.
template <bool analysis> void rotate(const gorx_complex* w, std::int32_t L, gorx_complex* x) {
    if constexpr (analysis) x[0] *= 2.0;
    x[L / 2] *= sqrt2;
    for (std::int32_t k = 1; k < L / 2; ++k) {
        const gorx_complex lo = x[k], hi = x[L - k];
        if constexpr (analysis) {
            const gorx_complex p = times(w[k], lo), q = conj_times(w[k], hi);
            x[k] = p + q;
            x[L - k] = times_i(p - q);
        } else {
            const gorx_complex b = times_i(hi);
            x[k] = conj_times(w[k], lo - b);
            x[L - k] = times(w[k], lo + b);
        }
    }
}

// Length 4 written out, with a = cos(pi/8), b = cos(3 pi/8), h = cos(pi/4) (the angles
// k (2j + 1) pi / 8 of the definition): cheaper than any call of a DFT for these 4 values.
//   synthesis:  e = X0 +- 2h X2,  o = 2(a X1 + b X3), 2(b X1 - a X3);
//               Y0, Y3 = e0 +- o0,  Y1, Y2 = e1 +- o1;
//   analysis:   Y0 = 2(X0 + X1 + X2 + X3),  Y2 = 2h (X0 - X1 - X2 + X3),
//               Y1 = 2(a d03 + b d12),  Y3 = 2(b d03 - a d12),  dij = Xi - Xj.
template <bool analysis> void length_4(gorx_complex* x) {
    constexpr double a = 0.92387953251128674, b = 0.38268343236508978, h = 0.70710678118654752;
    const gorx_complex x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    if constexpr (analysis) {
        const gorx_complex d03 = x0 - x3, d12 = x1 - x2;
        x[0] = 2.0 * (x0 + x1 + x2 + x3);
        x[1] = 2.0 * (a * d03 + b * d12);
        x[2] = (2.0 * h) * ((x0 + x3) - (x1 + x2));
        x[3] = 2.0 * (b * d03 - a * d12);
    } else {
        const gorx_complex e0 = x0 + (2.0 * h) * x2, e1 = x0 - (2.0 * h) * x2;
        const gorx_complex o0 = 2.0 * (a * x1 + b * x3), o1 = 2.0 * (b * x1 - a * x3);
        x[0] = e0 + o0;
        x[1] = e1 + o1;
        x[2] = e1 - o1;
        x[3] = e0 - o0;
    }
}

template <bool analysis>
void execute(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L, gorx_complex* x,
             gorx_complex* scratch) {
    if (L == 4 && twiddles != nullptr) { // the reordered route's length 4, written out
        length_4<analysis>(x);
        return;
    }
    if (twiddles == nullptr) {
        double* d = reinterpret_cast<double*>(x);
        fftw_execute_r2r(plan, d, d);
        return;
    }
    if constexpr (analysis) {
        split_mirrored(L, x, scratch);
        fftw_execute_dft(plan, as_fftw(scratch), as_fftw(x));
    }
    rotate<analysis>(twiddles, L, x);
    if constexpr (!analysis) {
        fftw_execute_dft(plan, as_fftw(x), as_fftw(scratch));
        interleave_mirrored(L, scratch, x);
    }
}

} // namespace

fftw_plan cosine_plan(bool analysis, bool redft, std::int32_t L, gorx_complex* plan_array,
                      gorx_complex* scratch, unsigned planner) {
    if (redft) {
        // In place on the two interleaved real sequences (howmany 2, stride 2, distance 1).
        const int length[1] = {L};
        const fftw_r2r_kind kinds[1] = {analysis ? FFTW_REDFT10 : FFTW_REDFT01};
        double* d = reinterpret_cast<double*>(plan_array);
        return fftw_plan_many_r2r(1, length, 2, d, nullptr, 2, 1, d, nullptr, 2, 1, kinds, planner);
    }
    // Buffered solvers would allocate at every execution; both inputs are dead afterwards.
    const unsigned flags = planner | FFTW_NO_BUFFERING | FFTW_DESTROY_INPUT;
    if (analysis)
        return fftw_plan_dft_1d(L, as_fftw(scratch), as_fftw(plan_array), FFTW_FORWARD, flags);
    return fftw_plan_dft_1d(L, as_fftw(plan_array), as_fftw(scratch), FFTW_BACKWARD, flags);
}

gorx_complex* cosine_twiddles(std::int32_t L) {
    auto* w = gorx_alloc<gorx_complex>(L / 2);
    for (std::int32_t k = 0; k < L / 2; ++k) {
        const double angle = pi / (2.0 * L) * k;
        w[k] = {std::cos(angle), -std::sin(angle)};
    }
    return w;
}

void cosine_synthesis(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L,
                      gorx_complex* data, gorx_complex* scratch) {
    execute<false>(plan, twiddles, L, data, scratch);
}

void cosine_analysis(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L,
                     gorx_complex* data, gorx_complex* scratch) {
    execute<true>(plan, twiddles, L, data, scratch);
}

void cosine_synthesis_from(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L,
                           const gorx_complex* source, std::int32_t count, double first_scale,
                           gorx_complex* data, gorx_complex* scratch) {
    if (twiddles == nullptr || L == 4 || (count != L && count != L / 2)) {
        std::copy(source, source + count, data);
        std::fill(data + count, data + L, gorx_complex{});
        data[0] *= first_scale;
        execute<false>(plan, twiddles, L, data, scratch);
        return;
    }
    // The synthesis rotation (rotate<false>) reading the source: entries count ... L-1 are zero,
    // so with count = L/2 the upper entry of every pair drops out.
    const std::int32_t half = L / 2;
    data[0] = source[0] * first_scale;
    data[half] = count == L ? sqrt2 * source[half] : gorx_complex{};
    HWY_DYNAMIC_DISPATCH(cosine_kernels::synthesis_rotation)(twiddles, L, source, count == L, data);
    fftw_execute_dft(plan, as_fftw(data), as_fftw(scratch));
    interleave_mirrored(L, scratch, data);
}

namespace {

// The reordering and DFT of execute<true>, then its rotation (rotate<true>) written to the
// target (added or stored): with full = false only the lower entry of every pair is kept.
template <bool add, bool full>
void analysis_to(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L, gorx_complex* data,
                 gorx_complex* scratch, gorx_complex* target, double first_scale) {
    const auto put = [target](std::int32_t i, gorx_complex y) {
        if constexpr (add)
            target[i] += y;
        else
            target[i] = y;
    };
    const std::int32_t half = L / 2;
    split_mirrored(L, data, scratch);
    fftw_execute_dft(plan, as_fftw(scratch), as_fftw(data));
    put(0, (data[0] * 2.0) * first_scale);
    if constexpr (full) put(half, data[half] * sqrt2);
    HWY_DYNAMIC_DISPATCH(cosine_kernels::analysis_rotation)(twiddles, L, data, add, full, target);
}

} // namespace

void cosine_analysis_to(fftw_plan plan, const gorx_complex* twiddles, std::int32_t L,
                        gorx_complex* data, gorx_complex* scratch, gorx_complex* target,
                        std::int32_t count, bool add, double first_scale) {
    if (twiddles == nullptr || L == 4 || (count != L && count != L / 2)) {
        execute<true>(plan, twiddles, L, data, scratch);
        data[0] *= first_scale;
        for (std::int32_t i = 0; i < count; ++i) {
            if (add)
                target[i] += data[i];
            else
                target[i] = data[i];
        }
        return;
    }
    const bool full = count == L;
    if (add && full)
        analysis_to<true, true>(plan, twiddles, L, data, scratch, target, first_scale);
    else if (add)
        analysis_to<true, false>(plan, twiddles, L, data, scratch, target, first_scale);
    else if (full)
        analysis_to<false, true>(plan, twiddles, L, data, scratch, target, first_scale);
    else
        analysis_to<false, false>(plan, twiddles, L, data, scratch, target, first_scale);
}

} // namespace gorx::fpt
#endif // HWY_ONCE
