// Operations on the spherical coefficient array shared by the direct and the fast transforms.
#include "sphere/coefficients.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gorx::sphere {

gorx_complex* prepare_work_coeffs(vexil_sphere_plan* plan) {
    if (plan->flags & VEXIL_KEEP_F_HAT)
        std::copy(plan->f_hat, plan->f_hat + plan->N_total, plan->work_coeffs);
    else
        plan->work_coeffs = plan->f_hat;
    if (plan->flags & VEXIL_ORTHONORMAL) scale_orthonormal(plan->work_coeffs, plan->N);
    return plan->work_coeffs;
}

void scale_orthonormal(gorx_complex* coeffs, std::int32_t N) {
    for (std::int32_t k = 0; k <= N; ++k) {
        const double factor = orthonormal_factor(k);
        for (std::int32_t n = -k; n <= k; ++n) order_row(coeffs, N, n)[k] *= factor;
    }
}

void clear_unused(gorx_complex* coeffs, std::int32_t N) {
    for (std::int32_t n = -N; n <= N + 1; ++n) {
        // Degrees -N-1 ... |n|-1 of order n.
        gorx_complex* row = order_row(coeffs, N, n);
        std::fill(row - (N + 1), row + std::abs(n), gorx_complex{});
    }
}

} // namespace gorx::sphere
