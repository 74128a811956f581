// The recurrence loops of the Legendre grid stage, compiled once per instruction set through
// Highway (util/simd_inl.hpp): blocks of northern points in vectors of the target's width run
// through the degrees with their state in registers; a block takes the range checks only while
// one of its points is scaled (near the poles).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sphere/legendre_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "sphere/legendre_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace gorx::sphere::legendre_detail::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using tag = hn::ScalableTag<double>;
using vec = hn::Vec<tag>;

constexpr double rescale_above = 0x1p300;
constexpr double rescale_by = 0x1p-600;

// Points per block, in vectors: every point's state (lambda_{k-1}, lambda_k and, forward, its
// eight sums) stays in registers while the block runs through the degrees. The forward block
// holds 2 x 11 vectors (one on targets of 16 vector registers); the adjoint's keeps only the
// recurrence and adds each degree's products to per-lane partial sums in memory.
constexpr int forward_block = HWY_MAX_BYTES >= 64 ? 2 : 1;
constexpr int adjoint_block = HWY_MAX_BYTES >= 64 ? 4 : 2;

/// p0 = 0 (lambda_{m-1}), p1 = lambda_m^m and s per point, the padding zero, with v brought
/// below 2^300 while s > 0.
void start(const order_problem& p, order_scratch& w) {
    for (int j = 0; j < p.half; ++j) {
        double v = p.start[j];
        double s = p.start_scale[j];
        if (s > 0 && v > rescale_above) {
            v *= rescale_by;
            s -= 1;
        }
        w.p0[j] = 0.0;
        w.p1[j] = v;
        w.scale[j] = s;
    }
    for (int j = p.half; j < padded_points(p.half); ++j) w.p0[j] = w.p1[j] = w.scale[j] = 0.0;
}

/// A block of V vectors of points: x, lambda_{k-1} (p0), lambda_k (p1) and s.
template <int V> struct block {
    vec x[V], p0[V], p1[V], s[V];
    bool scaled = false; ///< some point has s > 0

    HWY_INLINE void load(const double* HWY_RESTRICT xs, const order_scratch& w, int j0) {
        const tag d;
        scaled = false;
        for (int v = 0; v < V; ++v) {
            const int j = j0 + v * static_cast<int>(hn::Lanes(d));
            x[v] = hn::LoadU(d, xs + j);
            p0[v] = hn::LoadU(d, w.p0 + j);
            p1[v] = hn::LoadU(d, w.p1 + j);
            s[v] = hn::LoadU(d, w.scale + j);
            scaled = scaled || !hn::AllFalse(d, hn::Gt(s[v], hn::Zero(d)));
        }
    }
    /// Keeps the recurrence's state for a later run through more degrees.
    HWY_INLINE void save(order_scratch& w, int j0) const {
        const tag d;
        for (int v = 0; v < V; ++v) {
            const int j = j0 + v * static_cast<int>(hn::Lanes(d));
            hn::StoreU(p0[v], d, w.p0 + j);
            hn::StoreU(p1[v], d, w.p1 + j);
            hn::StoreU(s[v], d, w.scale + j);
        }
    }
    /// lambda_{k+1} = A x lambda_k - B lambda_{k-1}: one fused step on the chain per vector.
    HWY_INLINE void step(double A, double B) {
        const tag d;
        const vec a = hn::Set(d, A), b = hn::Neg(hn::Set(d, B));
        for (int v = 0; v < V; ++v) {
            const vec next = hn::MulAdd(hn::Mul(a, x[v]), p1[v], hn::Mul(b, p0[v]));
            p0[v] = p1[v];
            p1[v] = next;
        }
    }
    /// The step with the range checks: a point with s > 0 whose value passes 2^300 has both
    /// kept values scaled by 2^-600 and s lowered.
    HWY_INLINE void careful_step(double A, double B) {
        const tag d;
        step(A, B);
        const vec zero = hn::Zero(d), above = hn::Set(d, rescale_above),
                  by = hn::Set(d, rescale_by), one = hn::Set(d, 1.0);
        scaled = false;
        for (int v = 0; v < V; ++v) {
            const auto grow = hn::And(hn::Gt(s[v], zero), hn::Gt(hn::Abs(p1[v]), above));
            p1[v] = hn::IfThenElse(grow, hn::Mul(p1[v], by), p1[v]);
            p0[v] = hn::IfThenElse(grow, hn::Mul(p0[v], by), p0[v]);
            s[v] = hn::IfThenElse(grow, hn::Sub(s[v], one), s[v]);
            scaled = scaled || !hn::AllFalse(d, hn::Gt(s[v], zero));
        }
    }
    /// lambda_k where it counts (s = 0), else 0.
    HWY_INLINE vec value(int v) const {
        const tag d;
        return hn::IfThenElseZero(hn::Eq(s[v], hn::Zero(d)), p1[v]);
    }
};

/// sums[c][v] += coef[c][k] value: the plain form once no point is scaled.
template <int V, bool masked>
HWY_INLINE void add_degree(const block<V>& b, const double* const coef[components], int k,
                           vec (&sums)[components][V]) {
    const tag d;
    for (int c = 0; c < components; ++c) {
        const vec a = hn::Set(d, coef[c][k]);
        for (int v = 0; v < V; ++v)
            sums[c][v] = hn::MulAdd(a, masked ? b.value(v) : b.p1[v], sums[c][v]);
    }
}

/// A_k and B_k = A_k / A_{k-1} for k = m+1 ... N, B_{m+1} = 0: two loops the compiler
/// vectorises.
void recurrence_steps_target(int m, int N, double* HWY_RESTRICT a_step,
                             double* HWY_RESTRICT b_step) {
    const double mm = static_cast<double>(m);
    for (int k = m + 1; k <= N; ++k) {
        const double kk = static_cast<double>(k);
        a_step[k] = std::sqrt((4.0 * kk * kk - 1.0) / ((kk - mm) * (kk + mm)));
    }
    if (m + 1 <= N) b_step[m + 1] = 0.0;
    for (int k = m + 2; k <= N; ++k) b_step[k] = a_step[k] / a_step[k - 1];
}

void forward_sums_target(const order_problem& p, const double* const coef[components],
                         order_scratch& w) {
    constexpr int V = forward_block;
    const tag d;
    const int L = static_cast<int>(hn::Lanes(d));
    const int m = p.m, N = p.N;
    start(p, w);
    for (int j0 = 0; j0 < p.half; j0 += V * L) {
        block<V> b;
        b.load(p.x, w, j0);
        vec even[components][V], odd[components][V];
        for (int c = 0; c < components; ++c)
            for (int v = 0; v < V; ++v) even[c][v] = odd[c][v] = hn::Zero(d);
        add_degree<V, true>(b, coef, m, even);
        int k = m + 1;
        // While some point is scaled: checked steps, the sums masked.
        for (; k <= N && b.scaled; ++k) {
            b.careful_step(w.a_step[k], w.b_step[k]);
            if ((k - m) % 2 == 0)
                add_degree<V, true>(b, coef, k, even);
            else
                add_degree<V, true>(b, coef, k, odd);
        }
        // Then in pairs of degrees, odd after even, so that the sums stay in registers.
        if (k <= N && (k - m) % 2 != 0) {
            b.step(w.a_step[k], w.b_step[k]);
            add_degree<V, false>(b, coef, k, odd);
            ++k;
        }
        for (; k + 1 <= N; k += 2) {
            b.step(w.a_step[k], w.b_step[k]);
            add_degree<V, false>(b, coef, k, even);
            b.step(w.a_step[k + 1], w.b_step[k + 1]);
            add_degree<V, false>(b, coef, k + 1, odd);
        }
        if (k <= N) {
            b.step(w.a_step[k], w.b_step[k]);
            add_degree<V, false>(b, coef, k, even);
        }
        for (int c = 0; c < components; ++c)
            for (int v = 0; v < V; ++v) {
                hn::StoreU(even[c][v], d, w.even[c] + j0 + v * L);
                hn::StoreU(odd[c][v], d, w.odd[c] + j0 + v * L);
            }
    }
}

/// partial[k][c] += sum_v value[v] data[c][v] (the data of the block's points).
template <int V, bool masked>
HWY_INLINE void add_products(const block<V>& b, double* const* data, int j0, double* partial) {
    const tag d;
    const int L = static_cast<int>(hn::Lanes(d));
    for (int c = 0; c < components; ++c) {
        vec acc = hn::LoadU(d, partial + c * L);
        for (int v = 0; v < V; ++v)
            acc =
                hn::MulAdd(masked ? b.value(v) : b.p1[v], hn::LoadU(d, data[c] + j0 + v * L), acc);
        hn::StoreU(acc, d, partial + c * L);
    }
}

void adjoint_sums_target(const order_problem& p, double* const coef[components], order_scratch& w) {
    constexpr int V = adjoint_block;
    constexpr int chunk = adjoint_chunk;
    const tag d;
    const int L = static_cast<int>(hn::Lanes(d));
    const int m = p.m, N = p.N;
    start(p, w);
    double* const partial = w.partial;
    for (int first = m; first <= N; first += chunk) {
        const int last = std::min(N, first + chunk - 1);
        // Degree k, component c: L partial sums at partial + ((k - first) components + c) L.
        const auto at = [partial, L, first](int k) {
            return partial + std::int64_t{k - first} * components * L;
        };
        std::fill(at(first), at(last + 1), 0.0);
        for (int j0 = 0; j0 < p.half; j0 += V * L) {
            block<V> b;
            b.load(p.x, w, j0);
            int k = first;
            if (k == m) add_products<V, true>(b, w.even, j0, at(k++));
            for (; k <= last && b.scaled; ++k) {
                b.careful_step(w.a_step[k], w.b_step[k]);
                add_products<V, true>(b, (k - m) % 2 == 0 ? w.even : w.odd, j0, at(k));
            }
            for (; k <= last; ++k) {
                b.step(w.a_step[k], w.b_step[k]);
                add_products<V, false>(b, (k - m) % 2 == 0 ? w.even : w.odd, j0, at(k));
            }
            if (last < N) b.save(w, j0);
        }
        for (int k = first; k <= last; ++k)
            for (int c = 0; c < components; ++c)
                coef[c][k] = hn::GetLane(hn::SumOfLanes(d, hn::LoadU(d, at(k) + c * L)));
    }
}

} // namespace gorx::sphere::legendre_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::sphere::legendre_detail {

HWY_EXPORT(forward_sums_target);
HWY_EXPORT(adjoint_sums_target);
HWY_EXPORT(recurrence_steps_target);

void recurrence_steps(int m, int N, double* a_step, double* b_step) {
    HWY_DYNAMIC_DISPATCH(recurrence_steps_target)(m, N, a_step, b_step);
}

void forward_sums(const order_problem& p, const double* const coef[components], order_scratch& w) {
    HWY_DYNAMIC_DISPATCH(forward_sums_target)(p, coef, w);
}

void adjoint_sums(const order_problem& p, double* const coef[components], order_scratch& w) {
    HWY_DYNAMIC_DISPATCH(adjoint_sums_target)(p, coef, w);
}

} // namespace gorx::sphere::legendre_detail
#endif // HWY_ONCE
