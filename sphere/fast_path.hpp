// The fast path of the spherical transform: its resources (the polynomial-transform set of the
// module state, each plan's two-dimensional node plan) and the three-stage pipeline.
#pragma once

#include <gorx/sphere.hpp>

#include <cstdint>

namespace gorx::sphere {

/// Builds `wisdom.poly_set`, one transform per order 0 ... n_max, when the precomputation keeps
/// the fast path and n_max > 4. Runs after the recurrence tables are built.
void build_poly_set(double threshold, std::uint32_t fpt_flags);
/// Releases what build_poly_set made.
void release_poly_set();

/// Creates the plan's node plan: bandwidths (2N+2, 2N+2), FFT lengths (4N, 4N).
void init_node_plan(vexil_sphere_plan* plan, std::uint32_t node_flags, std::int32_t cutoff);
void release_node_plan(vexil_sphere_plan* plan);

/// The pipelines for N > 4, in place in the coefficient array.
void fast_trafo(vexil_sphere_plan* plan);
void fast_adjoint(vexil_sphere_plan* plan);

} // namespace gorx::sphere
