// The window polynomials: their coefficients from the formula, their evaluation compiled for the
// baseline instruction set and, on x86-64, for AVX2 with FMA, chosen at the first call.
#include "nonequispaced/window_values.hpp"

#include "nonequispaced/cpu_features.hpp"

#include "nonequispaced/geometry.hpp"
#include "nonequispaced/weights.hpp"
#include "nonequispaced/window.hpp"

#include <gorx/util.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace gorx::nonequispaced {

namespace {

/// s = 2 frac - 1 of coordinate x on an axis of n grid points, frac = (x - u/n) n in [0, 1).
inline double window_position(double x, std::int64_t n) {
    const double nd = static_cast<double>(n);
    return 2.0 * ((x - static_cast<double>(window_cell(x, n)) / nd) * nd) - 1.0;
}

// Internal functions only: the ABI of vectors of four doubles without AVX concerns nobody.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace baseline {
#include "nonequispaced/window_values_body.hpp"
} // namespace baseline

// GCC's target pragma; clang builds (the fuzzing build) keep the baseline kernels only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GORX_HAVE_AVX2_WINDOW 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
#include "nonequispaced/window_values_body.hpp"
} // namespace avx2
#pragma GCC pop_options
#endif

bool served(const gorx_plan* p) {
    return p->m >= window_polynomials::smallest_cutoff &&
           p->m <= window_polynomials::largest_cutoff;
}

} // namespace

window_polynomials::window_polynomials(const gorx_plan* p) : plan_(p) {
    if (!served(p)) return;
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

namespace {

/// The polynomials of window points 0 ... m at s and -s (the points 2m+1 ... m+1), for A axes,
/// then the 2m+2 values of each axis.
template <int A>
void evaluate(const double* const* c, std::int64_t lanes, const double* s, double* const* w,
              std::int64_t m) {
    constexpr std::int64_t most = 4 * ((window_polynomials::largest_cutoff + 1 + 3) / 4);
    double lower[A][most], upper[A][most];
    double* low[A];
    double* up[A];
    for (int a = 0; a < A; ++a) {
        low[a] = lower[a];
        up[a] = upper[a];
    }
#ifdef GORX_HAVE_AVX2_WINDOW
    if (runs_avx2_fma())
        avx2::even_odd_any<A>(c, lanes, window_polynomials::degree, s, low, up);
    else
#endif
        baseline::even_odd_any<A>(c, lanes, window_polynomials::degree, s, low, up);
    for (int a = 0; a < A; ++a)
        for (std::int64_t l = 0; l <= m; ++l) {
            w[a][l] = lower[a][l];
            w[a][2 * m + 1 - l] = upper[a][l];
        }
}

} // namespace

void window_polynomials::values(std::int64_t t, double x, double* w) const {
    if (!coefficients_) return kaiser_bessel_weights(plan_, t, x, w);
    const double* c[1] = {coefficients_ + t * (degree + 1) * lanes_};
    const double s[1] = {position(t, x)};
    double* out[1] = {w};
    evaluate<1>(c, lanes_, s, out, plan_->m);
}

void window_polynomials::values_2d(const double* x, double* w0, double* w1) const {
    if (!coefficients_) {
        kaiser_bessel_weights(plan_, 0, x[0], w0);
        kaiser_bessel_weights(plan_, 1, x[1], w1);
        return;
    }
    const double* c[2] = {coefficients_, coefficients_ + (degree + 1) * lanes_};
    const double s[2] = {position(0, x[0]), position(1, x[1])};
    double* out[2] = {w0, w1};
    evaluate<2>(c, lanes_, s, out, plan_->m);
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
    const double* c[2] = {coefficients_, coefficients_ + (degree + 1) * lanes_};
#ifdef GORX_HAVE_AVX2_WINDOW
    if (runs_avx2_fma())
        return avx2::values_2d_in_order_any(c, lanes_, degree, plan_->m, plan_->n, x, visits, count,
                                            available, out);
#endif
    baseline::values_2d_in_order_any(c, lanes_, degree, plan_->m, plan_->n, x, visits, count,
                                     available, out);
}

} // namespace gorx::nonequispaced
