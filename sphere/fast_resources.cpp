// Resources of the fast spherical transform.
#include "sphere/fast_path.hpp"

#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>

namespace gorx::sphere {

void fast_precompute(double threshold, std::uint32_t fpt_flags, std::int32_t threads) {
    const std::int32_t n_max = wisdom.n_max;
    const std::int64_t row = n_max + 2;
    if (wisdom.alpha) {
        // The set borrows the rows of the whole tables, which live as long as it does.
        wisdom.poly_set = fpt_init(n_max + 1, wisdom.t_max,
                                   fpt_flags | FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS);
        // The low orders, of the longest degree ranges, cost the most; they are handed out first.
        parallel_for(threads, n_max + 1, [&](std::int64_t i, int) {
            const auto m = static_cast<std::int32_t>(i);
            fpt_precompute(wisdom.poly_set, m, wisdom.alpha + m * row, wisdom.beta + m * row,
                           wisdom.gamma + m * row, m, threshold);
        });
    } else {
        // Without whole tables the set copies each order's rows from temporaries, three rows
        // per thread.
        const std::int32_t slots = std::max(threads, 1);
        double* rows = gorx_alloc<double>(3 * row * slots);
        wisdom.poly_set = fpt_init(n_max + 1, wisdom.t_max, fpt_flags | FPT_SYMMETRIC_BLOCKS);
        parallel_for(threads, n_max + 1, [&](std::int64_t i, int slot) {
            const auto m = static_cast<std::int32_t>(i);
            double* alpha = rows + 3 * row * slot;
            double* beta = alpha + row;
            double* gamma = beta + row;
            alpha_al_row(alpha, n_max, m);
            beta_al_row(beta, n_max, m);
            gamma_al_row(gamma, n_max, m);
            fpt_precompute(wisdom.poly_set, m, alpha, beta, gamma, m, threshold);
        });
        gorx_free(rows);
    }
    fpt_reserve_slots(wisdom.poly_set, threads);
}

void fast_forget() {
    fpt_finalize(wisdom.poly_set);
    wisdom.poly_set = nullptr;
}

void fast_init_plan(vexil_sphere_plan* plan, std::uint32_t node_flags, std::int32_t cutoff) {
    // Bandwidth 2N+2 in both angles holds the Fourier indices -N-1 ... N; the grid of 4N points
    // oversamples it by about two.
    const int bandwidths[2] = {2 * plan->N + 2, 2 * plan->N + 2};
    const int lengths[2] = {4 * plan->N, 4 * plan->N};
    gorx_init_guru_threads(&plan->node_plan, 2, bandwidths, static_cast<int>(plan->M_total),
                           lengths, cutoff, node_flags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT,
                           plan->threads);
    plan->node_plan.f_hat = plan->f_hat;
    plan->node_plan.f = plan->f;
    // The node plan receives the nodes with their window data in fast_precompute_x; until then
    // it has none, and the fast transforms leave their output untouched.
    plan->node_plan.x = nullptr;
}

void fast_finalize_plan(vexil_sphere_plan* plan) {
    gorx_finalize(&plan->node_plan);
}

void fast_precompute_x(vexil_sphere_plan* plan) {
    plan->node_plan.x = plan->x;
    constexpr std::uint32_t window_modes =
        PRE_LIN_PSI | PRE_FG_SEEDS | PRE_TENSOR_PSI | PRE_PRODUCT_PSI;
    if (plan->node_plan.flags & window_modes) gorx_precompute_one_psi(&plan->node_plan);
}

} // namespace gorx::sphere
