// The fit of the layer: exact recovery of band-limited data, the residual history, the best
// iterate on noisy data, real fields, empty and extreme data, and its argument checks.
#include "layer_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace gorx_test;
using complex = std::complex<double>;

double max_difference(const gorx::coefficients& a, const gorx::coefficients& b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a.data()[i] - b.data()[i]));
    return d;
}

// ||y - A a||_W recomputed from scratch.
double residual_of(const gorx::fit_result& r, const std::vector<gorx::node>& nodes,
                   const std::vector<complex>& y) {
    gorx::transform_options exact;
    exact.method = gorx::transform_method::direct;
    const auto f = gorx::evaluate(r.coefficients, nodes, exact);
    double sum = 0;
    for (std::size_t j = 0; j < y.size(); ++j)
        sum += (r.weights.empty() ? 1.0 : r.weights[j]) * std::norm(y[j] - f[j]);
    return std::sqrt(sum);
}

TEST(Fit, RecoversTheCoefficientsOfExactSamples) {
    struct row {
        int N;
        std::size_t M;
        gorx::transform_method method;
        double tolerance, accuracy;
    };
    const row rows[] = {
        {4, 75, gorx::transform_method::direct, 1e-15, 1e-12},
        {10, 400, gorx::transform_method::direct, 1e-15, 1e-12},
        {10, 400, gorx::transform_method::fast, 1e-10, 1e-9},
        {24, 2000, gorx::transform_method::fast, 1e-10, 1e-9},
        {10, 400, gorx::transform_method::grid, 1e-10, 1e-9},
        {24, 2000, gorx::transform_method::grid, 1e-10, 1e-9},
    };
    for (const row& r : rows) {
        const auto nodes = random_nodes(r.M, 11);
        const auto a = random_coefficients(r.N, 12);
        const auto y = direct_sum(a, nodes);
        gorx::fit_options o;
        o.bandwidth = r.N;
        o.max_steps = 300;
        o.tolerance = r.tolerance;
        o.transform.method = r.method;
        o.transform.epsilon = 1e-12;
        const gorx::fit_result fit = gorx::fit(nodes, y, o);
        const std::string what = "N=" + std::to_string(r.N) + " M=" + std::to_string(r.M);
        EXPECT_TRUE(fit.converged) << what << " steps " << fit.steps;
        EXPECT_LT(max_difference(fit.coefficients, a), r.accuracy) << what;
        EXPECT_EQ(fit.weights.size(), r.M) << what; // Voronoi weights: M >= (N+1)^2
        ASSERT_EQ(fit.residuals.size(), static_cast<std::size_t>(fit.steps) + 1) << what;
        EXPECT_TRUE(std::is_sorted(fit.residuals.rbegin(), fit.residuals.rend())) << what;
        EXPECT_LE(fit.residuals.back(), r.tolerance * fit.residuals.front()) << what;
        EXPECT_EQ(fit.best_step, fit.steps) << what;
    }
}

TEST(Fit, NeverEndsWorseThanTheBestIterate) {
    // Noisy data that no expansion of degree 16 fits, weighted or not, 200 steps allowed: the
    // least-squares residual falls at every step and the last iterate is the best.
    const auto nodes = random_nodes(600, 21);
    std::mt19937 rng(22);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<complex> y(nodes.size());
    for (auto& v : y) v = {noise(rng), noise(rng)};
    for (const gorx::weighting w : {gorx::weighting::automatic, gorx::weighting::none}) {
        gorx::fit_options o;
        o.bandwidth = 16;
        o.max_steps = 200;
        o.weights = w;
        const gorx::fit_result fit = gorx::fit(nodes, y, o);
        EXPECT_FALSE(fit.converged);
        EXPECT_TRUE(std::is_sorted(fit.residuals.rbegin(), fit.residuals.rend()));
        EXPECT_EQ(fit.best_step, fit.steps);
        EXPECT_NEAR(residual_of(fit, nodes, y), fit.residuals.back(), 1e-9 * fit.residuals.back());
    }
    // The interpolating iteration's residual rises and falls: with patience 3 it stops at the
    // first long enough rise and returns the best iterate, not the last.
    const std::vector<gorx::node> few(nodes.begin(), nodes.begin() + 40);
    const std::vector<complex> some(y.begin(), y.begin() + 40);
    gorx::fit_options o;
    o.bandwidth = 6;
    o.max_steps = 200;
    o.patience = 3;
    const gorx::fit_result fit = gorx::fit(few, some, o);
    const double best = *std::min_element(fit.residuals.begin(), fit.residuals.end());
    EXPECT_LT(fit.best_step, fit.steps);
    EXPECT_EQ(fit.steps - fit.best_step, 3);
    EXPECT_EQ(fit.residuals.at(fit.best_step), best);
    EXPECT_NEAR(residual_of(fit, few, some), best, 1e-9 * best);
}

TEST(Fit, InterpolationAndUserChoices) {
    // Fewer samples than coefficients: CGNE interpolates; user weights and damping are taken.
    const auto nodes = random_nodes(40, 31);
    const auto y = direct_sum(random_coefficients(6, 32), nodes);
    gorx::fit_options o;
    o.bandwidth = 6;
    o.max_steps = 100;
    o.tolerance = 1e-10;
    gorx::fit_result fit = gorx::fit(nodes, y, o);
    EXPECT_TRUE(fit.weights.empty());
    EXPECT_TRUE(fit.converged) << fit.residuals.back();
    EXPECT_LT(residual_of(fit, nodes, y), 1e-9 * fit.residuals.front());

    o.weights = gorx::weighting::user;
    o.user_weights.assign(nodes.size(), 2.0);
    o.damping_factors.assign(7, 1.0);
    fit = gorx::fit(nodes, y, o);
    EXPECT_EQ(fit.weights, o.user_weights);
    EXPECT_TRUE(fit.converged);
}

TEST(Fit, UndampedFitOverThePaddedLayoutConverges) {
    // Damping exponent 0: every coefficient counts alike, and the spare entries of the plans'
    // layout, which the forward transform ignores, must not drift.
    const auto nodes = random_nodes(300, 71);
    const auto a = random_coefficients(7, 72);
    gorx::fit_options o;
    o.bandwidth = 7;
    o.damping_exponent = 0.0;
    o.max_steps = 200;
    o.tolerance = 1e-13;
    o.transform.method = gorx::transform_method::direct;
    const gorx::fit_result fit = gorx::fit(nodes, direct_sum(a, nodes), o);
    EXPECT_TRUE(fit.converged) << fit.residuals.back();
    EXPECT_LT(max_difference(fit.coefficients, a), 1e-11);
}

TEST(Fit, RealFieldsAndEvaluateReal) {
    const auto nodes = random_nodes(300, 41);
    std::vector<double> y(nodes.size());
    for (std::size_t j = 0; j < y.size(); ++j)
        y[j] = std::cos(nodes[j].theta) + 0.5 * std::sin(nodes[j].theta) * std::cos(nodes[j].phi);
    gorx::fit_options o;
    o.bandwidth = 8;
    o.max_steps = 100;
    o.tolerance = 1e-13;
    const gorx::fit_result fit = gorx::fit(nodes, std::span<const double>(y), o);
    const gorx::coefficients& a = fit.coefficients;
    for (int k = 0; k <= 8; ++k)
        for (int n = 0; n <= k; ++n) EXPECT_EQ(a(k, -n), std::conj(a(k, n))) << k << " " << n;
    const auto f = gorx::evaluate_real(a, nodes);
    for (std::size_t j = 0; j < y.size(); ++j) EXPECT_NEAR(f[j], y[j], 1e-9);
}

TEST(Fit, EmptyZeroAndExtremeData) {
    const auto nodes = random_nodes(100, 51);
    gorx::fit_options o;
    o.bandwidth = 5;
    for (const std::size_t M : {std::size_t{0}, std::size_t{100}}) {
        const std::vector<gorx::node> some(nodes.begin(), nodes.begin() + M);
        const gorx::fit_result fit = gorx::fit(some, std::vector<complex>(M), o);
        EXPECT_EQ(fit.coefficients, gorx::coefficients(5)) << M;
        EXPECT_TRUE(fit.converged) << M;
        EXPECT_EQ(fit.residuals, std::vector<double>{0.0}) << M;
    }
    // Data of magnitude 2^1000 and 2^-1000, whose squares overflow and underflow: exactly the
    // fit of 1-sized data, scaled.
    const auto y = direct_sum(random_coefficients(5, 52), nodes);
    const gorx::fit_result plain = gorx::fit(nodes, y, o);
    for (const double size : {0x1p1000, 0x1p-1000}) {
        std::vector<complex> scaled(y);
        for (auto& v : scaled) v *= size;
        const gorx::fit_result fit = gorx::fit(nodes, scaled, o);
        ASSERT_EQ(fit.steps, plain.steps) << size;
        for (std::size_t i = 0; i < fit.coefficients.size(); ++i)
            EXPECT_EQ(fit.coefficients.data()[i] / size, plain.coefficients.data()[i]) << size;
        for (std::size_t s = 0; s < fit.residuals.size(); ++s)
            EXPECT_EQ(fit.residuals[s] / size, plain.residuals[s]) << size;
    }
}

TEST(Fit, MisuseThrows) {
    const auto nodes = random_nodes(30, 61);
    const std::vector<complex> y(30, 1.0);
    const auto with = [&](auto change) {
        gorx::fit_options o;
        o.bandwidth = 3;
        change(o);
        return [o, &nodes, &y] { gorx::fit(nodes, y, o); };
    };
    std::vector<complex> nan_value(y);
    nan_value[7] = {1.0, std::nan("")};
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"value count", [&] { gorx::fit(nodes, std::vector<complex>(29), {}); }},
        {"nan value", [&] { gorx::fit(nodes, nan_value, {}); }},
        {"negative bandwidth", with([](gorx::fit_options& o) { o.bandwidth = -1; })},
        {"negative steps", with([](gorx::fit_options& o) { o.max_steps = -1; })},
        {"no patience", with([](gorx::fit_options& o) { o.patience = 0; })},
        {"nan tolerance", with([](gorx::fit_options& o) { o.tolerance = std::nan(""); })},
        {"user weight count",
         with([](gorx::fit_options& o) { o.weights = gorx::weighting::user; })},
        {"damping count", with([](gorx::fit_options& o) { o.damping_factors = {1.0}; })},
        {"damping zero", with([](gorx::fit_options& o) {
             o.damping_factors = {1, 1, 0, 1};
         })},
    };
    for (const auto& [what, call] : cases) EXPECT_THROW(call(), gorx::error) << what;
}

} // namespace
