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

/// sum_j weight(j) |x_j|^2, summed pairwise over blocks of 128 whose entries go to 8
/// interleaved partial sums: the rounding error grows like (16 + 3 + log2(n / 128)) eps instead
/// of n eps, and the inner loop vectorises. weight(offset) gives the weights of the entries from
/// offset on, so the halves of the recursion see their own parts.
template <class Scalar, class Weight>
double sum_abs2(const Scalar* x, const Weight& weight, std::int64_t n) {
    constexpr std::int64_t block = 128, lanes = 8;
    if (n <= block) {
        double partial[lanes] = {};
        for (std::int64_t j = 0; j < n; ++j) partial[j % lanes] += weight(j) * abs2(x[j]);
        return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
               ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    }
    const std::int64_t half = n / 2;
    return sum_abs2(x, weight, half) + sum_abs2(x + half, weight.from(half), n - half);
}

/// The weights of the dot products: 1 (multiplying by it is exact and compiles away), w_j,
/// w2_j^2 and w_j w2_j^2.
struct unit_weight {
    double operator()(std::int64_t) const { return 1.0; }
    unit_weight from(std::int64_t) const { return {}; }
};
struct array_weight {
    const double* w;
    double operator()(std::int64_t j) const { return w[j]; }
    array_weight from(std::int64_t offset) const { return {w + offset}; }
};
struct squared_weight {
    const double* w2;
    double operator()(std::int64_t j) const { return w2[j] * w2[j]; }
    squared_weight from(std::int64_t offset) const { return {w2 + offset}; }
};
struct weight_times_squared {
    const double* w;
    const double* w2;
    double operator()(std::int64_t j) const { return w[j] * (w2[j] * w2[j]); }
    weight_times_squared from(std::int64_t offset) const { return {w + offset, w2 + offset}; }
};

template <class Scalar> double dot(const Scalar* x, std::int64_t n) {
    return sum_abs2(x, unit_weight{}, n);
}

template <class Scalar> double dot_w(const Scalar* x, const double* w, std::int64_t n) {
    return sum_abs2(x, array_weight{w}, n);
}

template <class Scalar> double dot_w2(const Scalar* x, const double* w2, std::int64_t n) {
    return sum_abs2(x, squared_weight{w2}, n);
}

template <class Scalar>
double dot_w_w2(const Scalar* x, const double* w, const double* w2, std::int64_t n) {
    return sum_abs2(x, weight_times_squared{w, w2}, n);
}

template <class Scalar> void cp(Scalar* x, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] = y[j];
}

template <class Scalar> void cp_a(Scalar* x, double a, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] = a * y[j];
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
void upd_axpby(Scalar* x, double a, const Scalar* y, double b, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] = a * x[j] + b * y[j];
}

template <class Scalar>
void upd_xpawy(Scalar* x, double a, const double* w, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] += a * w[j] * y[j];
}

template <class Scalar>
void upd_axpwy(Scalar* x, double a, const double* w, const Scalar* y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) x[j] = a * x[j] + w[j] * y[j];
}

} // namespace gorx::solver
