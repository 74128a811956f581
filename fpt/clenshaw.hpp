// Evaluation of associated polynomials at a run of nodes for the precomputation: backwards from
// one top degree (Clenshaw-type, the ordinary blocks and their stability test), and forwards in
// the degree for one shift (the stabilised blocks, which all share the shifts 1 and 2).
#pragma once

#include <algorithm>
#include <cstdint>

namespace gorx::fpt {

/// Nodes evaluated together: independent recurrences keep the pipelines busy (each step waits
/// for the previous one of its node; 32 nodes hide that latency, 8 did not).
constexpr int clenshaw_lanes = 32;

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

/// One value vector wanted from a forward run: Q^r_j at the first `count` nodes, into `dest`.
struct forward_target {
    std::int32_t j;
    std::int32_t count;
    double* dest;
};

/// Q^r_j (A = alpha + r, B = beta + r, G = gamma + r) for every target, targets[0 ... n) sorted by
/// j, at the nodes x[0 ... count) of the targets, by the forward recurrence
///   Q_0 = 1,  Q_1 = A[1] x + B[1],  Q_j = (A[j] x + B[j]) Q_{j-1} + G[j] Q_{j-2},
/// one run per lane group up to the largest j still wanted there. Reads A, B, G up to that j.
inline void forward_values(const double* x, const forward_target* targets, std::int32_t n,
                           const double* A, const double* B, const double* G) {
    std::int32_t count = 0;
    for (std::int32_t t = 0; t < n; ++t) count = std::max(count, targets[t].count);
    for (std::int32_t i0 = 0; i0 < count; i0 += clenshaw_lanes) {
        const int w = static_cast<int>(std::min<std::int32_t>(clenshaw_lanes, count - i0));
        std::int32_t top = -1;
        for (std::int32_t t = 0; t < n; ++t)
            if (targets[t].count > i0) top = std::max(top, targets[t].j);
        double xs[clenshaw_lanes], q[clenshaw_lanes], q_prev[clenshaw_lanes];
        for (int i = 0; i < clenshaw_lanes; ++i) {
            xs[i] = i < w ? x[i0 + i] : 0.0;
            q[i] = 1.0;
            q_prev[i] = 0.0;
        }
        std::int32_t next = 0; // first target not yet served
        const auto serve = [&](std::int32_t j) {
            for (; next < n && targets[next].j == j; ++next) {
                const forward_target& t = targets[next];
                const int stored = static_cast<int>(std::min<std::int32_t>(w, t.count - i0));
                for (int i = 0; i < stored; ++i) t.dest[i0 + i] = q[i];
            }
        };
        serve(0);
        for (std::int32_t j = 1; j <= top; ++j) {
            const double a = A[j], b = B[j];
            if (j == 1) {
                for (int i = 0; i < clenshaw_lanes; ++i) {
                    q_prev[i] = q[i];
                    q[i] = a * xs[i] + b;
                }
            } else {
                const double g = G[j];
                for (int i = 0; i < clenshaw_lanes; ++i) {
                    const double value = (a * xs[i] + b) * q[i] + g * q_prev[i];
                    q_prev[i] = q[i];
                    q[i] = value;
                }
            }
            serve(j);
        }
    }
}

} // namespace gorx::fpt
