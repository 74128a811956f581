// Resources of the fast spherical transform kept in each plan: the node plan and its window
// data, and the polynomial stage's buffers of a plan with tables of its own.
#include "sphere/fast_path.hpp"

namespace gorx::sphere {

void fast_reserve_scratch(vexil_sphere_plan* plan) {
    fpt_transform_set* set = plan->tables ? plan->tables->poly_set() : nullptr;
    if (set == nullptr) return;
    if (plan->scratch == nullptr) plan->scratch = new plan_scratch;
    auto& handles = plan->scratch->handles;
    while (static_cast<std::int32_t>(handles.size()) < plan->threads) {
        std::unique_ptr<fpt_transform_set, plan_scratch::release> handle(fpt_make_handle(set));
        handles.push_back(std::move(handle));
    }
}

void fast_release_scratch(vexil_sphere_plan* plan) {
    delete plan->scratch;
    plan->scratch = nullptr;
}

void fast_init_plan(vexil_sphere_plan* plan, std::uint32_t node_flags, std::int32_t cutoff) {
    // Bandwidth 2N+2 in both angles holds the Fourier indices -N-1 ... N; the grid of 4N points
    // oversamples it by about two.
    const int bandwidths[2] = {2 * plan->N + 2, 2 * plan->N + 2};
    const int lengths[2] = {4 * plan->N, 4 * plan->N};
    // The Fourier coefficients the polynomial stage hands over are those of a function on the
    // sphere over the doubled colatitude, B_n[-kappa] = (-1)^n B_n[kappa] and B_n[-N-1] = 0,
    // and its transposed conversions read B_n[kappa] and B_n[-kappa] together: the node
    // transform may keep to that symmetry (two orders by one FFT).
    gorx_init_guru_threads(&plan->node_plan, 2, bandwidths, static_cast<int>(plan->M_total),
                           lengths, cutoff, node_flags | COLATITUDE_SYMMETRY,
                           FFTW_ESTIMATE | FFTW_DESTROY_INPUT, plan->threads);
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
