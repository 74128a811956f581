// Direct polynomial transforms by Clenshaw summation, O(k_end^2). Forward: f at Chebyshev nodes
//   (hi, lo) <- (hi (alpha[d+1] z + beta[d+1]) + lo, a[d-1] + gamma[d+1] hi), d = k_end-1 ... 1,
//   f(z) = (hi (alpha[1] z + beta[1]) + lo) gamma[0],
// then one analysis transform; transposed: the transposed cosine transform, then
//   out[k] = sum_j P_k(z_j) v_j  with the recurrence run forwards for every node.
#include "fpt/set.hpp"

#include <gorx/util.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gorx::fpt {
namespace {

constexpr double pi = std::numbers::pi;
constexpr int lanes = 8; // nodes evaluated together (independent recurrences)

// out[i] = f(z[i]) for i < count, with a[0 ... k_end] the coefficients of P_0 ... P_k_end.
// Real and imaginary parts run as separate lanes with the same real recurrence.
void clenshaw_values(const fpt_transform_record& r, const gorx_complex* a, std::int32_t k_end,
                     const double* z, std::int32_t count, gorx_complex* out) {
    const double* alpha = r.alpha;
    const double* beta = r.beta;
    const double* gamma = r.gamma;
    if (k_end == 0) {
        std::fill(out, out + count, r.gamma_0 * a[0]);
        return;
    }
    const double* ad = reinterpret_cast<const double*>(a); // a[k] = (ad[2k], ad[2k+1])
    double* od = reinterpret_cast<double*>(out);
    for (std::int32_t i0 = 0; i0 < count; i0 += lanes) {
        const int w = static_cast<int>(std::min<std::int32_t>(lanes, count - i0));
        double zs[2 * lanes], hi[2 * lanes], lo[2 * lanes];
        for (int i = 0; i < 2 * lanes; ++i) {
            zs[i] = i / 2 < w ? z[i0 + i / 2] : 0.0;
            hi[i] = ad[2 * k_end + i % 2];
            lo[i] = ad[2 * (k_end - 1) + i % 2];
        }
        for (std::int32_t d = k_end - 1; d >= 1; --d) {
            const double al = alpha[d + 1], be = beta[d + 1], ga = gamma[d + 1];
            const double a_re = ad[2 * (d - 1)], a_im = ad[2 * (d - 1) + 1];
            for (int i = 0; i < 2 * lanes; ++i) {
                const double next = hi[i] * (al * zs[i] + be) + lo[i];
                lo[i] = (i % 2 == 0 ? a_re : a_im) + ga * hi[i];
                hi[i] = next;
            }
        }
        for (int i = 0; i < 2 * w; ++i)
            od[2 * i0 + i] = (hi[i] * (alpha[1] * zs[i] + beta[1]) + lo[i]) * r.gamma_0;
    }
}

// Nodes cos(pi (i + 1/2) / (k_end + 1)) of the node-values mode.
void fill_direct_nodes(fpt_transform_set& set, std::int32_t k_end) {
    for (std::int32_t i = 0; i <= k_end; ++i)
        set.direct_nodes[i] = std::cos(pi / (k_end + 1) * (i + 0.5));
}

// a[0 ... k_end]: zeros below k_start, then x.
void load_coefficients(gorx_complex* a, const gorx_complex* x, std::int32_t k_start,
                       std::int32_t k_end) {
    std::copy(x, x + (k_end - k_start + 1), a + k_start);
    std::fill(a, a + k_start, gorx_complex{});
}

// Grid of the coefficient mode: Nd = 2^ed >= k_end + 1 nodes of table ed - 2. The smallest grid
// has 4 nodes, which serves k_end < 3 as well.
void coefficient_grid(std::int32_t k_end, int* Nd, int* ed) {
    gorx_next_power_of_2_exp_int(k_end + 1, Nd, ed);
    if (*ed < 2) {
        *Nd = 4;
        *ed = 2;
    }
}

bool direct_callable(const fpt_transform_set* set, std::int32_t m, std::int32_t k_end) {
    return callable(set, m, k_end) && !(set->flags & FPT_FAST_ONLY);
}

} // namespace
} // namespace gorx::fpt

using namespace gorx::fpt;

void fpt_trafo_direct(fpt_transform_set* set, std::int32_t m, const gorx_complex* x,
                      gorx_complex* y, std::int32_t k_end, std::uint32_t flags) {
    if (!direct_callable(set, m, k_end)) return;
    const fpt_transform_record& r = set->transforms[m];
    const std::int32_t k_start = r.first_degree;
    if (flags & FPT_NODE_VALUES) {
        fill_direct_nodes(*set, k_end);
        gorx_complex* a = set->aux_buffer;
        load_coefficients(a, x, k_start, k_end); // x may overlap y
        clenshaw_values(r, a, k_end, set->direct_nodes, k_end + 1, y);
        return;
    }
    int Nd = 0, ed = 0;
    coefficient_grid(k_end, &Nd, &ed);
    gorx_complex* a = set->direct_buffer;
    gorx_complex* values = set->aux_buffer;
    load_coefficients(a, x, k_start, k_end);
    clenshaw_values(r, a, k_end, set->node_tables[ed - 2], Nd, values);
    // REDFT10 of values at Nd nodes gives Nd/2 times the coefficients, twice that for T_0.
    analysis(*set, ed - 2, values);
    values[0] *= 0.5;
    const double scale = 2.0 / (2.0 * Nd);
    for (std::int32_t j = 0; j <= k_end; ++j) y[j] = values[j] * scale;
}

void eval_sum_clenshaw_transposed(std::int32_t N, std::int32_t M, gorx_complex* out,
                                  const double* nodes, gorx_complex* v, gorx_complex* scratch,
                                  const double* A, const double* B, const double* G, double g0) {
    // Per node the recurrence runs forwards: after step k, v[j] = P_k(nodes[j]) v_j and
    // scratch[j] = P_{k-1}(nodes[j]) v_j, and out[k] collects the sum of v. The nodes go in
    // runs of `lanes`, real and imaginary parts as separate lanes, held in registers over all
    // k; each run adds its partial sum to out[k].
    std::fill(out, out + std::max(N, 0) + 1, gorx_complex{});
    double* vd = reinterpret_cast<double*>(v);
    double* sd = reinterpret_cast<double*>(scratch);
    double* od = reinterpret_cast<double*>(out);
    const auto add_sum = [od](std::int32_t k, const double* p) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < 2 * lanes; i += 2) {
            re += p[i];
            im += p[i + 1];
        }
        od[2 * k] += re;
        od[2 * k + 1] += im;
    };
    for (std::int32_t j0 = 0; j0 <= M; j0 += lanes) {
        const int w = static_cast<int>(std::min<std::int32_t>(lanes, M + 1 - j0));
        double x[2 * lanes], cur[2 * lanes], prev[2 * lanes];
        for (int i = 0; i < 2 * lanes; ++i) {
            const bool inside = i / 2 < w;
            x[i] = inside ? nodes[j0 + i / 2] : 0.0;
            cur[i] = inside ? vd[2 * j0 + i] * g0 : 0.0;
            prev[i] = 0.0;
        }
        add_sum(0, cur);
        for (std::int32_t k = 1; k <= N; ++k) {
            const double a = A[k - 1], b = B[k - 1], g = k >= 2 ? G[k - 1] : 0.0;
            for (int i = 0; i < 2 * lanes; ++i) {
                const double next = prev[i] * g + cur[i] * (a * x[i] + b);
                prev[i] = cur[i];
                cur[i] = next;
            }
            add_sum(k, cur);
        }
        for (int i = 0; i < 2 * w; ++i) {
            vd[2 * j0 + i] = cur[i];
            if (N >= 1) sd[2 * j0 + i] = prev[i];
        }
    }
}

void fpt_transposed_direct(fpt_transform_set* set, std::int32_t m, gorx_complex* x, gorx_complex* y,
                           std::int32_t k_end, std::uint32_t flags) {
    if (!direct_callable(set, m, k_end)) return;
    const fpt_transform_record& r = set->transforms[m];
    const std::int32_t k_start = r.first_degree;
    gorx_complex* aux = set->aux_buffer;
    const std::int32_t count = k_end - k_start + 1;
    if (flags & FPT_NODE_VALUES) {
        // The summation runs on a copy, so y stays as it was.
        fill_direct_nodes(*set, k_end);
        gorx_complex* v = set->direct_buffer;
        std::copy(y, y + k_end + 1, v);
        eval_sum_clenshaw_transposed(k_end, k_end, aux, set->direct_nodes, v, set->cascade_buffer,
                                     r.alpha + 1, r.beta + 1, r.gamma + 1, r.gamma_0);
        std::copy(aux + k_start, aux + k_start + count, x);
        return;
    }
    int Nd = 0, ed = 0;
    coefficient_grid(k_end, &Nd, &ed);
    // Transpose of the scaling and analysis: REDFT10^T = REDFT01 diag(2, 1, ..., 1) cancels the
    // halving of entry 0.
    std::copy(y, y + k_end + 1, aux);
    std::fill(aux + k_end + 1, aux + Nd, gorx_complex{});
    const double scale = 2.0 / (2.0 * Nd);
    for (std::int32_t j = 0; j < Nd; ++j) aux[j] *= scale;
    synthesis(*set, ed - 2, aux);
    gorx_complex* sums = set->direct_buffer;
    eval_sum_clenshaw_transposed(k_end, Nd - 1, sums, set->node_tables[ed - 2], aux,
                                 set->cascade_buffer, r.alpha + 1, r.beta + 1, r.gamma + 1,
                                 r.gamma_0);
    std::copy(sums + k_start, sums + k_start + count, x);
}
