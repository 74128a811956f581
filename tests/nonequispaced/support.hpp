// Fixtures of the node-transform tests: plans released at scope exit, random data, error norms
// and the window error estimates the tolerances derive from.
#pragma once

#include <gorx/nonequispaced.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace gorx_test {

/// A plan finalised when it goes out of scope (finalising a never-initialised plan is harmless).
struct scoped_plan {
    gorx_plan plan{};
    scoped_plan() = default;
    scoped_plan(const scoped_plan&) = delete;
    scoped_plan& operator=(const scoped_plan&) = delete;
    ~scoped_plan() { gorx_finalize(&plan); }
    gorx_plan* get() { return &plan; }
    gorx_plan* operator->() { return &plan; }
};

/// Flags of a plan that owns its data arrays and FFT plans.
constexpr std::uint32_t owning = OWN_X | OWN_F_HAT | OWN_F | MAKE_FFT_PLANS;

/// Nodes uniform in [-1/2, 1/2)^d, coefficients and values uniform in the square [-1, 1]^2.
inline void fill_random(gorx_plan* p, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> coord(-0.5, 0.5), part(-1.0, 1.0);
    for (std::int64_t i = 0; i < p->d * p->M_total; ++i) p->x[i] = coord(gen);
    for (std::int64_t k = 0; k < p->N_total; ++k) p->f_hat[k] = {part(gen), part(gen)};
    for (std::int64_t j = 0; j < p->M_total; ++j) p->f[j] = {part(gen), part(gen)};
}

using cvector = std::vector<gorx_complex>;

inline cvector copy_of(const gorx_complex* a, std::int64_t count) {
    return cvector(a, a + count);
}

inline double norm_l1(const cvector& a) {
    double s = 0.0;
    for (const auto& z : a) s += std::abs(z);
    return s;
}

inline double norm_l2(const cvector& a) {
    double s = 0.0;
    for (const auto& z : a) s += std::norm(z);
    return std::sqrt(s);
}

/// ||a - b||_2 / ||b||_2.
inline double relative_l2(const cvector& a, const cvector& b) {
    double e = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) e += std::norm(a[i] - b[i]);
    return std::sqrt(e) / norm_l2(b);
}

inline double max_abs_difference(const cvector& a, const cvector& b) {
    double e = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) e = std::max(e, std::abs(a[i] - b[i]));
    return e;
}

/// Classical estimate of the Kaiser-Bessel window's error, max_j |f_j - f~_j| / ||f_hat||_1:
/// 4 pi (sqrt(m) + m) (1 - 1/sigma)^(1/4) exp(-2 pi m sqrt(1 - 1/sigma)).
inline double kaiser_bessel_error(int m, double sigma) {
    const double pi = 3.141592653589793, a = 1.0 - 1.0 / sigma;
    return 4.0 * pi * (std::sqrt(m) + m) * std::pow(a, 0.25) *
           std::exp(-2.0 * pi * m * std::sqrt(a));
}

/// The same for the Gaussian window reaching m+1 grid units:
/// 4 exp(-(m+1) pi (1 - 1/(2 sigma - 1))).
inline double gaussian_error(int m, double sigma) {
    const double pi = 3.141592653589793;
    return 4.0 * std::exp(-(m + 1) * pi * (1.0 - 1.0 / (2.0 * sigma - 1.0)));
}

/// Rounding in the same measure: each value sums (2m+2)^d window terms of grid values that carry
/// the FFT's relative error, about log2(grid) epsilon; a factor 4 covers the deconvolution.
inline double rounding_error(int m, int d, std::int64_t grid_total) {
    const double eps = 2.220446049250313e-16;
    return 4.0 * eps * (std::pow(2.0 * m + 2.0, d) + std::log2(static_cast<double>(grid_total)));
}

} // namespace gorx_test

namespace nfft_test = gorx_test;
