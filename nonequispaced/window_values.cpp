// The window polynomials: their coefficients from the formula, their evaluation compiled for the
// baseline instruction set and, on x86-64, for AVX2 with FMA, chosen at the first call.
#include "nonequispaced/window_values.hpp"

#include "nonequispaced/geometry.hpp"
#include "nonequispaced/weights.hpp"
#include "nonequispaced/window.hpp"

#include <gorx/util.hpp>

#include <cmath>
#include <cstdint>

namespace gorx::nonequispaced {

namespace {

// Internal functions only: the ABI of vectors of four doubles without AVX concerns nobody.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace baseline {
#include "nonequispaced/window_values_body.hpp"
} // namespace baseline

#if defined(__x86_64__) && defined(__GNUC__)
#define GORX_HAVE_AVX2_WINDOW 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
#include "nonequispaced/window_values_body.hpp"
} // namespace avx2
#pragma GCC pop_options
#endif

bool runs_avx2() {
#ifdef GORX_HAVE_AVX2_WINDOW
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
#else
    return false;
#endif
}

bool served(const gorx_plan* p) {
    return p->m >= window_polynomials::smallest_cutoff &&
           p->m <= window_polynomials::largest_cutoff;
}

} // namespace

window_polynomials::window_polynomials(const gorx_plan* p) : plan_(p) {
    if (!served(p)) return;
    const std::int64_t width = window_width(p->m);
    constexpr int points = degree + 1;
    lanes_ = (width + 3) / 4 * 4;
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
                    l < width ? window_phi(p, t, frac + static_cast<double>(p->m - l)) : 0.0;
            }
            for (int k = 0; k < points; ++k) {
                double sum = 0.0;
                for (int i = 0; i < points; ++i) sum += samples[i] * cosines[i][k];
                c[k * lanes_ + l] = (k == 0 ? 1.0 : 2.0) * sum / points;
            }
        }
    }
}

window_polynomials::~window_polynomials() {
    gorx_free(coefficients_);
}

void window_polynomials::values(std::int64_t t, double x, double* w) const {
    if (!coefficients_) return kaiser_bessel_weights(plan_, t, x, w);
    const std::int64_t n = plan_->n[t];
    const double nd = static_cast<double>(n);
    // frac = (x - u/n) n in [0, 1), placed at s = 2 frac - 1 in [-1, 1].
    const double frac = (x - static_cast<double>(window_cell(x, n)) / nd) * nd;
    double lanes[4 * ((2 * largest_cutoff + 2 + 3) / 4)];
    const double* c = coefficients_ + t * (degree + 1) * lanes_;
#ifdef GORX_HAVE_AVX2_WINDOW
    if (runs_avx2())
        avx2::clenshaw_any(c, lanes_, degree, 2.0 * frac - 1.0, lanes);
    else
#endif
        baseline::clenshaw_any(c, lanes_, degree, 2.0 * frac - 1.0, lanes);
    for (std::int64_t l = 0; l < window_width(plan_->m); ++l) w[l] = lanes[l];
}

} // namespace gorx::nonequispaced
