// The whole reconstruction as one call: weights, damping, the iteration with its stopping
// rules, and the evaluation of an expansion.
#include "reconstruction/nodes.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/threads.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace gorx {
namespace {

using reconstruction::fail;

constexpr const char* where = "gorx::fit";

std::vector<double> fit_weights(std::span<const node> nodes, const fit_options& o,
                                bool least_squares, std::string& warning) {
    switch (o.weights) {
    case weighting::automatic:
        if (!least_squares) return {};
        [[fallthrough]];
    case weighting::voronoi: {
        weights_result w = voronoi_weights(nodes, o.transform.threads);
        warning = std::move(w.warning);
        return std::move(w.weights);
    }
    case weighting::none:
        return {};
    case weighting::user:
        break;
    }
    if (o.user_weights.size() != nodes.size())
        fail(where, std::to_string(o.user_weights.size()) + " user weights for " +
                        std::to_string(nodes.size()) + " samples");
    for (std::size_t j = 0; j < o.user_weights.size(); ++j)
        if (!(o.user_weights[j] >= 0.0) || !std::isfinite(o.user_weights[j]))
            fail(where, "user weight " + std::to_string(j) + " is not a finite number >= 0");
    return o.user_weights;
}

std::vector<double> fit_damping(const fit_options& o, bool least_squares) {
    const int N = o.bandwidth;
    if (o.damping_factors.empty())
        return damping_by_degree(N, o.damping_exponent.value_or(least_squares ? 2.5 : 2.0));
    if (o.damping_factors.size() != static_cast<std::size_t>(N) + 1)
        fail(where, std::to_string(o.damping_factors.size()) +
                        " damping factors for the degrees 0 ... " + std::to_string(N));
    for (std::size_t k = 0; k < o.damping_factors.size(); ++k)
        if (!(o.damping_factors[k] > 0.0) || !std::isfinite(o.damping_factors[k]))
            fail(where, "damping factor " + std::to_string(k) + " is not a finite number > 0");
    return o.damping_factors;
}

} // namespace

double sample_scale(std::span<const std::complex<double>> values) {
    double largest = 0.0;
    for (const auto& v : values)
        largest = std::max({largest, std::abs(v.real()), std::abs(v.imag())});
    constexpr double low = 0x1p-300, high = 0x1p300;
    if (!std::isfinite(largest) || largest == 0.0 || (largest >= low && largest <= high))
        return 1.0;
    return std::ldexp(1.0, std::min(-std::ilogb(largest), 1023));
}

fit_result fit(std::span<const node> nodes, std::span<const std::complex<double>> values,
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
    if (options.max_steps < 0) fail(where, "max_steps must be >= 0");
    if (options.patience < 1) fail(where, "patience must be >= 1");
    if (!(options.tolerance >= 0.0) || !std::isfinite(options.tolerance))
        fail(where, "the tolerance must be a finite number >= 0");

    const std::int64_t M = static_cast<std::int64_t>(nodes.size());
    const bool least_squares = M >= (std::int64_t{N} + 1) * (std::int64_t{N} + 1);
    fit_result result;
    const std::vector<double> damping = fit_damping(options, least_squares);
    result.weights = fit_weights(nodes, options, least_squares, result.warning);
    result.coefficients = coefficients(N);
    if (M == 0) { // no samples: the estimate stays zero
        result.residuals = {0.0};
        result.converged = true;
        return result;
    }

    sphere_transform transform(N, nodes, options.transform);
    iteration it(transform, values, result.weights, damping, least_squares, sample_scale(values));
    const double data_norm = it.residual_norm();
    result.residuals.push_back(data_norm);
    const auto met = [&](double r) { return r <= options.tolerance * data_norm; };
    result.converged = met(data_norm);
    double best = data_norm;
    coefficients best_estimate = it.scaled_estimate();
    int since_best = 0;
    while (!result.converged && result.steps < options.max_steps && since_best < options.patience) {
        it.step();
        const double r = it.residual_norm();
        if (!std::isfinite(r)) {
            it.undo();
            break;
        }
        result.residuals.push_back(r);
        ++result.steps;
        if (r < best) {
            best = r;
            best_estimate = it.scaled_estimate();
            result.best_step = result.steps;
            since_best = 0;
            result.converged = met(r);
        } else {
            ++since_best;
        }
        if (options.on_step && !options.on_step(result.steps, r)) break;
    }
    const double scale = sample_scale(values);
    if (scale != 1.0)
        for (auto& v : best_estimate.data()) v /= scale;
    result.coefficients = std::move(best_estimate);
    return result;
}

fit_result fit(std::span<const node> nodes, std::span<const double> values,
               const fit_options& options) {
    std::vector<std::complex<double>> complex_values(values.begin(), values.end());
    fit_result result = fit(nodes, std::span<const std::complex<double>>(complex_values), options);
    // A real field has a(k, -n) = conj(a(k, n)): project onto that subspace, which the
    // iteration keeps to rounding.
    coefficients& a = result.coefficients;
    for (int k = 0; k <= a.bandwidth(); ++k) {
        a(k, 0) = a(k, 0).real();
        for (int n = 1; n <= k; ++n) {
            const std::complex<double> mean = 0.5 * (a(k, n) + std::conj(a(k, -n)));
            a(k, n) = mean;
            a(k, -n) = std::conj(mean);
        }
    }
    return result;
}

std::vector<std::complex<double>> evaluate(const coefficients& a, std::span<const node> nodes,
                                           const transform_options& options) {
    sphere_transform transform(a.bandwidth(), nodes, options);
    std::vector<std::complex<double>> values(nodes.size());
    transform.forward(a, values);
    return values;
}

std::vector<double> evaluate_real(const coefficients& a, std::span<const node> nodes,
                                  const transform_options& options) {
    const std::vector<std::complex<double>> values = evaluate(a, nodes, options);
    std::vector<double> real(values.size());
    std::transform(values.begin(), values.end(), real.begin(),
                   [](const std::complex<double>& v) { return v.real(); });
    return real;
}

} // namespace gorx
