// The choice of the Tikhonov parameter lambda of
//   min ||y - A a||_W^2 + lambda ||D a||^2,   a_lambda = H_lambda^{-1} A^H W y,
//   H_lambda = A^H W A + lambda D^2,
// by generalised cross-validation or by the discrepancy principle, and the effective number of
// parameters, the trace of the influence matrix A H_lambda^{-1} A^H W:
//   t(lambda) = tr H_lambda^{-1} A^H W A = n - lambda tr D H_lambda^{-1} D,
// estimated by Hutchinson's probes z with entries of modulus one (random 1, i, -1, -i):
//   tr D H^{-1} D ~ mean_z (D z)^H H^{-1} (D z),
// whose diagonal part is exact (|z_i| = 1), so that only the off-diagonal part of
// D H^{-1} D adds noise; it is small when the samples cover the sphere evenly, where H is
// nearly diagonal. The same probes serve every lambda, so the estimate is smooth in lambda.
//
// The lambdas are searched along a path from strong to weak regularisation (factors of 10),
// every solve warm-started from the previous lambda's, then refined where the criterion turns:
// each point costs a regularised fit and one solve per probe, both to a loose tolerance, and
// solves at large lambda take few steps.
#pragma once

#include "reconstruction/normal_operator.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace gorx::reconstruction {

struct search_settings {
    regularization rule = regularization::gcv; ///< gcv or discrepancy
    std::vector<double> penalty;               ///< d_k per degree
    double diagonal = 1.0;                     ///< c = sum_j w_j / (4 pi), for the Jacobi step
    double samples = 0.0;                      ///< M of G(lambda): samples of non-zero weight
    double target = 0.0;                       ///< discrepancy: sum_j w_j sigma_j^2 (scaled)
    int probes = 2;
    std::uint64_t seed = 1;
    int max_steps = 0; ///< each solve takes at most half of it, the search 8 times it
    /// Called after every point with the steps so far and the relative normal-equation residual
    /// of its data solve; false interrupts.
    std::function<bool(int, double)> on_step;
};

struct search_outcome {
    double lambda = 0.0;
    double trace = 0.0;    ///< t(lambda) (gcv, or estimate_trace)
    coefficients estimate; ///< a_lambda to the search's tolerance: a start for the final fit
    std::vector<double> lambdas, criterion; ///< the points tried, by increasing lambda
    int steps = 0;
    bool interrupted = false;
    std::string message; ///< empty, or why the choice is uncertain
};

search_outcome search_lambda(normal_operator& op, std::span<const complex> y,
                             const search_settings& s);

/// t(lambda) alone, by the probes.
search_outcome estimate_trace(normal_operator& op, double lambda, const search_settings& s);

/// The Jacobi preconditioner of H_lambda per degree: 1 / (c + lambda d_k^2), where c, the mean
/// diagonal of A^H W A over the orders of a degree, is sum_j w_j / (4 pi) by the addition
/// theorem sum_n |Y_k^n|^2 = (2k+1) / (4 pi).
std::vector<double> jacobi(double c, double lambda, std::span<const double> penalty);

} // namespace gorx::reconstruction
