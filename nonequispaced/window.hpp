// The window pair of the fast node transforms and the choice of window mode.
//
// Kaiser-Bessel, distances y in grid units, shape b = (2 - 1/sigma) pi:
//   phi(y)     = sinh(b sqrt(m^2 - y^2)) / (pi sqrt(m^2 - y^2))   (sin for |y| > m, b/pi at |y| =
//   m) phi_hat(k) = I0(m sqrt(b^2 - (2 pi k / n)^2))
// Gaussian of the fast-Gaussian modes, shape c = 2(m+1)/b = 2 sigma (m+1) / ((2 sigma - 1) pi):
//   phi(y) = exp(-y^2 / c),  phi_hat(k) = sqrt(pi c) exp(-c (pi k / n)^2)
// phi_hat is the continuous Fourier transform of phi at 2 pi k / n, so the gather of phi over the
// grid turns e^{-2 pi i k l / n} into phi_hat(k) e^{-2 pi i k x} up to the aliased terms.
#pragma once

#include <gorx/nonequispaced.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace gorx::nonequispaced {

constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2 * std::numbers::pi;
constexpr double one_over_pi = 0.3183098861837907;

/// The window modes in order of precedence; `direct` evaluates the window per node.
enum class window_mode { product, tensor, fg_seeds, live_fg, lin, direct };

constexpr window_mode active_window_mode(std::uint32_t flags) {
    if (flags & PRE_PRODUCT_PSI) return window_mode::product;
    if (flags & PRE_TENSOR_PSI) return window_mode::tensor;
    if (flags & PRE_FG_SEEDS) return window_mode::fg_seeds;
    if (flags & LIVE_FG_PSI) return window_mode::live_fg;
    if (flags & PRE_LIN_PSI) return window_mode::lin;
    return window_mode::direct;
}

constexpr bool gaussian_window(window_mode mode) {
    return mode == window_mode::fg_seeds || mode == window_mode::live_fg;
}

/// Number of grid points the window covers per dimension.
constexpr std::int64_t window_width(std::int64_t m) {
    return 2 * m + 2;
}

/// Doubles of the plan's window scratch: d (2m+2) window values, d (2m+2) entries of the
/// exp(-l^2/b) tables, and 4 (2m+2) for one node's row work (the gather's row sums, the scatter's
/// weights and value as interleaved doubles).
constexpr std::int64_t window_scratch_size(std::int64_t d, std::int64_t m) {
    return 2 * (d + 2) * window_width(m);
}

/// Number of points of a node's whole window, (2m+2)^d (PRE_PRODUCT_PSI entries per node).
inline std::int64_t window_points(const gorx_plan* p) {
    std::int64_t L = 1;
    for (std::int64_t t = 0; t < p->d; ++t) L *= window_width(p->m);
    return L;
}

/// Kaiser-Bessel phi_t(y).
inline double window_phi(const gorx_plan* p, std::int64_t t, double y) {
    const double m = static_cast<double>(p->m);
    const double b = p->b[t];
    const double q = m * m - y * y;
    if (q > 0.0) {
        const double r = std::sqrt(q);
        return std::sinh(b * r) / (pi * r);
    }
    if (q < 0.0) {
        const double r = std::sqrt(-q);
        return std::sin(b * r) / (pi * r);
    }
    return b * one_over_pi;
}

/// Kaiser-Bessel phi_hat_t(k).
inline double window_phi_hat(const gorx_plan* p, std::int64_t t, std::int64_t k) {
    const double b = p->b[t];
    const double w = (static_cast<double>(k) * two_pi) / static_cast<double>(p->n[t]);
    return gorx_bessel_i0(static_cast<double>(p->m) * std::sqrt(b * b - w * w));
}

/// Shape c_t of the Gaussian: the classical balance of truncation and aliasing error,
/// 2 sigma m' / ((2 sigma - 1) pi) = 2 m' / b, for the reach m' = m+1 of the 2m+2-point window
/// (every grid point it leaves out is at least m+1 grid units from the node).
inline double gaussian_shape(const gorx_plan* p, std::int64_t t) {
    return 2.0 * (static_cast<double>(p->m) + 1.0) / p->b[t];
}

inline double gaussian_phi(double y, double c) {
    return std::exp(-y * y / c);
}

inline double gaussian_phi_hat(const gorx_plan* p, std::int64_t t, std::int64_t k) {
    const double c = gaussian_shape(p, t);
    const double w = pi * static_cast<double>(k) / static_cast<double>(p->n[t]);
    return std::sqrt(pi * c) * std::exp(-c * w * w);
}

/// phi_hat_t(i - N[t]/2) of the window the plan's mode uses, for coefficient position i.
inline double deconv_divisor(const gorx_plan* p, std::int64_t t, std::int64_t i) {
    const std::int64_t k = i - p->N[t] / 2;
    if (gaussian_window(active_window_mode(p->flags))) return gaussian_phi_hat(p, t, k);
    return window_phi_hat(p, t, k);
}

/// Deconvolution factor c_t(i) = 1 / phi_hat_t(i - N[t]/2).
inline double deconv_factor(const gorx_plan* p, std::int64_t t, std::int64_t i) {
    return 1.0 / deconv_divisor(p, t, i);
}

} // namespace gorx::nonequispaced
