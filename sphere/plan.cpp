// Life cycle of a spherical plan. The plan begins with the matrix-vector header, whose two
// operations are thunks back to vexil_trafo and vexil_adjoint.
#include "sphere/fast_path.hpp"

#include <gorx/sphere.hpp>
#include <gorx/util.hpp>

#include <algorithm>

namespace {

constexpr std::uint32_t default_node_flags = VEXIL_DEFAULT_NODE_FLAGS;
constexpr std::int32_t default_cutoff = 6;

// The downcast holds only because this is installed on the header of a vexil_sphere_plan; a bare
// matvec_plan must not reach it.
void forward_thunk(matvec_plan* plan) {
    vexil_trafo(static_cast<vexil_sphere_plan*>(plan));
}
void adjoint_thunk(matvec_plan* plan) {
    vexil_adjoint(static_cast<vexil_sphere_plan*>(plan));
}

// Derived from flags on each call, so VEXIL_NO_FAST must stay as it was at initialisation: the
// same test decides whether the node plan is set up and later torn down.
bool has_node_plan(const vexil_sphere_plan* plan) {
    return !(plan->flags & VEXIL_NO_FAST);
}

} // namespace

void vexil_init_guru(vexil_sphere_plan* plan, std::int32_t N, std::int32_t M, std::uint32_t flags,
                     std::uint32_t node_flags, std::int32_t cutoff) {
    vexil_init_guru_threads(plan, N, M, flags, node_flags, cutoff, 1);
}

// Arrays without their VEXIL_OWN flag are not allocated and their pointers are left as they were,
// so the caller supplies them. A thread count below 1 becomes 1.
void vexil_init_guru_threads(vexil_sphere_plan* plan, std::int32_t N, std::int32_t M,
                             std::uint32_t flags, std::uint32_t node_flags, std::int32_t cutoff,
                             std::int32_t threads) {
    plan->flags = flags;
    plan->threads = std::max<std::int32_t>(threads, 1);
    plan->tables = nullptr;
    plan->scratch = nullptr;
    plan->N = N;
    plan->M_total = M;
    // Widened before the arithmetic, as the square soon leaves 32 bits: N = 32767 gives width
    // 65536 and 2^32 coefficients. N = 0 still gives 2 * 2 = 4.
    const std::int64_t width = 2 * static_cast<std::int64_t>(N) + 2;
    plan->N_total = width * width;
    if (flags & VEXIL_KEEP_F_HAT) plan->work_coeffs = gorx_alloc<gorx_complex>(plan->N_total);
    if (flags & VEXIL_OWN_F_HAT) plan->f_hat = gorx_alloc<gorx_complex>(plan->N_total);
    if (flags & VEXIL_OWN_F) plan->f = gorx_alloc<gorx_complex>(plan->M_total);
    // Two coordinates per node, node j at x[2j] and x[2j + 1].
    if (flags & VEXIL_OWN_X) plan->x = gorx_alloc<double>(2 * plan->M_total);
    if (has_node_plan(plan)) gorx::sphere::fast_init_plan(plan, node_flags, cutoff);
    plan->matvec_forward = forward_thunk;
    plan->matvec_adjoint = adjoint_thunk;
}

void vexil_init_advanced(vexil_sphere_plan* plan, std::int32_t N, std::int32_t M,
                         std::uint32_t flags) {
    vexil_init_guru(plan, N, M, flags, default_node_flags, default_cutoff);
}

void vexil_init(vexil_sphere_plan* plan, std::int32_t N, std::int32_t M) {
    vexil_init_advanced(plan, N, M, VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F);
}

void vexil_precompute_x(vexil_sphere_plan* plan) {
    // Only a plan with a node plan has node-dependent data.
    if (has_node_plan(plan)) gorx::sphere::fast_precompute_x(plan);
}

// The new count is stored first, because both the node plan and the scratch reservation take it
// from the plan. Without a node plan nothing else changes.
void vexil_set_threads(vexil_sphere_plan* plan, std::int32_t threads) {
    plan->threads = std::max<std::int32_t>(threads, 1);
    if (!has_node_plan(plan)) return;
    gorx_set_threads(&plan->node_plan, plan->threads);
    gorx::sphere::fast_reserve_scratch(plan);
}

// The old scratch goes while the plan still points to the tables it was reserved under; the new
// one is reserved after the switch. Only the pointer is kept and finalize does not free it, so the
// tables must outlive their use here. Null returns the plan to the default instance.
void vexil_use_tables(vexil_sphere_plan* plan, const gorx::sphere::tables* tables) {
    gorx::sphere::fast_release_scratch(plan);
    plan->tables = tables;
    if (has_node_plan(plan)) gorx::sphere::fast_reserve_scratch(plan);
}

void vexil_finalize(vexil_sphere_plan* plan) {
    if (!plan) return;
    gorx::sphere::fast_release_scratch(plan);
    if (has_node_plan(plan)) gorx::sphere::fast_finalize_plan(plan);
    // Released pointers are cleared so that a second finalize frees nothing twice.
    if (plan->flags & VEXIL_KEEP_F_HAT) {
        gorx_free(plan->work_coeffs);
        plan->work_coeffs = nullptr;
    }
    // Ownership is read from the flags, so setting an OWN bit after initialisation would free the
    // caller's array.
    if (plan->flags & VEXIL_OWN_F_HAT) {
        gorx_free(plan->f_hat);
        plan->f_hat = nullptr;
    }
    if (plan->flags & VEXIL_OWN_F) {
        gorx_free(plan->f);
        plan->f = nullptr;
    }
    if (plan->flags & VEXIL_OWN_X) {
        gorx_free(plan->x);
        plan->x = nullptr;
    }
    plan->work_coeffs = nullptr; // without VEXIL_KEEP_F_HAT it may alias the released f_hat
}
