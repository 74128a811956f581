// The fast path of the spherical module (N > 4): the resources it keeps in each plan and the two
// pipelines. The module functions call these at fixed points; each call site has already checked
// the conditions (no VEXIL_NO_FAST, tables of n_max >= N with a fast path).
#pragma once

#include "sphere/plan_tables.hpp"

#include <gorx/sphere.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace gorx::sphere {

/// The polynomial stage's buffers of a plan with tables of its own: handle s serves the orders
/// that thread slot s runs.
struct plan_scratch {
    struct release {
        void operator()(fpt_transform_set* handle) const noexcept { fpt_release_handle(handle); }
    };
    std::vector<std::unique_ptr<fpt_transform_set, release>> handles;
};

/// Creates the plan's node_plan for its N and M.
void fast_init_plan(vexil_sphere_plan* plan, std::uint32_t node_flags, std::int32_t cutoff);
/// Releases the plan's node_plan.
void fast_finalize_plan(vexil_sphere_plan* plan);
/// Prepares the node_plan's window data for the plan's current nodes.
void fast_precompute_x(vexil_sphere_plan* plan);
/// A plan with tables of its own that have a polynomial set: handles of the set up to the plan's
/// thread count (those it has are kept).
void fast_reserve_scratch(vexil_sphere_plan* plan);
/// Releases the plan's handles.
void fast_release_scratch(vexil_sphere_plan* plan);
/// Polynomial stage, Chebyshev-to-Fourier conversion and node stage, forward and adjoint.
void fast_trafo(vexil_sphere_plan* plan);
void fast_adjoint(vexil_sphere_plan* plan);

} // namespace gorx::sphere
