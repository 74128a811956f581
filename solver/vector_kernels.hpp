// The vector kernels of the solver, once for every scalar type (double, gorx_complex). The
// destination is always the first argument; n <= 0 does nothing and a dot product returns 0.
#pragma once

#include <gorx/types.hpp>

#include <cstdint>

namespace gorx::solver {

inline double abs2(double x) {
    return x * x;
}
inline double abs2(const gorx_complex& x) {
    return x.real() * x.real() + x.imag() * x.imag();
}

/// sum_j w_j |x_j|^2 (w_j = 1 without weights), summed pairwise over blocks of 128 whose
/// entries go to 8 interleaved partial sums: the rounding error grows like
/// (16 + 3 + log2(n / 128)) eps instead of n eps, and the inner loop vectorises.
template <class Scalar, bool weighted>
double sum_abs2(const Scalar* x, const double* w, std::int64_t n) {
    constexpr std::int64_t block = 128, lanes = 8;
    if (n <= block) {
        double partial[lanes] = {};
        for (std::int64_t j = 0; j < n; ++j) {
            if constexpr (weighted)
                partial[j % lanes] += w[j] * abs2(x[j]);
            else
                partial[j % lanes] += abs2(x[j]);
        }
        return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
               ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    }
    const std::int64_t half = n / 2;
    return sum_abs2<Scalar, weighted>(x, w, half) +
           sum_abs2<Scalar, weighted>(x + half, weighted ? w + half : w, n - half);
}

template <class Scalar> double dot(const Scalar* x, std::int64_t n) {
    return sum_abs2<Scalar, false>(x, nullptr, n);
}

template <class Scalar> double dot_w(const Scalar* x, const double* w, std::int64_t n) {
    return sum_abs2<Scalar, true>(x, w, n);
}

template <class Scalar> void cp(Scalar* x, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] = y[j];
}

template <class Scalar> void cp_w(Scalar* x, const double* w, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] = w[j] * y[j];
}

template <class Scalar> void upd_axpy(Scalar* x, double a, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] = a * x[j] + y[j];
}

template <class Scalar> void upd_xpay(Scalar* x, double a, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] += a * y[j];
}

template <class Scalar>
void upd_xpawy(Scalar* x, double a, const double* w, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] += a * w[j] * y[j];
}

} // namespace gorx::solver
