// Backward (Clenshaw-type) evaluation of associated polynomials at a run of nodes, shared by the
// precomputation and its stability test.
#pragma once

#include <algorithm>
#include <cstdint>

namespace fpt_detail {

/// Nodes evaluated together: independent recurrences keep the pipelines busy.
constexpr int clenshaw_lanes = 8;

/// For the w <= clenshaw_lanes nodes x[0 ... w-1] and k >= 1:
///   y = Q^{r+1}_{k-1}(x), z = Q^r_k(x)   with A = alpha + r, B = beta + r, G = gamma + r,
/// by  f = 1, e = 0;  (f, e) <- ((A[j] x + B[j]) f + e, G[j] f) for j = k ... 2;
///     y = f,  z = e + f (A[1] x + B[1]).
inline void clenshaw_pairs(const double* x, int w, std::int32_t k, const double* A, const double* B,
                           const double* G, double* y, double* z) {
    double xs[clenshaw_lanes], f[clenshaw_lanes], e[clenshaw_lanes];
    for (int i = 0; i < clenshaw_lanes; ++i) {
        xs[i] = i < w ? x[i] : 0.0;
        f[i] = 1.0;
        e[i] = 0.0;
    }
    for (std::int32_t j = k; j >= 2; --j) {
        const double a = A[j], b = B[j], g = G[j];
        for (int i = 0; i < clenshaw_lanes; ++i) {
            const double next = (a * xs[i] + b) * f[i] + e[i];
            e[i] = g * f[i];
            f[i] = next;
        }
    }
    for (int i = 0; i < w; ++i) {
        y[i] = f[i];
        z[i] = e[i] + f[i] * (A[1] * xs[i] + B[1]);
    }
}

/// clenshaw_pairs over any number of nodes, without a threshold (k >= 0).
inline void clenshaw_pairs_all(const double* x, std::int32_t count, std::int32_t k, const double* A,
                               const double* B, const double* G, double* y, double* z) {
    if (k == 0) {
        std::fill(y, y + count, 0.0);
        std::fill(z, z + count, 1.0);
        return;
    }
    for (std::int32_t i = 0; i < count; i += clenshaw_lanes) {
        const int w = static_cast<int>(std::min<std::int32_t>(clenshaw_lanes, count - i));
        clenshaw_pairs(x + i, w, k, A, B, G, y + i, z + i);
    }
}

} // namespace fpt_detail
