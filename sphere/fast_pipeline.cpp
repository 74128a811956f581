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
#include "sphere/coefficients.hpp"
#include "sphere/fast_path.hpp"

#include <gorx/threads.hpp>

#include <algorithm>
#include <cmath>
#include <complex>

namespace gorx::sphere {

namespace {

using namespace std::complex_literals;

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
    gorx_complex above = 0.0; // a_{kappa+1}, with a_{N+1} = 0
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
    gorx_complex previous = 0.0; // D[k-1]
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

/// Threads of the plan's polynomial stage: its own count, at most the handles it has (its own,
/// or the slots of the default set).
int order_threads(const vexil_sphere_plan* plan) {
    const std::int32_t buffers = plan->scratch
                                     ? static_cast<std::int32_t>(plan->scratch->handles.size())
                                     : fpt_slot_count(tables_of(plan)->poly_set());
    return std::min<int>(plan->threads, buffers);
}

/// The handle of the plan's set that thread slot `slot` works with.
fpt_transform_set* order_set(const vexil_sphere_plan* plan, int slot) {
    return plan->scratch ? plan->scratch->handles[slot].get()
                         : fpt_slot(tables_of(plan)->poly_set(), slot);
}

void fast_trafo(vexil_sphere_plan* plan) {
    if (!plan->node_plan.x) return; // vexil_precompute_x has not run
    const std::int32_t N = plan->N;
    // The copy of f_hat (VEXIL_KEEP_F_HAT) and the orthonormal scaling are made per order inside
    // the threaded loop below: a serial pass over the whole array would cost as much as the
    // polynomial stage's share of a thread.
    const bool keep = plan->flags & VEXIL_KEEP_F_HAT;
    gorx_complex* coeffs = keep ? plan->work_coeffs : plan->f_hat;
    if (!keep) plan->work_coeffs = coeffs;
    point_node_plan(plan, coeffs);

    // Row 0 (order N+1) pads the node plan's index range and carries nothing.
    const std::int64_t width = 2 * std::int64_t{N} + 2;
    for (std::int64_t i = 0; i < width; ++i) coeffs[i] = 0.0;

    // Per order: polynomial stage, then the Chebyshev-to-Fourier conversion, in the order's row.
    const bool direct_poly = plan->flags & VEXIL_DIRECT_POLY_STEP;
    parallel_for(order_threads(plan), 2 * std::int64_t{N} + 1, [&](std::int64_t i, int slot) {
        const auto n = static_cast<std::int32_t>(i) - N;
        const std::int32_t m = std::abs(n);
        fpt_transform_set* set = order_set(plan, slot);
        gorx_complex* row = order_row(coeffs, N, n);
        // Only degrees |n| ... N of the row are read; the stage overwrites the rest.
        if (keep)
            std::copy(order_row(plan->f_hat, N, n) + m, order_row(plan->f_hat, N, n) + N + 1,
                      row + m);
        if (plan->flags & VEXIL_ORTHONORMAL)
            for (std::int32_t k = m; k <= N; ++k) row[k] *= orthonormal_factor(k);
        if (direct_poly)
            fpt_trafo_direct(set, m, row + m, row, N, 0);
        else
            fpt_trafo(set, m, row + m, row, N, 0);
        if (n % 2 == 0)
            chebyshev_to_fourier_even(row, N);
        else
            chebyshev_to_fourier_odd(row, N);
    });

    if (plan->flags & VEXIL_DIRECT_NODE_STEP)
        gorx_trafo_direct(&plan->node_plan);
    else
        gorx_trafo_2d(&plan->node_plan);
}

void fast_adjoint(vexil_sphere_plan* plan) {
    if (!plan->node_plan.x) return; // vexil_precompute_x has not run
    const std::int32_t N = plan->N;
    gorx_complex* coeffs = plan->f_hat;
    point_node_plan(plan, coeffs);

    if (plan->flags & VEXIL_DIRECT_NODE_STEP)
        gorx_adjoint_direct(&plan->node_plan);
    else
        gorx_adjoint_2d(&plan->node_plan);

    // Per order: the transposed conversion, then the transposed polynomial stage.
    const bool direct_poly = plan->flags & VEXIL_DIRECT_POLY_STEP;
    parallel_for(order_threads(plan), 2 * std::int64_t{N} + 1, [&](std::int64_t i, int slot) {
        const auto n = static_cast<std::int32_t>(i) - N;
        const std::int32_t m = std::abs(n);
        fpt_transform_set* set = order_set(plan, slot);
        gorx_complex* row = order_row(coeffs, N, n);
        if (n % 2 == 0)
            fourier_to_chebyshev_even(row, N);
        else
            fourier_to_chebyshev_odd(row, N);
        if (direct_poly)
            fpt_transposed_direct(set, m, row + m, row, N, 0);
        else
            fpt_transposed(set, m, row + m, row, N, 0);
        // The orthonormal scaling and the clearing of the degrees below |n| (what
        // scale_orthonormal and clear_unused do for the whole array) row by row, on the threads.
        if (plan->flags & VEXIL_ORTHONORMAL)
            for (std::int32_t k = m; k <= N; ++k) row[k] *= orthonormal_factor(k);
        if (plan->flags & VEXIL_CLEAR_UNUSED) std::fill(row - (N + 1), row + m, gorx_complex{});
    });
    // Row 0 (order N+1) carries no coefficient.
    if (plan->flags & VEXIL_CLEAR_UNUSED)
        std::fill_n(coeffs, 2 * std::int64_t{N} + 2, gorx_complex{});
}

} // namespace gorx::sphere
