// The fast spherical Fourier transform for N > 4, in place in the (2N+2) x (2N+2) coefficient
// array (row N+1-n holds order n, column N+1+k degree k):
//
//   1. per order n, a fast polynomial transform turns sum_k f^(k, n) P_k^{|n|} into Chebyshev
//      coefficients a_0 ... a_N in cos(theta) (odd orders lack their factor sin(theta));
//   2. each row becomes a Fourier series sum_kappa B[kappa] e^{-i kappa theta};
//   3. one two-dimensional nonequispaced FFT evaluates sum_{n,kappa} B_n[kappa] e^{i n phi}
//      e^{-i kappa theta} at the nodes.
//
// The adjoint runs the transposed stages in reverse order.
#include "sphere/fast_path.hpp"

#include <cmath>
#include <complex>

namespace gorx::sphere {

namespace {

using namespace std::complex_literals;

struct coefficient_rows {
    gorx_complex* data;
    std::int32_t N;

    std::int64_t width() const { return 2 * std::int64_t{N} + 2; }
    // The entry of order n in column N+1+kappa is row(n)[kappa].
    gorx_complex* row(std::int32_t n) const { return data + width() * (N + 1 - n) + (N + 1); }
};

void scale_orthonormal(const coefficient_rows& c) {
    constexpr double inv_four_pi = 0.07957747154594767;
    for (std::int32_t k = 0; k <= c.N; ++k) {
        const double s = std::sqrt((2.0 * k + 1.0) * inv_four_pi);
        for (std::int32_t n = -k; n <= k; ++n) c.row(n)[k] *= s;
    }
}

// Even orders: sum_k a_k cos(k theta) = sum_kappa B[kappa] e^{-i kappa theta} with
// B[0] = a_0 and B[+-kappa] = a_kappa / 2.
void chebyshev_to_fourier_even(gorx_complex* b, std::int32_t N) {
    for (std::int32_t kappa = 1; kappa <= N; ++kappa) {
        b[kappa] *= 0.5;
        b[-kappa] = b[kappa];
    }
    b[-N - 1] = 0.0;
}

// Odd orders: sin(theta) sum_k a_k cos(k theta) = sum_kappa (a'_{kappa-1} - a_{kappa+1})/2
// sin(kappa theta) with a'_0 = 2 a_0, hence B[kappa] = (i/4)(a'_{kappa-1} - a_{kappa+1}) and
// B[-kappa] = -B[kappa]. Runs downwards, carrying the overwritten a_{kappa+1}.
void chebyshev_to_fourier_odd(gorx_complex* b, std::int32_t N) {
    gorx_complex above = 0.0;  // a_{kappa+1}, with a_{N+1} = 0
    for (std::int32_t kappa = N; kappa >= 1; --kappa) {
        const gorx_complex here = b[kappa];
        const gorx_complex below = kappa == 1 ? 2.0 * b[0] : b[kappa - 1];
        const gorx_complex value = 0.25i * (below - above);
        b[kappa] = value;
        b[-kappa] = -value;
        above = here;
    }
    b[0] = 0.0;
    b[-N - 1] = 0.0;
}

// Transposes of the two conversions: even a_kappa = (B[kappa] + B[-kappa]) / 2, a_0 = B[0];
// odd, with D[kappa] = B[kappa] - B[-kappa] and D[0] = D[N+1] = 0:
//   a_0 = -(i/2) D[1],   a_k = -(i/4)(D[k+1] - D[k-1])   (1 <= k <= N).
void fourier_to_chebyshev_even(gorx_complex* b, std::int32_t N) {
    for (std::int32_t kappa = 1; kappa <= N; ++kappa) b[kappa] = 0.5 * (b[kappa] + b[-kappa]);
}

void fourier_to_chebyshev_odd(gorx_complex* b, std::int32_t N) {
    for (std::int32_t kappa = 1; kappa <= N; ++kappa) b[kappa] -= b[-kappa];
    gorx_complex previous = 0.0;  // D[k-1]
    for (std::int32_t k = 0; k <= N; ++k) {
        const gorx_complex here = k == 0 ? gorx_complex{0.0} : b[k];
        const gorx_complex next = k < N ? b[k + 1] : gorx_complex{0.0};
        b[k] = k == 0 ? -0.5i * next : -0.25i * (next - previous);
        previous = here;
    }
}

void point_node_plan(vexil_sphere_plan* plan, gorx_complex* coefficients) {
    plan->node_plan.f_hat = coefficients;
    plan->node_plan.x = plan->x;
    plan->node_plan.f = plan->f;
}

} // namespace

void fast_trafo(vexil_sphere_plan* plan) {
    const std::int32_t N = plan->N;
    if (plan->flags & VEXIL_KEEP_F_HAT) {
        for (std::int64_t i = 0; i < plan->N_total; ++i) plan->work_coeffs[i] = plan->f_hat[i];
    } else {
        plan->work_coeffs = plan->f_hat;
    }
    const coefficient_rows c{plan->work_coeffs, N};
    point_node_plan(plan, plan->work_coeffs);
    if (plan->flags & VEXIL_ORTHONORMAL) scale_orthonormal(c);

    const bool direct_poly = plan->flags & VEXIL_DIRECT_POLY_STEP;
    for (std::int32_t n = -N; n <= N; ++n) {
        const std::int32_t m = std::abs(n);
        gorx_complex* row = c.row(n);
        if (direct_poly)
            fpt_trafo_direct(wisdom.poly_set, m, row + m, row, N, 0);
        else
            fpt_trafo(wisdom.poly_set, m, row + m, row, N, 0);
    }

    gorx_complex* spare_row = c.row(N + 1) - (N + 1);
    for (std::int64_t i = 0; i < c.width(); ++i) spare_row[i] = 0.0;
    for (std::int32_t n = -N; n <= N; ++n) {
        if (n % 2 == 0)
            chebyshev_to_fourier_even(c.row(n), N);
        else
            chebyshev_to_fourier_odd(c.row(n), N);
    }

    if (plan->flags & VEXIL_DIRECT_NODE_STEP)
        gorx_trafo_direct(&plan->node_plan);
    else
        gorx_trafo_2d(&plan->node_plan);
}

void fast_adjoint(vexil_sphere_plan* plan) {
    const std::int32_t N = plan->N;
    const coefficient_rows c{plan->f_hat, N};
    point_node_plan(plan, plan->f_hat);

    if (plan->flags & VEXIL_DIRECT_NODE_STEP)
        gorx_adjoint_direct(&plan->node_plan);
    else
        gorx_adjoint_2d(&plan->node_plan);

    for (std::int32_t n = -N; n <= N; ++n) {
        if (n % 2 == 0)
            fourier_to_chebyshev_even(c.row(n), N);
        else
            fourier_to_chebyshev_odd(c.row(n), N);
    }

    const bool direct_poly = plan->flags & VEXIL_DIRECT_POLY_STEP;
    for (std::int32_t n = -N; n <= N; ++n) {
        const std::int32_t m = std::abs(n);
        gorx_complex* row = c.row(n);
        if (direct_poly)
            fpt_transposed_direct(wisdom.poly_set, m, row + m, row, N, 0);
        else
            fpt_transposed(wisdom.poly_set, m, row + m, row, N, 0);
    }

    if (plan->flags & VEXIL_ORTHONORMAL) scale_orthonormal(c);
    // Clearing the entries outside the triangle |n| <= k <= N is shared with the direct adjoint.
}

} // namespace gorx::sphere
