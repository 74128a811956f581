// The direct spherical transforms: per node, a Clenshaw sum of the Legendre recurrence for each
// order, O(M N^2). They read the whole recurrence tables the plan reads (sphere/plan_tables.hpp).
#pragma once

#include <gorx/sphere.hpp>

namespace gorx::sphere {

/// f_j = sum_{n=-N}^{N} e^{i n phi_j} sum_{k=|n|}^{N} f_hat(k, n) P~_k^{|n|}(cos theta_j).
void direct_trafo(vexil_sphere_plan* plan);
/// f_hat(k, n) = sum_j f_j P~_k^{|n|}(cos theta_j) e^{-i n phi_j}; spare entries become zero.
void direct_adjoint(vexil_sphere_plan* plan);

} // namespace gorx::sphere
