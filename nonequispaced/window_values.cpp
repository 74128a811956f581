// The window polynomials: their coefficients from the formula, and their evaluation, compiled
// once per instruction set through Highway (util/simd_inl.hpp); a plan's polynomials take the
// version of the best set the processor has when they are made.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "nonequispaced/window_values.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "nonequispaced/window_values.hpp"

#include "nonequispaced/geometry.hpp"
#include "nonequispaced/weights.hpp"
#include "nonequispaced/window.hpp"

#include <gorx/util.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#ifndef GORX_NONEQUISPACED_WINDOW_VALUES_TYPES
#define GORX_NONEQUISPACED_WINDOW_VALUES_TYPES
namespace gorx::nonequispaced {

/// The evaluations of one instruction set. c0, c1 are the coefficients of the axes (lanes
/// doubles per power), s the positions s = 2 frac - 1.
struct window_kernels {
    /// w[0 ... 2m+1] of one axis.
    void (*values)(const double* c, std::int64_t lanes, double s, double* w, std::int64_t m);
    /// The same for two axes at once.
    void (*values_2d)(const double* c0, const double* c1, std::int64_t lanes, const double* s,
                      double* w0, double* w1, std::int64_t m);
    /// window_polynomials::values_2d_in_order.
    void (*values_2d_in_order)(const double* c0, const double* c1, std::int64_t lanes,
                               std::int64_t m, const std::int64_t* n, const double* x,
                               const gorx_tile_visit* visits, std::int64_t count,
                               std::int64_t available, double* out);
};

namespace window_evaluation {

/// s = 2 frac - 1 of coordinate x on an axis of n grid points, frac = (x - u/n) n in [0, 1).
inline double window_position(double x, std::int64_t n) {
    const double nd = static_cast<double>(n);
    return 2.0 * ((x - static_cast<double>(window_cell(x, n)) / nd) * nd) - 1.0;
}

/// Doubles per power for the largest cut-off served: m+1 window points rounded up to fours.
constexpr std::int64_t most_lanes = 4 * ((window_polynomials::largest_cutoff + 1 + 3) / 4);

} // namespace window_evaluation
} // namespace gorx::nonequispaced
#endif

HWY_BEFORE_NAMESPACE();
namespace gorx::nonequispaced::window_evaluation::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using gorx::simd::HWY_NAMESPACE::row_vectors;

/// For the R lanes l of A axes at once, with the even-power coefficients c[a][j][l] (rows
/// 0 ... degree/2) and the odd ones (the rows after): E = sum_j c_2j u^j, O = sum_j c_2j+1 u^j at
/// u = s^2 by Horner's rule, then lower = E + s O (the polynomial at s) and upper = E - s O (at
/// -s). The 2 A chains of vectors are interleaved so that their latencies overlap.
template <std::size_t R, int A>
HWY_INLINE void even_odd(const double* const* c, const double* s, double* const* lower,
                         double* const* upper) {
    constexpr int degree = window_polynomials::degree;
    constexpr int evens = degree / 2 + 1, odds = (degree + 1) / 2;
    using row = row_vectors<R>;
    row even[A], odd[A];
    double u[A];
    for (int a = 0; a < A; ++a) {
        u[a] = s[a] * s[a];
        even[a].load(c[a] + (evens - 1) * R);
        odd[a].load(c[a] + (evens + odds - 1) * R);
    }
    for (int j = evens - 2; j >= 0; --j)
        for (int a = 0; a < A; ++a) {
            even[a].horner_step(u[a], c[a] + j * R);
            if (j < odds - 1) odd[a].horner_step(u[a], c[a] + (evens + j) * R);
        }
    for (int a = 0; a < A; ++a)
        row::each([&](auto d, std::size_t o, std::size_t k) HWY_ATTR {
            const auto e = even[a].at(d, k), od = odd[a].at(d, k);
            const auto sa = hn::Set(d, s[a]);
            hn::StoreU(hn::MulAdd(sa, od, e), d, lower[a] + o);
            hn::StoreU(hn::NegMulAdd(sa, od, e), d, upper[a] + o);
        });
}

/// The polynomials of window points 0 ... m at s and -s (the points 2m+1 ... m+1), for A axes,
/// then the 2m+2 values of each axis.
template <int A>
HWY_INLINE void evaluate(const double* const* c, std::int64_t lanes, const double* s,
                         double* const* w, std::int64_t m) {
    double lower[A][most_lanes], upper[A][most_lanes];
    double* low[A];
    double* up[A];
    for (int a = 0; a < A; ++a) {
        low[a] = lower[a];
        up[a] = upper[a];
    }
    switch (lanes) {
    case 4:
        even_odd<4, A>(c, s, low, up);
        break;
    case 8:
        even_odd<8, A>(c, s, low, up);
        break;
    case 12:
        even_odd<12, A>(c, s, low, up);
        break;
    case 16:
        even_odd<16, A>(c, s, low, up);
        break;
    default:
        return;
    }
    for (int a = 0; a < A; ++a)
        for (std::int64_t l = 0; l <= m; ++l) {
            w[a][l] = lower[a][l];
            w[a][2 * m + 1 - l] = upper[a][l];
        }
}

void values(const double* c, std::int64_t lanes, double s, double* w, std::int64_t m) {
    const double* cs[1] = {c};
    double* out[1] = {w};
    evaluate<1>(cs, lanes, &s, out, m);
}

void values_2d(const double* c0, const double* c1, std::int64_t lanes, const double* s, double* w0,
               double* w1, std::int64_t m) {
    const double* cs[2] = {c0, c1};
    double* out[2] = {w0, w1};
    evaluate<2>(cs, lanes, s, out, m);
}

/// The values of the nodes visits[0 ... count) of a two-dimensional plan in that order, block i
/// of out (2 (2m+2) doubles) those of node visits[i].index: one loop per cut-off m, so that the
/// position, the evaluation and the stores of a node are compiled together, with the window's
/// indices known. The coordinates of the nodes ahead (visits[i + ahead], below available) are
/// fetched early: they are read in tile order, from random places.
template <int m>
void values_2d_in_order_of(const double* c0, const double* c1, const std::int64_t* n,
                           const double* x, const gorx_tile_visit* visits, std::int64_t count,
                           std::int64_t available, double* out) {
    constexpr std::size_t R = 4 * ((m + 1 + 3) / 4);
    constexpr std::int64_t ahead = 16, width = 2 * m + 2;
    const double* c[2] = {c0, c1};
    for (std::int64_t i = 0; i < count; ++i, out += 2 * width) {
        if (i + ahead < available) __builtin_prefetch(x + 2 * visits[i + ahead].index);
        const double* node = x + 2 * visits[i].index;
        const double s[2] = {window_position(node[0], n[0]), window_position(node[1], n[1])};
        double lower[2][R], upper[2][R];
        double* low[2] = {lower[0], lower[1]};
        double* up[2] = {upper[0], upper[1]};
        even_odd<R, 2>(c, s, low, up);
        for (int a = 0; a < 2; ++a) {
            double* w = out + a * width;
            for (int l = 0; l <= m; ++l) {
                w[l] = lower[a][l];
                w[2 * m + 1 - l] = upper[a][l];
            }
        }
    }
}

template <std::size_t... k> constexpr auto values_2d_in_order_table(std::index_sequence<k...>) {
    return std::array{&values_2d_in_order_of<static_cast<int>(k) + 1>...};
}

/// values_2d_in_order_of for the compiled cut-offs m = 1 ... largest_cutoff (others: nothing).
void values_2d_in_order(const double* c0, const double* c1, std::int64_t, std::int64_t m,
                        const std::int64_t* n, const double* x, const gorx_tile_visit* visits,
                        std::int64_t count, std::int64_t available, double* out) {
    constexpr std::int64_t largest = window_polynomials::largest_cutoff;
    static constexpr auto table =
        values_2d_in_order_table(std::make_index_sequence<static_cast<std::size_t>(largest)>{});
    if (m < 1 || m > largest) return;
    table[static_cast<std::size_t>(m - 1)](c0, c1, n, x, visits, count, available, out);
}

const window_kernels* window_kernels_of_target() {
    static constexpr window_kernels kernels{&values, &values_2d, &values_2d_in_order};
    return &kernels;
}

} // namespace gorx::nonequispaced::window_evaluation::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::nonequispaced {

namespace window_evaluation {
HWY_EXPORT(window_kernels_of_target);
} // namespace window_evaluation

namespace {

using window_evaluation::window_position;

bool served(const gorx_plan* p) {
    return p->m >= window_polynomials::smallest_cutoff &&
           p->m <= window_polynomials::largest_cutoff;
}

} // namespace

window_polynomials::window_polynomials(const gorx_plan* p) : plan_(p) {
    if (!served(p)) return;
    kernels_ = HWY_DYNAMIC_DISPATCH(window_evaluation::window_kernels_of_target)();
    constexpr int points = degree + 1;
    const std::int64_t half = p->m + 1;
    lanes_ = (half + 3) / 4 * 4;
    coefficients_ = gorx_alloc<double>(p->d * points * lanes_);
    // Interpolation at the Chebyshev points s_i = cos(pi (i + 1/2) / points) of [-1, 1], i.e.
    // frac = (1 + s_i) / 2; c_k = (2 / points) sum_i P(s_i) T_k(s_i), c_0 halved.
    double cosines[points][points];
    for (int i = 0; i < points; ++i)
        for (int k = 0; k < points; ++k) cosines[i][k] = std::cos(pi * k * (i + 0.5) / points);
    for (std::int64_t t = 0; t < p->d; ++t) {
        double* c = coefficients_ + t * points * lanes_;
        for (std::int64_t l = 0; l < lanes_; ++l) {
            double samples[points];
            for (int i = 0; i < points; ++i) {
                const double frac = 0.5 * (1.0 + cosines[i][1]);
                samples[i] =
                    l < half ? window_phi(p, t, frac + static_cast<double>(p->m - l)) : 0.0;
            }
            long double chebyshev[points];
            for (int k = 0; k < points; ++k) {
                long double sum = 0.0L;
                for (int i = 0; i < points; ++i) sum += samples[i] * cosines[i][k];
                chebyshev[k] = (k == 0 ? 1.0L : 2.0L) * sum / points;
            }
            // sum_k c_k T_k(s) as sum_j a_j s^j, with T_k's integer coefficients from
            // T_{k+1} = 2 s T_k - T_{k-1}.
            long double t_prev[points] = {}, t_here[points] = {}, monomial[points] = {};
            t_prev[0] = 1.0L;
            t_here[1] = 1.0L;
            monomial[0] = chebyshev[0];
            for (int j = 0; j < points; ++j) monomial[j] += chebyshev[1] * t_here[j];
            for (int k = 2; k < points; ++k) {
                long double next[points];
                for (int j = 0; j < points; ++j)
                    next[j] = (j > 0 ? 2.0L * t_here[j - 1] : 0.0L) - t_prev[j];
                for (int j = 0; j < points; ++j) {
                    t_prev[j] = t_here[j];
                    t_here[j] = next[j];
                    monomial[j] += chebyshev[k] * next[j];
                }
            }
            // Even powers first (rows 0 ... degree/2), then the odd ones.
            for (int j = 0; j < points; ++j) {
                const int row = j % 2 == 0 ? j / 2 : degree / 2 + 1 + j / 2;
                c[row * lanes_ + l] = static_cast<double>(monomial[j]);
            }
        }
    }
}

window_polynomials::~window_polynomials() {
    gorx_free(coefficients_);
}

double window_polynomials::position(std::int64_t t, double x) const {
    return window_position(x, plan_->n[t]);
}

void window_polynomials::values(std::int64_t t, double x, double* w) const {
    if (!coefficients_) return kaiser_bessel_weights(plan_, t, x, w);
    kernels_->values(coefficients_ + t * (degree + 1) * lanes_, lanes_, position(t, x), w,
                     plan_->m);
}

void window_polynomials::values_2d(const double* x, double* w0, double* w1) const {
    if (!coefficients_) {
        kaiser_bessel_weights(plan_, 0, x[0], w0);
        kaiser_bessel_weights(plan_, 1, x[1], w1);
        return;
    }
    const double s[2] = {position(0, x[0]), position(1, x[1])};
    kernels_->values_2d(coefficients_, coefficients_ + (degree + 1) * lanes_, lanes_, s, w0, w1,
                        plan_->m);
}

void window_polynomials::values_2d_in_order(const double* x, const gorx_tile_visit* visits,
                                            std::int64_t count, std::int64_t available,
                                            double* out) const {
    const std::int64_t width = window_width(plan_->m);
    if (!coefficients_) {
        for (std::int64_t i = 0; i < count; ++i) {
            double* w = out + 2 * i * width;
            values_2d(x + 2 * visits[i].index, w, w + width);
        }
        return;
    }
    kernels_->values_2d_in_order(coefficients_, coefficients_ + (degree + 1) * lanes_, lanes_,
                                 plan_->m, plan_->n, x, visits, count, available, out);
}

} // namespace gorx::nonequispaced
#endif // HWY_ONCE
