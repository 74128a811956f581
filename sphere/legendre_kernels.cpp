// The recurrence loops of the Legendre grid stage, compiled once per instruction set through
// Highway (util/simd_inl.hpp): vectors of northern points of the target's width run through the
// degrees with their state in registers (forward: all degrees with their sums; adjoint: passes
// of a few degrees whose sums over the points stay in registers); a vector takes the range
// checks only while one of its points is scaled (near the poles).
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

// Points per block of the forward sums, in vectors: every point's state (q_{k-1}, q_k, s) and its
// eight sums stay in registers while the block runs through all degrees, 2 x 11 vectors (one
// block on targets of 16 vector registers).
constexpr int forward_block = HWY_MAX_BYTES >= 64 ? 2 : 1;
// The adjoint runs through the degrees in passes of D (even) degrees over all points: each
// vector of points takes D steps with its state in registers, and the D x 4 sums over the
// points (one vector per degree and component) stay in registers across the pass.
constexpr int adjoint_degrees = HWY_MAX_BYTES >= 64 ? 4 : 2;
// One vector per step: two interleaved ones need more registers than the sums leave.
constexpr int adjoint_block_vectors = 1;
static_assert(adjoint_degrees % 2 == 0, "a pass starts on a degree of the parity of m");

/// p0 = 0 (q_{m-1}), p1 = q_m = lambda_m^m and s per point, the padding zero, with v brought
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

/// A block of V vectors of points: x, q_{k-1} (p0), q_k (p1) and s.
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
    /// The same without s, unchanged by plain steps.
    HWY_INLINE void save_values(order_scratch& w, int j0) const {
        const tag d;
        for (int v = 0; v < V; ++v) {
            const int j = j0 + v * static_cast<int>(hn::Lanes(d));
            hn::StoreU(p0[v], d, w.p0 + j);
            hn::StoreU(p1[v], d, w.p1 + j);
        }
    }
    /// q_{k+1} = alpha (x q_k) - q_{k-1}: a product and a fused step per vector.
    HWY_INLINE void step(double alpha) {
        const tag d;
        const vec a = hn::Set(d, alpha);
        for (int v = 0; v < V; ++v) {
            const vec next = hn::MulSub(hn::Mul(a, x[v]), p1[v], p0[v]);
            p0[v] = p1[v];
            p1[v] = next;
        }
    }
    /// The step with the range checks: a point with s > 0 whose value passes 2^300 has both
    /// kept values scaled by 2^-600 and s lowered.
    HWY_INLINE void careful_step(double alpha) {
        const tag d;
        step(alpha);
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
    /// q_k where it counts (s = 0), else 0.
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

/// The steps of order m for k = m+1 ... N. With A_k = sqrt((4k^2 - 1) / (k^2 - m^2)) and
/// B_k = A_k / A_{k-1} (B_{m+1} = 0) the functions obey lambda_k = A_k x lambda_{k-1} - B_k
/// lambda_{k-2}; q_k = lambda_k / norm_k with norm_m = norm_{m+1} = 1, norm_k = B_k norm_{k-2}
/// turns that into q_k = alpha_k x q_{k-1} - q_{k-2}, alpha_k = A_k norm_{k-1} / norm_k: one
/// product fewer per step. (norm_k decays at most like (k - m)^{-1/4} and exceeds 1 only for
/// m = 0, by at most 2 / sqrt(pi).)
void recurrence_steps_target(int m, int N, double* HWY_RESTRICT alpha, double* HWY_RESTRICT norm) {
    const int n = N - m; // alpha[i], norm[i] belong to degree m + i
    const double mm = static_cast<double>(m);
    for (int i = 1; i <= n; ++i) {
        const double kk = static_cast<double>(m + i);
        alpha[i] = std::sqrt((4.0 * kk * kk - 1.0) / ((kk - mm) * (kk + mm)));
    }
    norm[0] = 1.0;
    if (n >= 1) norm[1] = 1.0;
    for (int i = 2; i <= n; ++i) norm[i] = norm[i - 2] * (alpha[i] / alpha[i - 1]);
    for (int i = 2; i <= n; ++i) alpha[i] *= norm[i - 1] / norm[i];
}

void forward_sums_target(const order_problem& p, const double* const coef[components],
                         order_scratch& w) {
    constexpr int V = forward_block;
    const tag d;
    const int L = static_cast<int>(hn::Lanes(d));
    const int m = p.m, N = p.N;
    const double* HWY_RESTRICT alpha = p.alpha - m; // alpha[k], k > m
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
            b.careful_step(alpha[k]);
            if ((k - m) % 2 == 0)
                add_degree<V, true>(b, coef, k, even);
            else
                add_degree<V, true>(b, coef, k, odd);
        }
        // Then in pairs of degrees, odd after even, so that the sums stay in registers.
        if (k <= N && (k - m) % 2 != 0) {
            b.step(alpha[k]);
            add_degree<V, false>(b, coef, k, odd);
            ++k;
        }
        for (; k + 1 <= N; k += 2) {
            b.step(alpha[k]);
            add_degree<V, false>(b, coef, k, even);
            b.step(alpha[k + 1]);
            add_degree<V, false>(b, coef, k + 1, odd);
        }
        if (k <= N) {
            b.step(alpha[k]);
            add_degree<V, false>(b, coef, k, even);
        }
        for (int c = 0; c < components; ++c)
            for (int v = 0; v < V; ++v) {
                hn::StoreU(even[c][v], d, w.even[c] + j0 + v * L);
                hn::StoreU(odd[c][v], d, w.odd[c] + j0 + v * L);
            }
    }
}

/// A block of V vectors of points through the D degrees first ... first + D - 1 (first - m
/// even; the first of them m itself, without a step, when `starts`; alpha[i] = alpha_{first+i}):
/// sums[i][c] += q_k data[c] with the even data for the even k - m, the odd data for the others.
template <int V, int D, bool starts, bool masked>
HWY_INLINE void adjoint_block(block<V>& b, const double* HWY_RESTRICT alpha, const order_scratch& w,
                              int j0, vec (&sums)[D][components]) {
    const tag d;
    const int L = static_cast<int>(hn::Lanes(d));
    for (int i = 0; i < D; ++i) {
        if (!starts || i > 0) {
            if constexpr (masked)
                b.careful_step(alpha[i]);
            else
                b.step(alpha[i]);
        }
        double* const* data = i % 2 == 0 ? w.even : w.odd;
        for (int v = 0; v < V; ++v) {
            const vec q = masked ? b.value(v) : b.p1[v];
            for (int c = 0; c < components; ++c)
                sums[i][c] = hn::MulAdd(q, hn::LoadU(d, data[c] + j0 + v * L), sums[i][c]);
        }
    }
}

/// coef[c][k] for the D degrees from `first`: one pass over the points, the state kept after.
template <int D, bool starts>
void adjoint_pass(const order_problem& p, order_scratch& w, int first,
                  double* const coef[components]) {
    constexpr int V = adjoint_block_vectors;
    const tag d;
    const int L = static_cast<int>(hn::Lanes(d));
    vec sums[D][components];
    for (int i = 0; i < D; ++i)
        for (int c = 0; c < components; ++c) sums[i][c] = hn::Zero(d);
    const bool last = first + D > p.N;
    for (int j0 = 0; j0 < p.half; j0 += V * L) {
        block<V> b;
        b.load(p.x, w, j0);
        if (b.scaled) {
            adjoint_block<V, D, starts, true>(b, p.alpha + (first - p.m), w, j0, sums);
            if (!last) b.save(w, j0);
        } else {
            adjoint_block<V, D, starts, false>(b, p.alpha + (first - p.m), w, j0, sums);
            if (!last) b.save_values(w, j0);
        }
    }
    for (int i = 0; i < D; ++i)
        for (int c = 0; c < components; ++c)
            coef[c][first + i] = hn::GetLane(hn::SumOfLanes(d, sums[i][c]));
}

/// The last pass, of 1 ... D-1 degrees.
template <int D, bool starts>
void adjoint_tail(const order_problem& p, order_scratch& w, int first, int count,
                  double* const coef[components]) {
    if constexpr (D > 1) {
        if (count == D - 1) return adjoint_pass<D - 1, starts>(p, w, first, coef);
        adjoint_tail<D - 1, starts>(p, w, first, count, coef);
    }
}

void adjoint_sums_target(const order_problem& p, double* const coef[components], order_scratch& w) {
    constexpr int D = adjoint_degrees;
    const int m = p.m, N = p.N;
    start(p, w);
    int first = m;
    if (N - first + 1 >= D) {
        adjoint_pass<D, true>(p, w, first, coef);
        for (first += D; N - first + 1 >= D; first += D) adjoint_pass<D, false>(p, w, first, coef);
    }
    if (first > N) return;
    if (first == m)
        adjoint_tail<D, true>(p, w, first, N - first + 1, coef);
    else
        adjoint_tail<D, false>(p, w, first, N - first + 1, coef);
}

} // namespace gorx::sphere::legendre_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::sphere::legendre_detail {

HWY_EXPORT(forward_sums_target);
HWY_EXPORT(adjoint_sums_target);
HWY_EXPORT(recurrence_steps_target);

void recurrence_steps(int m, int N, double* alpha, double* norm) {
    HWY_DYNAMIC_DISPATCH(recurrence_steps_target)(m, N, alpha, norm);
}

void forward_sums(const order_problem& p, const double* const coef[components], order_scratch& w) {
    HWY_DYNAMIC_DISPATCH(forward_sums_target)(p, coef, w);
}

void adjoint_sums(const order_problem& p, double* const coef[components], order_scratch& w) {
    HWY_DYNAMIC_DISPATCH(adjoint_sums_target)(p, coef, w);
}

} // namespace gorx::sphere::legendre_detail
#endif // HWY_ONCE
