// The whole reconstruction as one call: weights, damping, the iteration with its stopping
// rules, and the evaluation of an expansion.
#include "reconstruction/conjugate_gradients.hpp"
#include "reconstruction/fit_scaling.hpp"
#include "reconstruction/lambda_search.hpp"
#include "reconstruction/nodes.hpp"
#include "reconstruction/normal_operator.hpp"

#include <gorx/fit_parts.hpp>
#include <gorx/reconstruction.hpp>
#include <gorx/threads.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>

namespace gorx {
namespace {

using reconstruction::fail;
using reconstruction::scaled_weights;
using reconstruction::unscale_norm;
using reconstruction::unscaled;

// Passed to fail by the checks of this file, so a message names the public entry point even when a
// helper raised it. check_nodes below has a parameter of the same name that hides this one.
constexpr const char* where = "gorx::fit";

// A tolerance given alone sets the transforms' epsilon to a tenth of it, down to the finest
// epsilon the fast path serves.
constexpr double min_follow_epsilon = 1e-13;
// The transforms' epsilon of a fit that sets neither: the tolerance is then 1e-10.
constexpr double default_fit_epsilon = 1e-11;
// Ten times default_fit_epsilon, the same ratio that fit keeps between a tolerance and an epsilon
// when only one of them is given.
constexpr double default_fit_tolerance = 1e-10;

std::string number(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", x);
    return text;
}

// The count is tested before the values, and zero is a permitted weight. Each test is written as
// !(x >= 0) because every comparison with NaN is false, so NaN is refused too; infinity passes the
// comparison and needs isfinite.
void check_user_weights(const fit_options& o, std::size_t M) {
    if (o.user_weights.size() != M)
        fail(where, std::to_string(o.user_weights.size()) + " user weights for " +
                        std::to_string(M) + " samples");
    for (std::size_t j = 0; j < o.user_weights.size(); ++j)
        if (!(o.user_weights[j] >= 0.0) || !std::isfinite(o.user_weights[j]))
            fail(where, "user weight [" + std::to_string(j) + "] = " + number(o.user_weights[j]) +
                            " is not a finite number >= 0");
}

std::vector<double> fit_weights(std::span<const node> nodes, const fit_options& o,
                                bool least_squares, const fit_parts::context& parts,
                                std::string& warning) {
    // An empty result stands for unit weights: the later sums over the weights read it as 1 per
    // sample. Automatic weighting therefore gives unit weights to an interpolating fit and falls
    // through to the Voronoi weights for a least-squares one. Only the Voronoi branch writes the
    // warning.
    switch (o.weights) {
    case weighting::automatic:
        if (!least_squares) return {};
        [[fallthrough]];
    case weighting::voronoi: {
        // A Voronoi routine supplied by the caller in `parts` replaces the built-in one, which
        // sees only the nodes passed here.
        weights_result w = parts.voronoi ? parts.voronoi(nodes, o.transform.threads)
                                         : voronoi_weights(nodes, o.transform.threads);
        warning = std::move(w.warning);
        // A member of a local object is not moved implicitly on return, so without std::move the
        // whole vector would be copied.
        return std::move(w.weights);
    }
    case weighting::none:
        return {};
    case weighting::user:
        break;
    }
    // Their values are checked with the other arguments (check_user_weights); the count again
    // here, which the weights' scaling indexes by.
    if (o.user_weights.size() != nodes.size()) check_user_weights(o, nodes.size());
    return o.user_weights;
}

// Needs exactly N + 1 strictly positive factors. Zero is refused because squares of the penalty
// are divided by, and the damping acts as the p_k in the CGNE norm sum |a|^2 / p_k.
void check_per_degree(const std::vector<double>& f, int N, const char* what) {
    if (f.size() != static_cast<std::size_t>(N) + 1)
        fail(where, std::to_string(f.size()) + " " + what + " factors for the degrees 0 ... " +
                        std::to_string(N));
    for (std::size_t k = 0; k < f.size(); ++k)
        if (!(f[k] > 0.0) || !std::isfinite(f[k]))
            fail(where, std::string(what) + " factor [" + std::to_string(k) +
                            "] = " + number(f[k]) + " is not a finite number > 0");
}

// Covers the options that can be judged without computing anything. The optional ones are tested
// only when set. Damping factors and the damping exponent are checked later, in fit_parts::fit,
// where one of them is chosen.
void check_options(const fit_options& o, std::size_t M) {
    if (o.max_steps && *o.max_steps < 0) fail(where, "max_steps must be >= 0");
    if (o.patience < 1) fail(where, "patience must be >= 1");
    if (o.tolerance && (!(*o.tolerance >= 0.0) || !std::isfinite(*o.tolerance)))
        fail(where, "the tolerance must be a finite number >= 0");
    if (!(o.lambda >= 0.0) || !std::isfinite(o.lambda))
        fail(where, "lambda must be a finite number >= 0");
    if (!std::isfinite(o.penalty)) fail(where, "the penalty exponent must be a finite number");
    if (!o.penalty_factors.empty()) check_per_degree(o.penalty_factors, o.bandwidth, "penalty");
    if (o.probes < 1) fail(where, "probes must be >= 1");
    if (!o.sigma.empty()) {
        if (o.sigma.size() != 1 && o.sigma.size() != M)
            fail(where, std::to_string(o.sigma.size()) + " noise levels sigma for " +
                            std::to_string(M) + " samples (give one, or one per sample)");
        for (std::size_t j = 0; j < o.sigma.size(); ++j)
            if (!(o.sigma[j] > 0.0) || !std::isfinite(o.sigma[j]))
                fail(where, "sigma[" + std::to_string(j) + "] = " + number(o.sigma[j]) +
                                " is not a finite number > 0");
    }
    if (o.regularization == regularization::discrepancy && o.sigma.empty())
        fail(where, "the discrepancy principle needs the noise level sigma");
}

// sum_j w_j sigma_j^2 of the scaled problem, each sigma_j = ms 2^es scaled with the data.
double discrepancy_target(const std::vector<double>& sigma, const scaled_weights& weights,
                          int data_shift, std::size_t M,
                          const reconstruction::sample_reduction& reduction) {
    double target = 0.0;
    // Squaring only the mantissa and adding the exponents keeps sigma^2 from underflowing or
    // overflowing before the data scale is applied. With sigma = 3, frexp gives 0.75 and es = 2,
    // so w = 1 and data_shift = 1 yield 0.5625 * 2^6 = 36, which is (2 * 3)^2. A sigma of 1e-200
    // squared directly would be 0.
    for (std::size_t j = 0; j < M; ++j) {
        int es = 0;
        const double ms = std::frexp(sigma.size() == 1 ? sigma[0] : sigma[j], &es);
        const double w = weights.w.empty() ? 1.0 : weights.w[j];
        target += std::ldexp(w * ms * ms, 2 * es + 2 * data_shift);
    }
    reduction.sum({}, {&target, 1});
    return target;
}

// ||A^H W r - lambda D^2 a|| / ||A^H W y|| of an estimate, and ||r||_W in `residual`.
double normal_residual(reconstruction::normal_operator& op, std::span<const std::complex<double>> y,
                       const coefficients& a, double lambda, const std::vector<double>& penalty,
                       double& residual) {
    // Costs one forward and two adjoint transforms. `a`, y and lambda must all be in the scaled
    // units of the operator, so call this before the estimate is unscaled.
    std::vector<std::complex<double>> r(y.size());
    op.forward(a, r);
    for (std::size_t j = 0; j < r.size(); ++j) r[j] = y[j] - r[j];
    coefficients g(a.bandwidth()), b(a.bandwidth());
    double rr = 0.0;
    // This adjoint also delivers the squared weighted norm of r through rr, which saves a separate
    // pass over the samples.
    op.adjoint(r, g, &rr);
    op.adjoint(y, b);
    const auto gv = g.data();
    const auto av = a.data();
    // `penalty` holds d_k here, so it is squared in the loop, whereas cg_settings::penalty2
    // already holds the squares.
    for (int k = 0; k <= a.bandwidth(); ++k)
        for (int n = -k; n <= k; ++n)
            gv[coefficients::index(k, n)] -=
                lambda * penalty[k] * penalty[k] * av[coefficients::index(k, n)];
    residual = std::sqrt(rr);
    const double reference = std::sqrt(reconstruction::norm2(b));
    // A zero right-hand side, as from all-zero data, reports 0 instead of dividing by zero.
    return reference > 0.0 ? std::sqrt(reconstruction::norm2(g)) / reference : 0.0;
}

// Continuation towards a fixed lambda: solves at 1000, 100 and 10 lambda (to a loose tolerance,
// each from the one before, those above the path's strongest lambda left out) bring the start
// `a` close. Components the penalty leaves nearly free (gaps in the samples) converge slowly at
// a small lambda; these solves settle them at little cost, and the iterate after max_steps is
// far better than from zero. Returns the steps taken.
int continuation(reconstruction::normal_operator& op, const coefficients& rhs,
                 const reconstruction::cg_settings& cg, double diagonal,
                 const std::vector<double>& penalty, int max_steps, coefficients& a) {
    const int N = a.bandwidth();
    // The strongest lambda worth solving at balances the mean diagonal against the penalty at
    // degree 2, or at the highest degree present when N < 2. With diagonal = 98 and d_2 = 7 it is
    // 2, so for lambda = 0.01 the stage at 10 is skipped and those at 1 and 0.1 run.
    const double top = diagonal / (penalty[std::min(N, 2)] * penalty[std::min(N, 2)]);
    int steps = 0;
    for (const double f : {1000.0, 100.0, 10.0}) {
        if (cg.lambda * f > top) continue;
        // The copy brings along penalty2, which the caller must have filled already. The
        // preconditioner depends on lambda and is rebuilt for each stage.
        reconstruction::cg_settings stage = cg;
        stage.lambda = cg.lambda * f;
        stage.precondition = reconstruction::jacobi(diagonal, stage.lambda, penalty);
        stage.tolerance = 1e-5;
        // At least 20 steps, otherwise half the limit of the main run: 10 gives 20, and 740 gives
        // 370.
        stage.max_steps = std::max(20, max_steps / 2);
        double relative = 0.0;
        // `a` is updated in place, which is what hands each stage's solution to the next. The
        // relative residual reached is not used.
        steps += reconstruction::solve_normal(op, rhs, a, stage, relative);
    }
    return steps;
}

// Why a fit stopped, when that needs saying.
std::string stop_message(stop_reason stop, double reached, double tolerance, double epsilon,
                         int max_steps, bool regularised, bool interpolating) {
    // Tested before the switch so that an interpolating fit gets this advice instead of the
    // general wording for the same stop reasons. The test on max_steps keeps a run that was asked
    // for no steps silent.
    if (interpolating && (stop == stop_reason::stagnated || stop == stop_reason::max_steps) &&
        max_steps > 0)
        return "the interpolating iteration left the data residual at " + number(reached) +
               ", above the tolerance " + number(tolerance) +
               ": these nodes interpolate badly at this bandwidth (close nodes make the "
               "interpolant ill-conditioned); a lower bandwidth, more samples, a regularised fit "
               "or more steps get closer";
    switch (stop) {
    case stop_reason::stagnated:
        return "the residual stalled at " + number(reached) + " above the tolerance " +
               number(tolerance) + ": rounding and the transforms' accuracy (epsilon " +
               number(epsilon) + ") allow no more";
    case stop_reason::max_steps:
        if (max_steps == 0) return {};
        return std::to_string(max_steps) + " steps left the residual at " + number(reached) +
               ", above the tolerance " + number(tolerance) +
               (regularised ? std::string()
                            : std::string(" (samples that leave gaps make the problem "
                                          "ill-posed: regularise)"));
    case stop_reason::breakdown:
        return "a step turned a norm non-finite or a denominator vanished";
    case stop_reason::converged:
        // A tolerance no finer than epsilon needs no remark. Asking for 1e-14 sets epsilon to its
        // floor of 1e-13, so convergence then brings the message below.
        if (tolerance >= epsilon) return {};
        return "the tolerance " + number(tolerance) +
               " is below the transforms' accuracy (epsilon " + number(epsilon) +
               "): it was met for the approximate transforms, and the coefficients are only "
               "about as accurate as they are";
    case stop_reason::interrupted:
        return {};
    }
    return {};
}

} // namespace

// Returns string literals, so the pointer stays valid and needs no freeing. The final return
// serves values that match none of the enumerators.
const char* to_string(stop_reason reason) noexcept {
    switch (reason) {
    case stop_reason::converged:
        return "converged";
    case stop_reason::max_steps:
        return "max_steps";
    case stop_reason::stagnated:
        return "stagnated";
    case stop_reason::interrupted:
        return "interrupted";
    case stop_reason::breakdown:
        return "breakdown";
    }
    return "unknown";
}

// std::norm is the squared magnitude, so a(1, 0) = 3 + 4i adds 25 to degree 1. The sums are not
// divided by the 2k + 1 orders, and the entries therefore add up to the squared norm of all
// coefficients.
std::vector<double> degree_power(const coefficients& a) {
    std::vector<double> power(static_cast<std::size_t>(a.bandwidth()) + 1, 0.0);
    for (int k = 0; k <= a.bandwidth(); ++k)
        for (int n = -k; n <= k; ++n) power[k] += std::norm(a(k, n));
    return power;
}

// Exponent 1 gives 1, 3, 7, 13 for the first degrees, and exponent 0 gives 1 throughout; degree 0
// is 1 for every finite exponent. Large exponents can overflow or underflow here, which
// fit_parts::fit tests for afterwards.
std::vector<double> sobolev_penalty(int bandwidth, double exponent) {
    std::vector<double> d(static_cast<std::size_t>(bandwidth) + 1);
    for (int k = 0; k <= bandwidth; ++k) d[k] = std::pow(1.0 + double(k) * (k + 1), exponent);
    return d;
}

fit_result fit(std::span<const node> nodes, std::span<const std::complex<double>> values,
               const fit_options& options) {
    // Has to come first: fit_parts::fit relies on the bandwidth range and on there being one value
    // per node without testing them again. A caller that uses fit_parts directly makes this call
    // itself.
    fit_parts::check_fit_input(nodes, values, options);
    return fit_parts::fit(nodes, values, options, {});
}

namespace fit_parts {

void check_nodes(std::span<const node> nodes, const char* where) {
    reconstruction::check_nodes(nodes, where);
}

// The bandwidth is tested first because the expected number of penalty factors follows from it.
// User weights are examined only when they are selected, so leftover values under another
// weighting do no harm.
void check_fit_input(std::span<const node> nodes, std::span<const std::complex<double>> values,
                     const fit_options& options) {
    const int N = options.bandwidth;
    if (N < 0 || N > max_bandwidth)
        fail(where, "the bandwidth " + std::to_string(N) + " is outside [0, " +
                        std::to_string(max_bandwidth) + "]");
    reconstruction::check_nodes(nodes, where);
    if (values.size() != nodes.size())
        fail(where, std::to_string(values.size()) + " values for " + std::to_string(nodes.size()) +
                        " nodes");
    reconstruction::check_finite(values, where);
    check_options(options, nodes.size());
    if (options.weights == weighting::user) check_user_weights(options, nodes.size());
}

// Settles the tolerances, weights and damping, then scales weights and data by powers of two. From
// there to the final unscaling, y, lambda and the estimates are in scaled units. A lambda search
// or a continuation may supply a start before the one main run of CGLS or CGNE. Every value put
// into the result has to be converted back with the shifts.
fit_result fit(std::span<const node> nodes, std::span<const std::complex<double>> values,
               const fit_options& options, const context& parts) {
    namespace rc = reconstruction;
    const int N = options.bandwidth;
    const std::size_t M = nodes.size();
    const rc::sample_reduction one_part;
    // Without a reduction from the caller the local one is used, so the code below needs no
    // separate path for a fit held in one piece.
    const rc::sample_reduction& reduction = parts.reduction ? *parts.reduction : one_part;
    // The count of all parts' samples decides between least squares and interpolation.
    double all_samples = static_cast<double>(M);
    reduction.sum({}, {&all_samples, 1});

    // The transforms' accuracy follows a tolerance given alone.
    transform_options transform = options.transform;
    // An epsilon equal to the default counts as not set. A tolerance of 1e-6 then gives epsilon
    // 1e-7, one of 1e-13 is held at the floor of 1e-13, and no tolerance at all gives 1e-11.
    if (transform.epsilon == transform_options{}.epsilon)
        transform.epsilon = options.tolerance
                                ? std::max(*options.tolerance / 10.0, min_follow_epsilon)
                                : default_fit_epsilon;
    // In the other direction, an epsilon of 1e-8 given alone leads to a tolerance of 1e-7.
    const double tolerance = options.tolerance.value_or(transform.epsilon == default_fit_epsilon
                                                            ? default_fit_tolerance
                                                            : 10.0 * transform.epsilon);
    const int max_steps = options.max_steps.value_or(10 * N + 100);

    // The number of unknowns, in 64-bit arithmetic because the square exceeds a 32-bit int from N
    // = 46340 on. For N = 10 it is 121, so 121 samples make a least-squares fit and 120 an
    // interpolation.
    const std::int64_t n = (std::int64_t{N} + 1) * (std::int64_t{N} + 1);
    const bool least_squares = all_samples >= static_cast<double>(n);
    // A fixed lambda of 0 is treated as no regularisation, which also brings back the default
    // damping and the parameter count of an unregularised fit.
    const bool regularised =
        options.regularization != regularization::none &&
        !(options.regularization == regularization::fixed && options.lambda == 0.0);
    fit_result result;
    result.tolerance = tolerance;
    result.epsilon = transform.epsilon;
    result.least_squares = least_squares;
    result.coefficients = coefficients(N);
    std::vector<double> damping;
    // Explicit factors win over an exponent, and an exponent over the default, which exists only
    // for unregularised interpolation. An exponent of 0 leaves the vector empty, meaning no
    // damping; the choice of preconditioner and the continuation below both test for that.
    if (!options.damping_factors.empty()) {
        check_per_degree(options.damping_factors, N, "damping");
        damping = options.damping_factors;
    } else if (options.damping_exponent) {
        if (!std::isfinite(*options.damping_exponent))
            fail(where, "the damping exponent must be a finite number");
        if (*options.damping_exponent != 0.0)
            damping = damping_by_degree(N, *options.damping_exponent);
    } else if (!least_squares && !regularised) {
        damping = damping_by_degree(N, 2.0);
    }
    const std::vector<double> penalty = options.penalty_factors.empty()
                                            ? sobolev_penalty(N, options.penalty)
                                            : options.penalty_factors;
    // Needed even though given factors were checked, since the computed ones may leave the range
    // of a double. An exponent of 200 first gives infinity at degree 6 (43^200), and -200 gives 0
    // there.
    for (std::size_t k = 0; k < penalty.size(); ++k)
        if (!(penalty[k] > 0.0) || !std::isfinite(penalty[k]))
            fail(where, "the penalty (1 + k(k+1))^s is not a finite number > 0 at degree " +
                            std::to_string(k) + " (s too large in magnitude)");

    // With noise levels and automatic weighting no base weights are computed, so the weighting
    // comes from sigma alone. Under any other weighting scale_weights receives both.
    const bool sigma_weights = !options.sigma.empty() && options.weights == weighting::automatic;
    std::vector<double> base =
        sigma_weights ? std::vector<double>{}
                      : fit_weights(nodes, options, least_squares, parts, result.warning);
    // Tests the count over all parts, not M: a part with no samples of its own must go on and join
    // the reductions below. Returning here also avoids looking for a scale when there are no
    // values.
    if (all_samples == 0.0) { // no samples: the estimate stays zero
        result.residuals = {0.0};
        result.relative_residuals = {0.0};
        result.converged = true;
        result.stop = stop_reason::converged;
        result.effective_parameters = 0.0;
        return result;
    }
    const scaled_weights weights = reconstruction::scale_weights(base, options.sigma, M, reduction);
    // clear keeps the capacity, so shrink_to_fit is what asks for the memory back before the
    // transform is set up.
    base.clear();
    base.shrink_to_fit();
    if (!weights.w.empty()) {
        result.weights.resize(M);
        for (std::size_t j = 0; j < M; ++j)
            result.weights[j] = std::ldexp(weights.w[j], -weights.shift);
    }

    // The largest magnitude is taken over all parts, so that each one scales its data by the same
    // factor. The scale is a power of two, and its exponent is all that is needed to undo it
    // later.
    const double scale = rc::scale_for_largest(reduction.max(rc::largest_magnitude(values)));
    const int data_shift = std::ilogb(scale);
    std::vector<std::complex<double>> y(values.begin(), values.end());
    if (scale != 1.0)
        for (auto& v : y) v *= scale;

    sphere_transform sample_transform(N, nodes, transform);
    // The passes over the samples run on the transforms' threads.
    const int threads = transform.threads == 0 ? hardware_threads() : transform.threads;
    rc::normal_operator op(sample_transform, weights.w, reduction, threads);

    int steps_before = 0;
    // Captures steps_before by reference, so the count seen by the caller continues after a
    // search: if that took 40 steps, the first step of the main run is reported as 41. Without a
    // callback the answer is always to go on.
    auto report = [&](int steps, double residual) {
        return !options.on_step || options.on_step(steps_before + steps, residual);
    };
    // lambda must grow by the same power of two as the weights, or the balance between A^H W A and
    // lambda D^2 would change: with a shift of 3, 0.5 becomes 4. A search replaces this value.
    double lambda = regularised ? std::ldexp(options.lambda, weights.shift) : 0.0;
    // c = sum_j w_j / (4 pi): the mean diagonal of A^H W A (see reconstruction::jacobi)
    double diagonal = weights.w.empty() ? static_cast<double>(M) : 0.0;
    for (const double w : weights.w) diagonal += w;
    reduction.sum({}, {&diagonal, 1});
    diagonal /= 4.0 * std::numbers::pi;
    rc::search_outcome found;
    bool searched = false;
    // The search works in scaled units throughout, so its lambdas are shifted back before they
    // enter the result, while the local lambda stays scaled for the solver.
    if (options.regularization == regularization::gcv ||
        options.regularization == regularization::discrepancy) {
        rc::search_settings s;
        s.rule = options.regularization;
        s.penalty = penalty;
        s.samples = weights.nonzero;
        if (s.rule == regularization::discrepancy)
            s.target = discrepancy_target(options.sigma, weights, data_shift, M, reduction);
        s.diagonal = diagonal;
        s.probes = options.probes;
        s.seed = options.seed;
        s.max_steps = max_steps;
        s.on_step = report;
        found = rc::search_lambda(op, y, s);
        searched = true;
        steps_before = found.steps;
        result.total_steps = found.steps;
        lambda = found.lambda;
        if (s.rule == regularization::gcv) result.effective_parameters = found.trace;
        result.lambda_path = found.lambdas;
        for (auto& l : result.lambda_path) l = std::ldexp(l, -weights.shift);
        result.criterion_path = found.criterion;
        if (found.interrupted) { // the best point of the search so far, with its residuals
            result.stop = stop_reason::interrupted;
            result.lambda = std::ldexp(lambda, -weights.shift);
            double residual = 0.0;
            // Must precede the unscaling below, which moves the estimate away and changes its
            // units.
            result.relative_residuals = {
                normal_residual(op, y, found.estimate, lambda, penalty, residual)};
            result.residuals = {unscale_norm(residual, data_shift, weights.shift)};
            result.coefficients = unscaled(std::move(found.estimate), data_shift);
            return result;
        }
    }

    rc::cg_settings cg;
    cg.lambda = lambda;
    cg.tolerance = tolerance;
    cg.max_steps = max_steps;
    // The interpolating iteration (CGNE) lowers the error, not the residual, whose norm rises
    // and falls for long stretches on node sets that interpolate badly (close nodes): left at
    // its default, its patience waits for max_steps.
    const bool interpolating = !least_squares && lambda == 0.0;
    cg.patience = interpolating && options.patience == fit_options{}.patience
                      ? std::max(options.patience, max_steps)
                      : options.patience;
    cg.on_step = report;
    if (lambda > 0.0) {
        cg.penalty2.resize(penalty.size());
        for (std::size_t k = 0; k < penalty.size(); ++k) cg.penalty2[k] = penalty[k] * penalty[k];
    }
    // Damping takes precedence over the Jacobi preconditioner, even in a regularised fit. With
    // neither damping nor a positive lambda the iteration runs without one.
    if (!damping.empty()) {
        cg.precondition = damping;
    } else if (lambda > 0.0) {
        cg.precondition = rc::jacobi(diagonal, lambda, penalty);
    }
    // Starts at zero, and a zero norm is later read as not yet computed. If A^H W y really is
    // zero, the only cost is one more adjoint.
    coefficients reference_rhs(N);
    if (!searched && lambda > 0.0 && damping.empty()) { // a fixed lambda: see continuation
        op.adjoint(y, reference_rhs);
        found.estimate = coefficients(N);
        // The added 1 accounts for the adjoint that formed the right-hand side.
        result.total_steps +=
            1 + continuation(op, reference_rhs, cg, diagonal, penalty, max_steps, found.estimate);
        // Makes the block below use the continuation's estimate as the start, just as it does
        // after a search.
        searched = true;
    }
    if (searched && lambda > 0.0) {
        if (rc::norm2(reference_rhs) == 0.0) op.adjoint(y, reference_rhs);
        // The settings keep only a pointer, so found.estimate must stay alive and unmoved until
        // cgls returns. The reference norm goes with it because the residual at a nonzero start is
        // not A^H W y.
        cg.start = &found.estimate;
        cg.reference = std::sqrt(rc::norm2(reference_rhs));
    }
    rc::cg_outcome run =
        (least_squares || lambda > 0.0) ? rc::cgls(op, y, cg) : rc::cgne(op, y, cg);

    result.steps = run.steps;
    result.total_steps += run.steps;
    result.best_step = run.best_step;
    result.stop = run.stop;
    result.converged = run.stop == stop_reason::converged;
    result.lambda = std::ldexp(lambda, -weights.shift);
    result.residuals = std::move(run.residuals);
    // The squared norm sum w |r|^2 carries the weight shift once and the data shift twice, so both
    // are removed. The relative residuals are ratios and need no such step.
    for (auto& r : result.residuals) r = unscale_norm(r, data_shift, weights.shift);
    result.relative_residuals = std::move(run.relative);
    // There is an entry before the first step, so the range is not empty even when no step was
    // taken. The smallest is reported because the residual need not fall steadily.
    const double reached =
        *std::min_element(result.relative_residuals.begin(), result.relative_residuals.end());
    result.message = stop_message(run.stop, reached, tolerance, transform.epsilon, max_steps,
                                  regularised, interpolating);
    if (!found.message.empty())
        result.message = found.message + (result.message.empty() ? "" : "; " + result.message);

    // Without regularisation the count is known: for N = 10 it is 121 with 500 samples, and 80
    // with 80 samples. Otherwise a GCV search has already set the trace, and for the other rules
    // it is estimated only on request because it takes further solver steps.
    if (!regularised)
        result.effective_parameters = least_squares ? static_cast<double>(n) : all_samples;
    else if (!result.effective_parameters && options.effective_parameters) {
        rc::search_settings s;
        s.penalty = penalty;
        s.diagonal = diagonal;
        s.probes = options.probes;
        s.seed = options.seed;
        s.max_steps = max_steps;
        const rc::search_outcome t = rc::estimate_trace(op, lambda, s);
        result.total_steps += t.steps;
        result.effective_parameters = t.trace;
    }

    result.coefficients = unscaled(std::move(run.estimate), data_shift);
    return result;
}

// A real field has a(k, -n) = conj(a(k, n)): project onto that subspace, which the iteration
// keeps to rounding.
void make_real(coefficients& a) {
    for (int k = 0; k <= a.bandwidth(); ++k) {
        // Order 0 is its own mirror, so the projection reduces to dropping the imaginary part.
        a(k, 0) = a(k, 0).real();
        for (int n = 1; n <= k; ++n) {
            // The mean is formed before either entry is overwritten. With a(1, 1) = 1 + 2i and
            // a(1, -1) = 3 - 2i it is 2 + 2i, and the pair becomes 2 + 2i and 2 - 2i.
            const std::complex<double> mean = 0.5 * (a(k, n) + std::conj(a(k, -n)));
            a(k, n) = mean;
            a(k, -n) = std::conj(mean);
        }
    }
}

} // namespace fit_parts

fit_result fit(std::span<const node> nodes, std::span<const double> values,
               const fit_options& options) {
    std::vector<std::complex<double>> complex_values(values.begin(), values.end());
    // The explicit span type selects the complex overload, which also does the input checks. The
    // residuals in the result belong to the estimate before the projection onto real fields.
    fit_result result = fit(nodes, std::span<const std::complex<double>>(complex_values), options);
    fit_parts::make_real(result.coefficients);
    return result;
}

std::vector<std::complex<double>> evaluate(const coefficients& a, std::span<const node> nodes,
                                           const transform_options& options) {
    // The transform is built anew on each call, so evaluating several expansions at the same nodes
    // repeats that setup.
    sphere_transform transform(a.bandwidth(), nodes, options);
    std::vector<std::complex<double>> values(nodes.size());
    transform.forward(a, values);
    return values;
}

std::vector<double> evaluate_real(const coefficients& a, std::span<const node> nodes,
                                  const transform_options& options) {
    const std::vector<std::complex<double>> values = evaluate(a, nodes, options);
    std::vector<double> real(values.size());
    // For coefficients with the symmetry that make_real enforces, the imaginary parts are only
    // rounding and transform error. For others this returns the real part of the field.
    std::transform(values.begin(), values.end(), real.begin(),
                   [](const std::complex<double>& v) { return v.real(); });
    return real;
}

} // namespace gorx
