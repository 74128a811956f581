// The fast path of the spherical module (N > 4): the resources it keeps in `wisdom` and in each
// plan, and the two pipelines. The module functions call these at fixed points; each call site
// has already checked the conditions (no VEXIL_NO_FAST, n_max > 4 for the module state).
#pragma once

#include <gorx/sphere.hpp>

#include <cstdint>

namespace gorx::sphere {

/// Builds wisdom.poly_set from the tables (or from temporary rows with VEXIL_NO_TABLES), the
/// orders on `threads` threads, and gives it that many slots.
void fast_precompute(double threshold, std::uint32_t fpt_flags, std::int32_t threads);
/// Releases wisdom.poly_set.
void fast_forget();
/// Creates the plan's node_plan for its N and M.
void fast_init_plan(vexil_sphere_plan* plan, std::uint32_t node_flags, std::int32_t cutoff);
/// Releases the plan's node_plan.
void fast_finalize_plan(vexil_sphere_plan* plan);
/// Prepares the node_plan's window data for the plan's current nodes.
void fast_precompute_x(vexil_sphere_plan* plan);
/// Polynomial stage, Chebyshev-to-Fourier conversion and node stage, forward and adjoint.
void fast_trafo(vexil_sphere_plan* plan);
void fast_adjoint(vexil_sphere_plan* plan);

} // namespace gorx::sphere
