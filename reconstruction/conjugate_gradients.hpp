// The conjugate-gradient iterations of a fit, with their stopping rules:
//   CGLS on the (regularised, preconditioned) normal equations
//     (A^H W A + lambda D^2) a = A^H W y,  preconditioner P = diag(p_k) per degree,
//   stopped on the relative normal-equation residual ||A^H W r - lambda D^2 a|| / ||A^H W y||;
//   CGNE, the minimum-norm interpolant in the norm sum |a|^2 / p_k (lambda = 0), stopped on the
//   relative data residual ||r||_W / ||y||_W.
#pragma once

#include "reconstruction/normal_operator.hpp"

#include <functional>

namespace gorx::reconstruction {

/// Values per degree k = 0 ... N spread over the packed coefficients: x(k, n) *= f[k].
void scale_by_degree(coefficients& x, std::span<const double> f);

struct cg_settings {
    double lambda = 0.0;              ///< of the scaled problem
    std::vector<double> penalty2;     ///< d_k^2 per degree (used when lambda > 0)
    std::vector<double> precondition; ///< p_k per degree; empty: none
    double tolerance = 0.0;
    int max_steps = 0;
    int patience = 20;
    /// Called after every step with the steps of this run and the relative residual of the
    /// stopping rule; false interrupts.
    std::function<bool(int, double)> on_step;
    /// CGLS: start from this estimate instead of zero; `reference` is then ||A^H W y||.
    const coefficients* start = nullptr;
    double reference = 0.0;
};

struct cg_outcome {
    coefficients estimate;         ///< of the scaled problem
    std::vector<double> residuals; ///< ||r||_W, scaled, before every step and after the last
    std::vector<double> relative;  ///< the stopping rule's relative residual of the same
    int steps = 0;
    int best_step = 0;
    stop_reason stop = stop_reason::max_steps;
};

cg_outcome cgls(normal_operator& op, std::span<const complex> y, const cg_settings& s);

/// Preconditioned CG on (A^H W A + lambda D^2) x = b for any right-hand side b, from the x
/// given (updated in place), to ||b - H x|| <= tolerance ||b|| or max_steps; returns the steps
/// taken (each one forward and one adjoint transform) and sets `relative`.
int solve_normal(normal_operator& op, const coefficients& b, coefficients& x, const cg_settings& s,
                 double& relative);
cg_outcome cgne(normal_operator& op, std::span<const complex> y, const cg_settings& s);

} // namespace gorx::reconstruction
