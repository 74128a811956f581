// Damping factors of the reconstruction: coefficient weights that decay with the degree.
#pragma once

#include <span>

namespace gorx::reconstruction {

/// Fills the (2N+2)^2 entries of `damping`, in the coefficient layout of the spherical plans
/// (degree k, order n at (2N+2)(N+1-n) + (N+1+k)), with per_degree[k] for |n| <= k <= N and 0 on
/// every spare entry, so that the solver never moves those (N = per_degree.size() - 1).
void fill_damping(double* damping, std::span<const double> per_degree);

/// The program's damping:
///   oversampled (M >= (N+1)^2):  w^(k, n) = (k+1)^(-5/2)
///   interpolation (M < (N+1)^2): w^(k, n) = (k+1)^(-2)
void fill_damping(double* damping, int N, bool oversampled);

} // namespace gorx::reconstruction
