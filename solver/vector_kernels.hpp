// The vector kernels of the solver, once for every scalar type (double, gorx_complex). The
// destination is always the first argument; n <= 0 does nothing and a dot product returns 0.
#pragma once

#include <gorx/threads.hpp>
#include <gorx/types.hpp>

#include <algorithm>
#include <cstdint>

namespace gorx::solver {

/// Threads of the kernels called from this thread (1 unless a solver_threads_scope says
/// otherwise).
int kernel_threads();

/// Calls body(lo, hi) over [0, n): at once on one thread, or in fixed blocks on the kernel
/// threads. Every entry is computed by the same expression either way, so the results are the
/// same bits whatever the thread count.
template <class Body> void for_range(std::int64_t n, Body&& body) {
    constexpr std::int64_t block = std::int64_t{1} << 15;
    const int threads = kernel_threads();
    if (threads <= 1 || n < 2 * block) {
        if (n > 0) body(std::int64_t{0}, n);
        return;
    }
    parallel_for(threads, (n + block - 1) / block,
                 [&](std::int64_t b, int) { body(b * block, std::min(n, (b + 1) * block)); });
}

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
double serial_sum_abs2(const Scalar* x, const Weight& weight, std::int64_t n) {
    constexpr std::int64_t block = 128, lanes = 8;
    if (n <= block) {
        double partial[lanes] = {};
        for (std::int64_t j = 0; j < n; ++j) partial[j % lanes] += weight(j) * abs2(x[j]);
        return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
               ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    }
    const std::int64_t half = n / 2;
    return serial_sum_abs2(x, weight, half) +
           serial_sum_abs2(x + half, weight.from(half), n - half);
}

/// The pairwise tree of serial_sum_abs2 cut at a fixed depth: the subtrees below the cut are
/// summed on the kernel threads, and their sums are added as the tree adds them. The tree
/// depends on n alone, so the sum is the serial one, bit for bit, on any number of threads.
template <class Scalar, class Weight>
double sum_abs2(const Scalar* x, const Weight& weight, std::int64_t n) {
    constexpr int depth = 6;                // 64 subtrees
    constexpr std::int64_t worth = 1 << 16; // below this, one thread is as fast
    const int threads = kernel_threads();
    if (threads <= 1 || n < worth) return serial_sum_abs2(x, weight, n);
    struct range {
        std::int64_t offset, length;
    };
    range leaves[std::int64_t{1} << depth];
    double sums[std::int64_t{1} << depth];
    int count = 0;
    // Left to right, the subtrees at the cut (or leaves of the tree above it).
    auto collect = [&](auto&& self, std::int64_t offset, std::int64_t length, int level) -> void {
        if (level == depth || length <= 128) {
            leaves[count++] = {offset, length};
            return;
        }
        const std::int64_t half = length / 2;
        self(self, offset, half, level + 1);
        self(self, offset + half, length - half, level + 1);
    };
    collect(collect, 0, n, 0);
    parallel_for(threads, count, [&](std::int64_t i, int) {
        sums[i] =
            serial_sum_abs2(x + leaves[i].offset, weight.from(leaves[i].offset), leaves[i].length);
    });
    int next = 0;
    auto combine = [&](auto&& self, std::int64_t length, int level) -> double {
        if (level == depth || length <= 128) return sums[next++];
        const std::int64_t half = length / 2;
        const double left = self(self, half, level + 1);
        return left + self(self, length - half, level + 1);
    };
    return combine(combine, n, 0);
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
    for_range(n, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t j = lo; j < hi; ++j) x[j] = y[j];
    });
}

template <class Scalar> void cp_a(Scalar* x, double a, const Scalar* y, std::int64_t n) {
    for_range(n, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t j = lo; j < hi; ++j) x[j] = a * y[j];
    });
}

template <class Scalar> void cp_w(Scalar* x, const double* w, const Scalar* y, std::int64_t n) {
    for_range(n, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t j = lo; j < hi; ++j) x[j] = w[j] * y[j];
    });
}

template <class Scalar> void upd_axpy(Scalar* x, double a, const Scalar* y, std::int64_t n) {
    for_range(n, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t j = lo; j < hi; ++j) x[j] = a * x[j] + y[j];
    });
}

template <class Scalar> void upd_xpay(Scalar* x, double a, const Scalar* y, std::int64_t n) {
    for_range(n, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t j = lo; j < hi; ++j) x[j] += a * y[j];
    });
}

template <class Scalar>
void upd_axpby(Scalar* x, double a, const Scalar* y, double b, std::int64_t n) {
    for_range(n, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t j = lo; j < hi; ++j) x[j] = a * x[j] + b * y[j];
    });
}

template <class Scalar>
void upd_xpawy(Scalar* x, double a, const double* w, const Scalar* y, std::int64_t n) {
    for_range(n, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t j = lo; j < hi; ++j) x[j] += a * w[j] * y[j];
    });
}

template <class Scalar>
void upd_axpwy(Scalar* x, double a, const double* w, const Scalar* y, std::int64_t n) {
    for_range(n, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t j = lo; j < hi; ++j) x[j] = a * x[j] + w[j] * y[j];
    });
}

} // namespace gorx::solver
