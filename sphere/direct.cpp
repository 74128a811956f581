// Direct spherical transforms. Row m of the tables gives, from slot m+1 on,
//   P_{s} = alpha[s] t P_{s-1} + gamma[s] P_{s-2},   P_m = gamma[0] (1 - t^2)^{m/2},
// so that P_s = P~_s^m(t); the forward sum runs Clenshaw's scheme backwards over the degrees,
// the adjoint runs the recurrence forwards and scatters into the degrees.
#include "sphere/direct.hpp"

#include "sphere/coefficients.hpp"
#include "sphere/plan_tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gorx::sphere {

namespace {

struct node_point {
    double t;   // cos theta
    double phi; // longitude
};

node_point node(const vexil_sphere_plan* plan, std::int64_t j) {
    return {std::cos(two_pi * plan->x[2 * j + 1]), two_pi * plan->x[2 * j]};
}

// Row m of a whole table of bandwidth n_max.
const double* table_row(const double* table, std::int32_t n_max, std::int32_t m) {
    return table + m * (std::int64_t{n_max} + 2);
}

// P~_m^m(t) = gamma[0] (1 - t^2)^{m/2}.
double start_value(const double* gamma, double t, std::int32_t m) {
    return gamma[0] * std::pow(1.0 - t * t, 0.5 * m);
}

} // namespace

void direct_trafo(vexil_sphere_plan* plan) {
    const tables& rows = *tables_of(plan);
    const std::int32_t N = plan->N;
    gorx_complex* coeffs = prepare_work_coeffs(plan);
    if (N == 0) {
        std::fill(plan->f, plan->f + plan->M_total, coeffs[3]);
        return;
    }
    for (std::int64_t j = 0; j < plan->M_total; ++j) {
        const auto [t, phi] = node(plan, j);
        gorx_complex sum = 0.0;
        for (std::int32_t n = -N; n <= N; ++n) {
            const std::int32_t m = std::abs(n);
            const double* alpha = table_row(rows.alpha(), rows.n_max(), m);
            const double* gamma = table_row(rows.gamma(), rows.n_max(), m);
            const gorx_complex* c = order_row(coeffs, N, n);
            // S = sum_{k=m}^{N} c_k P_k / P_m by the backward scheme
            //   (b0, b1) <- (c_{s-2} + gamma[s] b1, b0 + alpha[s] t b1),  s = N ... m+2.
            gorx_complex s_m = c[N];
            if (m < N) {
                gorx_complex b1 = c[N], b0 = c[N - 1];
                for (std::int32_t s = N; s >= m + 2; --s) {
                    const gorx_complex next_b0 = c[s - 2] + gamma[s] * b1;
                    b1 = b0 + (alpha[s] * t) * b1;
                    b0 = next_b0;
                }
                s_m = b0 + (alpha[m + 1] * t) * b1;
            }
            sum += s_m * start_value(gamma, t, m) * std::exp(gorx_complex(0.0, n * phi));
        }
        plan->f[j] = sum;
    }
}

void direct_adjoint(vexil_sphere_plan* plan) {
    const tables& rows = *tables_of(plan);
    const std::int32_t N = plan->N;
    gorx_complex* coeffs = plan->f_hat;
    std::fill(coeffs, coeffs + plan->N_total, gorx_complex{});
    if (N == 0) {
        for (std::int64_t j = 0; j < plan->M_total; ++j) coeffs[3] += plan->f[j];
    } else {
        for (std::int64_t j = 0; j < plan->M_total; ++j) {
            const auto [t, phi] = node(plan, j);
            for (std::int32_t n = -N; n <= N; ++n) {
                const std::int32_t m = std::abs(n);
                const double* alpha = table_row(rows.alpha(), rows.n_max(), m);
                const double* gamma = table_row(rows.gamma(), rows.n_max(), m);
                gorx_complex* c = order_row(coeffs, N, n);
                // u_s = f_j P_s(t) e^{-i n phi}, s = m ... N, by the forward recurrence.
                const gorx_complex v =
                    plan->f[j] * start_value(gamma, t, m) * std::exp(gorx_complex(0.0, -n * phi));
                c[m] += v;
                if (m == N) continue;
                gorx_complex u0 = v, u1 = (alpha[m + 1] * t) * v;
                c[m + 1] += u1;
                for (std::int32_t s = m + 2; s <= N; ++s) {
                    const gorx_complex u = (alpha[s] * t) * u1 + gamma[s] * u0;
                    c[s] += u;
                    u0 = u1;
                    u1 = u;
                }
            }
        }
    }
    if (plan->flags & VEXIL_ORTHONORMAL) scale_orthonormal(coeffs, N);
    if (plan->flags & VEXIL_CLEAR_UNUSED) clear_unused(coeffs, N);
}

} // namespace gorx::sphere
