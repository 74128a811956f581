// The 2m+2 window values of one node in one dimension, w[l] for grid index u-m+l, in each of the
// ways the window modes obtain them.
#pragma once

#include "nonequispaced/geometry.hpp"
#include "nonequispaced/window.hpp"

#include <gorx/nonequispaced.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace gorx::nonequispaced {

/// w[l] = phi_t((x - (u-m+l)/n) n), the Kaiser-Bessel window at the distance to grid point u-m+l.
inline void kaiser_bessel_weights(const gorx_plan* p, std::int64_t t, double x, double* w) {
    const std::int64_t n = p->n[t];
    const double nd = static_cast<double>(n);
    const std::int64_t first = window_cell(x, n) - p->m;
    for (std::int64_t l = 0; l < window_width(p->m); ++l)
        w[l] = window_phi(p, t, (x - static_cast<double>(first + l) / nd) * nd);
}

/// The two seeds of the Gaussian recurrence: phi(y0) and exp(2 y0 / c), y0 = x n - (u-m) the
/// distance to the first window point.
struct gaussian_seeds {
    double phi0;
    double step;
};

inline gaussian_seeds fg_seeds(const gorx_plan* p, std::int64_t t, double x) {
    const double nd = static_cast<double>(p->n[t]);
    const double c = gaussian_shape(p, t);
    const double v = static_cast<double>(window_cell(x, p->n[t]) - p->m);
    return {gaussian_phi((x - v / nd) * nd, c), std::exp(2.0 * (x * nd - v) / c)};
}

/// exp(-(y0-l)^2/c) = exp(-y0^2/c) (exp(2 y0/c))^l exp(-l^2/c), with exp_l[l] = exp(-l^2/c).
inline void fg_weights(gaussian_seeds s, const double* exp_l, std::int64_t width, double* w) {
    w[0] = s.phi0;
    double power = 1.0;
    for (std::int64_t l = 1; l < width; ++l) {
        power *= s.step;
        w[l] = s.phi0 * power * exp_l[l];
    }
}

/// Linear interpolation in table[k] = phi_t(k (m+2)/K), p = K/(m+2) entries per grid unit: the
/// distance to window point l is Y/p - l with Y = (x n - (u-m)) p; the window is even, so the
/// two neighbouring entries of a negative distance s are read at |s| and |s+1|. Indices stay
/// within 0 ... (m+1)p + 1 <= K.
inline void lin_weights(const gorx_plan* p, std::int64_t t, double x, double* w) {
    const double* table = p->psi + t * (p->K + 1);
    const std::int64_t step = p->K / (p->m + 2);
    const double nd = static_cast<double>(p->n[t]);
    const double y = std::fabs(x * nd - static_cast<double>(window_cell(x, p->n[t]) - p->m)) *
                     static_cast<double>(step);
    // y lies in [m p, (m+1) p) for a node in [-1/2, 1/2); held there for any other value.
    const std::int64_t q = std::clamp(grid_floor(y), p->m * step, (p->m + 1) * step - 1);
    const double frac = y - static_cast<double>(q);
    for (std::int64_t l = 0; l < window_width(p->m); ++l) {
        const std::int64_t s = q - l * step;
        w[l] = (1.0 - frac) * table[std::llabs(s)] + frac * table[std::llabs(s + 1)];
    }
}

} // namespace gorx::nonequispaced
