// The fit of the layer: defaults that converge (on the normal equations, noisy data included),
// the stop reasons, Tikhonov regularisation against the dense normal equations, the lambda
// rules on gapped samples, noise weights, real fields, extreme magnitudes and bad arguments.
#include "layer_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numbers>

namespace {

using namespace gorx_test;
using complex = std::complex<double>;

double relative_difference(const gorx::coefficients& a, const gorx::coefficients& b) {
    return relative_error(a.data(), b.data());
}

// Coefficients of variance 1/(k+1)^4 per entry: the spectrum 1/(k+1)^2 of the checks.
gorx::coefficients red_spectrum(int N, unsigned seed) {
    gorx::coefficients a = random_coefficients(N, seed);
    for (int k = 0; k <= N; ++k)
        for (int n = -k; n <= k; ++n) a(k, n) /= (k + 1.0) * (k + 1.0);
    return a;
}

// The dense matrix A (M x n, packed columns) of the harmonics at the nodes.
std::vector<complex> dense_matrix(int N, const std::vector<gorx::node>& nodes) {
    const std::size_t n = (N + 1) * (N + 1);
    std::vector<complex> A(nodes.size() * n);
    for (std::size_t j = 0; j < nodes.size(); ++j)
        for (int k = 0; k <= N; ++k)
            for (int m = -k; m <= k; ++m)
                A[j * n + gorx::coefficients::index(k, m)] =
                    harmonic(k, m, nodes[j].theta, nodes[j].phi);
    return A;
}

// Solves the dense system G x = b (Gaussian elimination, partial pivoting); G is n x n.
std::vector<complex> solve_dense(std::vector<complex> G, std::vector<complex> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(G[r * n + c]) > std::abs(G[pivot * n + c])) pivot = r;
        for (std::size_t k = 0; k < n; ++k) std::swap(G[c * n + k], G[pivot * n + k]);
        std::swap(b[c], b[pivot]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const complex f = G[r * n + c] / G[c * n + c];
            for (std::size_t k = c; k < n; ++k) G[r * n + k] -= f * G[c * n + k];
            b[r] -= f * b[c];
        }
    }
    for (std::size_t c = n; c-- > 0;) {
        for (std::size_t k = c + 1; k < n; ++k) b[c] -= G[c * n + k] * b[k];
        b[c] /= G[c * n + c];
    }
    return b;
}

// The regularised normal equations (A^H W A + lambda D^2) a = A^H W y solved densely, and the
// trace of the influence matrix, tr (A^H W A + lambda D^2)^-1 A^H W A.
struct dense_fit {
    gorx::coefficients a;
    double trace = 0.0;
};
dense_fit solve_normal_equations(int N, const std::vector<gorx::node>& nodes,
                                 const std::vector<complex>& y, const std::vector<double>& w,
                                 double lambda, const std::vector<double>& d) {
    const std::size_t n = (N + 1) * (N + 1), M = nodes.size();
    const auto A = dense_matrix(N, nodes);
    std::vector<complex> G(n * n), rhs(n);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t q = 0; q < n; ++q)
            for (std::size_t j = 0; j < M; ++j)
                G[p * n + q] += std::conj(A[j * n + p]) * w[j] * A[j * n + q];
        for (std::size_t j = 0; j < M; ++j) rhs[p] += std::conj(A[j * n + p]) * w[j] * y[j];
    }
    std::vector<complex> H = G;
    for (int k = 0; k <= N; ++k)
        for (int m = -k; m <= k; ++m) {
            const std::size_t i = gorx::coefficients::index(k, m);
            H[i * n + i] += lambda * d[k] * d[k];
        }
    dense_fit r;
    r.a = gorx::coefficients(N);
    const auto x = solve_dense(H, rhs);
    std::copy(x.begin(), x.end(), r.a.data().begin());
    for (std::size_t q = 0; q < n; ++q) { // column q of H^-1 G
        std::vector<complex> column(n);
        for (std::size_t p = 0; p < n; ++p) column[p] = G[p * n + q];
        r.trace += solve_dense(H, column)[q].real();
    }
    return r;
}

// ||y - A a||_W recomputed from scratch.
double residual_of(const gorx::fit_result& r, const std::vector<gorx::node>& nodes,
                   const std::vector<complex>& y) {
    // The direct method keeps the fast transform's approximation error out of the recomputed
    // residual, so a mismatch points at the fit.
    gorx::transform_options exact;
    exact.method = gorx::transform_method::direct;
    const auto f = gorx::evaluate(r.coefficients, nodes, exact);
    double sum = 0;
    // An empty weight vector means an unweighted fit, so each sample then counts with weight 1.
    // The weight multiplies the squared modulus, before the root, as the W-norm demands.
    for (std::size_t j = 0; j < y.size(); ++j)
        sum += (r.weights.empty() ? 1.0 : r.weights[j]) * std::norm(y[j] - f[j]);
    return std::sqrt(sum);
}

// Nodes on tracks of an inclination (degrees): polar caps of 90 - inclination degrees without
// samples, and a gap along every track.
std::vector<gorx::node> track_nodes(int tracks, int per_track, double inclination_degrees,
                                    unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double inclination = inclination_degrees * std::numbers::pi / 180.0;
    std::vector<gorx::node> nodes;
    for (int t = 0; t < tracks; ++t) {
        const double node_longitude = 2 * std::numbers::pi * (t + 0.3 * u(rng)) / tracks;
        const double gap = 2 * std::numbers::pi * u(rng);
        for (int i = 0; i < per_track; ++i) {
            const double arg = 2 * std::numbers::pi * (i + 0.5) / per_track;
            if (std::remainder(arg - gap, 2 * std::numbers::pi) > 0 &&
                std::remainder(arg - gap, 2 * std::numbers::pi) < 0.8)
                continue;
            const double latitude = std::asin(std::sin(inclination) * std::sin(arg));
            const double longitude =
                node_longitude + std::atan2(std::cos(inclination) * std::sin(arg), std::cos(arg));
            nodes.push_back(
                {std::numbers::pi / 2 - latitude, std::remainder(longitude, 2 * std::numbers::pi)});
        }
    }
    return nodes;
}

TEST(Fit, DefaultsRecoverBandLimitedData) {
    // The plain call, least squares: converged on the normal equations to 10 epsilon, the
    // coefficients to the transforms' accuracy. Explicit tolerances, direct and fast.
    struct row {
        int N;
        std::size_t M;
        gorx::transform_method method;
        std::optional<double> tolerance;
        double accuracy;
    };
    const row rows[] = {
        {4, 75, gorx::transform_method::direct, 1e-15, 1e-12},
        {10, 400, gorx::transform_method::automatic, std::nullopt, 1e-8},
        {24, 2000, gorx::transform_method::automatic, std::nullopt, 1e-8},
        {24, 2000, gorx::transform_method::fast, 1e-12, 1e-10},
        {24, 2000, gorx::transform_method::grid, 1e-12, 1e-10},
    };
    for (const row& r : rows) {
        const std::string what = "N=" + std::to_string(r.N) + " M=" + std::to_string(r.M);
        const auto nodes = random_nodes(r.M, 11);
        const auto a = red_spectrum(r.N, 12);
        const auto y = direct_sum(a, nodes);
        gorx::fit_options o;
        o.bandwidth = r.N;
        o.tolerance = r.tolerance;
        o.transform.method = r.method;
        const gorx::fit_result fit = gorx::fit(nodes, y, o);
        EXPECT_EQ(fit.stop, gorx::stop_reason::converged) << what << " " << fit.message;
        EXPECT_TRUE(fit.converged) << what;
        EXPECT_TRUE(fit.least_squares) << what;
        if (r.tolerance) {
            EXPECT_EQ(fit.tolerance, *r.tolerance) << what;
            EXPECT_EQ(fit.epsilon, std::max(*r.tolerance / 10, 1e-13)) << what;
        } else {
            EXPECT_EQ(fit.epsilon, 1e-11) << what;
            EXPECT_EQ(fit.tolerance, 1e-10) << what;
        }
        EXPECT_LT(relative_difference(fit.coefficients, a), r.accuracy) << what;
        EXPECT_EQ(fit.weights.size(), r.M) << what; // Voronoi weights: M >= (N+1)^2
        ASSERT_EQ(fit.residuals.size(), static_cast<std::size_t>(fit.steps) + 1) << what;
        ASSERT_EQ(fit.relative_residuals.size(), fit.residuals.size()) << what;
        EXPECT_TRUE(std::is_sorted(fit.residuals.rbegin(), fit.residuals.rend())) << what;
        EXPECT_LE(fit.relative_residuals.back(), fit.tolerance) << what;
        EXPECT_EQ(fit.best_step, fit.steps) << what;
        EXPECT_EQ(fit.effective_parameters, (r.N + 1.0) * (r.N + 1.0)) << what;
    }
}

TEST(Fit, NoisyLeastSquaresConvergesOnTheNormalEquations) {
    // Noise that no expansion of degree 16 fits: ||r|| stalls at the noise, while the normal
    // residual ||A^H W r|| / ||A^H W y||, recomputed here by direct sums, reaches the tolerance.
    const auto nodes = random_nodes(600, 21);
    std::mt19937 rng(22);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<complex> y(nodes.size());
    for (auto& v : y) v = {noise(rng), noise(rng)};
    for (const gorx::weighting w : {gorx::weighting::automatic, gorx::weighting::none}) {
        gorx::fit_options o;
        o.bandwidth = 16;
        o.weights = w;
        const gorx::fit_result fit = gorx::fit(nodes, y, o);
        EXPECT_TRUE(fit.converged) << fit.message;
        for (std::size_t s = 1; s < fit.residuals.size(); ++s) // CGLS lowers ||r||, to rounding
            EXPECT_LE(fit.residuals[s], fit.residuals[s - 1] * (1 + 1e-13)) << s;
        EXPECT_NEAR(residual_of(fit, nodes, y), fit.residuals.back(), 1e-9 * fit.residuals.back());
        gorx::transform_options exact;
        exact.method = gorx::transform_method::direct;
        const auto f = gorx::evaluate(fit.coefficients, nodes, exact);
        std::vector<complex> wr(y.size()), wy(y.size());
        for (std::size_t j = 0; j < y.size(); ++j) {
            const double wj = fit.weights.empty() ? 1.0 : fit.weights[j];
            wr[j] = wj * (y[j] - f[j]);
            wy[j] = wj * y[j];
        }
        gorx::sphere_transform direct(16, nodes, exact);
        gorx::coefficients gr(16), gy(16);
        direct.adjoint(wr, gr);
        direct.adjoint(wy, gy);
        double gr2 = 0, gy2 = 0;
        for (std::size_t i = 0; i < gr.size(); ++i)
            gr2 += std::norm(gr.data()[i]), gy2 += std::norm(gy.data()[i]);
        EXPECT_LT(std::sqrt(gr2 / gy2), 10 * fit.tolerance);
    }
    // The interpolating iteration's residual rises and falls: with patience 3 it stops at the
    // first long enough rise and returns the best iterate, not the last.
    const std::vector<gorx::node> few(nodes.begin(), nodes.begin() + 40);
    const std::vector<complex> some(y.begin(), y.begin() + 40);
    gorx::fit_options o;
    o.bandwidth = 6;
    o.patience = 3;
    const gorx::fit_result fit = gorx::fit(few, some, o);
    const double best = *std::min_element(fit.residuals.begin(), fit.residuals.end());
    EXPECT_EQ(fit.stop, gorx::stop_reason::stagnated);
    EXPECT_FALSE(fit.least_squares);
    EXPECT_EQ(fit.steps - fit.best_step, 3);
    EXPECT_EQ(fit.residuals.at(fit.best_step), best);
    EXPECT_NEAR(residual_of(fit, few, some), best, 1e-9 * best);
}

TEST(Fit, StopReasons) {
    const auto nodes = random_nodes(400, 81);
    const auto y = direct_sum(red_spectrum(10, 82), nodes);
    struct row {
        const char* name;
        std::function<void(gorx::fit_options&)> change;
        gorx::stop_reason stop;
        int steps; // -1: any
    };
    const row rows[] = {
        {"converged", [](gorx::fit_options&) {}, gorx::stop_reason::converged, -1},
        {"max_steps", [](gorx::fit_options& o) { o.max_steps = 2; }, gorx::stop_reason::max_steps,
         2},
        {"interrupted",
         [](gorx::fit_options& o) { o.on_step = [](int steps, double) { return steps < 3; }; },
         gorx::stop_reason::interrupted, 3},
    };
    for (const row& r : rows) {
        gorx::fit_options o;
        o.bandwidth = 10;
        r.change(o);
        const gorx::fit_result fit = gorx::fit(nodes, y, o);
        EXPECT_EQ(fit.stop, r.stop) << r.name << ": " << gorx::to_string(fit.stop);
        EXPECT_STREQ(gorx::to_string(fit.stop), r.name);
        EXPECT_EQ(fit.converged, r.stop == gorx::stop_reason::converged) << r.name;
        EXPECT_EQ(fit.message.empty(), fit.converged || r.stop == gorx::stop_reason::interrupted)
            << r.name << ": " << fit.message;
        if (r.steps >= 0) {
            EXPECT_EQ(fit.steps, r.steps) << r.name;
        }
    }
    EXPECT_STREQ(gorx::to_string(gorx::stop_reason::breakdown), "breakdown");
    // Interrupted in a lambda search: the best point so far, with its residuals.
    gorx::fit_options search;
    search.bandwidth = 10;
    search.regularization = gorx::regularization::gcv;
    search.on_step = [](int, double) { return false; };
    const gorx::fit_result stopped = gorx::fit(nodes, y, search);
    EXPECT_EQ(stopped.stop, gorx::stop_reason::interrupted);
    EXPECT_GT(stopped.lambda, 0.0);
    EXPECT_NE(stopped.coefficients, gorx::coefficients(10));
    ASSERT_EQ(stopped.residuals.size(), 1u);
    EXPECT_NEAR(residual_of(stopped, nodes, y), stopped.residuals[0], 1e-9 * stopped.residuals[0]);
    // A fixed thread count gives the same bits from run to run.
    gorx::fit_options threaded;
    threaded.bandwidth = 10;
    threaded.transform.threads = 3;
    EXPECT_EQ(gorx::fit(nodes, y, threaded).coefficients,
              gorx::fit(nodes, y, threaded).coefficients);
    EXPECT_STREQ(gorx::to_string(gorx::stop_reason::stagnated), "stagnated");
    // A tolerance finer than transforms of accuracy 1e-4 resolve is met only for those
    // transforms: the result says so.
    gorx::fit_options o;
    o.bandwidth = 10;
    o.tolerance = 1e-12;
    o.transform.epsilon = 1e-4;
    const gorx::fit_result coarse = gorx::fit(nodes, y, o);
    EXPECT_EQ(coarse.epsilon, 1e-4);
    EXPECT_NE(coarse.message.find("accuracy"), std::string::npos) << coarse.message;
}

TEST(Fit, AFitShortOfItsToleranceReturnsItsBestIterate) {
    // A tolerance below what rounding allows: CGLS reaches its floor and drifts away again
    // until patience ends it; the coefficients are those of the smallest normal-equation
    // residual, as accurate as a converged fit's.
    const int N = 12;
    const auto nodes = random_nodes(2000, 131);
    const gorx::coefficients a = red_spectrum(N, 132);
    const auto y = direct_sum(a, nodes);
    gorx::fit_options o;
    o.bandwidth = N;
    o.transform.method = gorx::transform_method::direct;
    const gorx::fit_result converged = gorx::fit(nodes, y, o);
    ASSERT_EQ(converged.stop, gorx::stop_reason::converged);
    o.tolerance = 1e-300;
    o.max_steps = 400;
    const gorx::fit_result stalled = gorx::fit(nodes, y, o);
    ASSERT_NE(stalled.stop, gorx::stop_reason::converged);
    const auto& rel = stalled.relative_residuals;
    EXPECT_EQ(rel[stalled.best_step], *std::min_element(rel.begin(), rel.end()));
    EXPECT_LT(stalled.best_step, stalled.steps);
    EXPECT_LT(relative_difference(stalled.coefficients, a),
              10.0 * relative_difference(converged.coefficients, a) + 1e-14);
}

TEST(Fit, TikhonovAgreesWithTheDenseNormalEquations) {
    // Fixed lambda, Sobolev and caller's penalties, weighted and interpolating (M < (N+1)^2,
    // where the penalty makes the problem well-posed); the trace estimate against the exact
    // trace of the influence matrix.
    struct row {
        std::size_t M;
        double lambda;
        double penalty;
        bool own_factors;
        gorx::weighting weights;
    };
    const row rows[] = {
        {60, 1e-3, 1.0, false, gorx::weighting::automatic},
        {60, 0.5, 2.0, false, gorx::weighting::none},
        {15, 1e-2, 1.0, false, gorx::weighting::automatic},
        {60, 2e-2, 0.0, true, gorx::weighting::voronoi},
    };
    const int N = 4;
    for (const row& r : rows) {
        const std::string what = "M=" + std::to_string(r.M) + " lambda=" + std::to_string(r.lambda);
        const auto nodes = random_nodes(r.M, 91);
        std::mt19937 rng(92);
        std::normal_distribution<double> noise(0.0, 0.1);
        auto y = direct_sum(red_spectrum(N, 93), nodes);
        for (auto& v : y) v += complex(noise(rng), noise(rng));
        gorx::fit_options o;
        o.bandwidth = N;
        o.weights = r.weights;
        o.regularization = gorx::regularization::fixed;
        o.lambda = r.lambda;
        o.penalty = r.penalty;
        if (r.own_factors) o.penalty_factors = {1.0, 3.0, 2.0, 10.0, 40.0};
        o.tolerance = 1e-13;
        o.transform.method = gorx::transform_method::direct;
        o.effective_parameters = true;
        o.probes = 64;
        const gorx::fit_result fit = gorx::fit(nodes, y, o);
        EXPECT_TRUE(fit.converged) << what << " " << fit.message;
        EXPECT_EQ(fit.lambda, r.lambda) << what;
        const std::vector<double> d =
            r.own_factors ? o.penalty_factors : gorx::sobolev_penalty(N, r.penalty);
        const std::vector<double> w =
            fit.weights.empty() ? std::vector<double>(r.M, 1.0) : fit.weights;
        const dense_fit exact = solve_normal_equations(N, nodes, y, w, r.lambda, d);
        EXPECT_LT(relative_difference(fit.coefficients, exact.a), 1e-11) << what;
        ASSERT_TRUE(fit.effective_parameters) << what;
        EXPECT_NEAR(*fit.effective_parameters, exact.trace, 0.05 * exact.trace) << what;
    }
    EXPECT_EQ(gorx::sobolev_penalty(3, 1.0), (std::vector<double>{1, 3, 7, 13}));
    gorx::coefficients a(1);
    a(0, 0) = 2.0;
    a(1, -1) = {1, 1};
    a(1, 1) = {0, 3};
    EXPECT_EQ(gorx::degree_power(a), (std::vector<double>{4, 11}));
}

TEST(Fit, LambdaRulesRegulariseGappedTracks) {
    // Tracks with polar caps of 30 degrees and gaps, noise 1e-3 of the rms: unregularised least
    // squares is ill-posed. gcv comes within 2x of the best lambda of a logarithmic grid and below
    // a quarter of the least-squares error (whose step limit regularises it somewhat); the
    // discrepancy principle's residual matches the noise.
    const int N = 24;
    const auto nodes = track_nodes(40, 80, 60.0, 101);
    const auto a = red_spectrum(N, 102);
    std::vector<double> clean(nodes.size()), y(nodes.size());
    {
        gorx::transform_options exact;
        exact.method = gorx::transform_method::direct;
        const auto f = gorx::evaluate(a, nodes, exact);
        for (std::size_t j = 0; j < f.size(); ++j) clean[j] = f[j].real();
    }
    gorx::coefficients real_a = a; // the real field's: (a(k, n) + conj a(k, -n)) / 2
    for (int k = 0; k <= N; ++k)
        for (int n = -k; n <= k; ++n) real_a(k, n) = 0.5 * (a(k, n) + std::conj(a(k, -n)));
    double rms = 0;
    for (const double v : clean) rms += v * v;
    rms = std::sqrt(rms / clean.size());
    const double sigma = 1e-3 * rms;
    std::mt19937 rng(103);
    std::normal_distribution<double> noise(0.0, sigma);
    for (std::size_t j = 0; j < y.size(); ++j) y[j] = clean[j] + noise(rng);
    const auto error = [&](const gorx::fit_result& r) {
        return relative_difference(r.coefficients, real_a);
    };
    gorx::fit_options o;
    o.bandwidth = N;
    o.transform.threads = 1;
    const double ls = error(gorx::fit(nodes, std::span<const double>(y), o));
    o.regularization = gorx::regularization::gcv;
    const gorx::fit_result gcv = gorx::fit(nodes, std::span<const double>(y), o);
    ASSERT_GT(gcv.lambda, 0.0);
    ASSERT_TRUE(gcv.effective_parameters);
    EXPECT_GT(*gcv.effective_parameters, 0.0);
    EXPECT_LT(*gcv.effective_parameters, (N + 1.0) * (N + 1.0));
    EXPECT_FALSE(gcv.lambda_path.empty());
    EXPECT_TRUE(std::is_sorted(gcv.lambda_path.begin(), gcv.lambda_path.end()));
    double best = ls;
    o.regularization = gorx::regularization::fixed;
    for (double lambda = gcv.lambda * 1e-3; lambda < gcv.lambda * 1.1e3; lambda *= 10) {
        o.lambda = lambda;
        best = std::min(best, error(gorx::fit(nodes, std::span<const double>(y), o)));
    }
    EXPECT_LT(error(gcv), 2 * best) << "gcv lambda " << gcv.lambda;
    EXPECT_LT(error(gcv), 0.25 * ls);

    o.regularization = gorx::regularization::discrepancy;
    o.sigma = {sigma};
    const gorx::fit_result disc = gorx::fit(nodes, std::span<const double>(y), o);
    const double target = static_cast<double>(y.size()); // sum_j w_j sigma^2, w_j = 1 / sigma^2
    const double r2 = disc.residuals.back() * disc.residuals.back();
    EXPECT_LE(r2, 1.01 * target);
    EXPECT_GE(r2, 0.9 * target);
    EXPECT_LT(error(disc), 0.25 * ls);
}

TEST(Fit, NoiseAndUniformWeightsChangeNothingButTheUnits) {
    // sigma gives the weights 1/sigma^2 (instead of the Voronoi areas); a uniform sigma, or
    // uniform user weights of any magnitude, give the unweighted fit.
    const auto nodes = random_nodes(300, 111);
    std::mt19937 rng(112);
    std::normal_distribution<double> noise(0.0, 0.01);
    auto y = direct_sum(red_spectrum(8, 113), nodes);
    for (auto& v : y) v += noise(rng);
    gorx::fit_options o;
    o.bandwidth = 8;
    o.weights = gorx::weighting::none;
    const gorx::fit_result plain = gorx::fit(nodes, y, o);
    o.weights = gorx::weighting::automatic;
    o.sigma = {0.125};
    const gorx::fit_result uniform_sigma = gorx::fit(nodes, y, o);
    EXPECT_EQ(uniform_sigma.coefficients, plain.coefficients); // 64 is a power of two
    EXPECT_EQ(uniform_sigma.weights, std::vector<double>(300, 64.0));
    o.sigma.assign(300, 0.5);
    o.sigma[0] = 0.25;
    EXPECT_EQ(gorx::fit(nodes, y, o).weights[0], 16.0);
    o.sigma.clear();
    o.weights = gorx::weighting::user;
    for (const double scale : {1e-320, 1e-150, 1e150, 1e308}) {
        o.user_weights.assign(300, scale);
        const gorx::fit_result fit = gorx::fit(nodes, y, o);
        EXPECT_LT(relative_difference(fit.coefficients, plain.coefficients), 1e-12) << scale;
        EXPECT_EQ(fit.steps, plain.steps) << scale;
    }
}

TEST(Fit, RealFieldsAndEvaluateReal) {
    const auto nodes = random_nodes(300, 41);
    std::vector<double> y(nodes.size());
    for (std::size_t j = 0; j < y.size(); ++j)
        y[j] = std::cos(nodes[j].theta) + 0.5 * std::sin(nodes[j].theta) * std::cos(nodes[j].phi);
    gorx::fit_options o;
    o.bandwidth = 8;
    o.tolerance = 1e-13;
    const gorx::fit_result fit = gorx::fit(nodes, std::span<const double>(y), o);
    EXPECT_TRUE(fit.converged) << fit.message;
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
            EXPECT_NEAR(fit.residuals[s] / size, plain.residuals[s], 0x1p-1074 / size) << size;
    }
    // Subnormal samples keep their magnitude (to their own precision, about 30 bits here).
    std::vector<complex> tiny(y);
    for (auto& v : tiny) v = {std::ldexp(v.real(), -1040), std::ldexp(v.imag(), -1040)};
    const gorx::fit_result small = gorx::fit(nodes, tiny, o);
    gorx::coefficients back = small.coefficients;
    for (auto& v : back.data()) v = {std::ldexp(v.real(), 1040), std::ldexp(v.imag(), 1040)};
    EXPECT_LT(relative_difference(back, plain.coefficients), 1e-8);
    // Samples near the largest double: a(0, 0) = sqrt(4 pi) times their mean does not fit.
    const std::vector<double> huge(nodes.size(), 1.5e308);
    EXPECT_THROW(gorx::fit(nodes, std::span<const double>(huge), o), gorx::error);
    const std::vector<double> large(nodes.size(), 1e307);
    const gorx::fit_result big = gorx::fit(nodes, std::span<const double>(large), o);
    EXPECT_NEAR(big.coefficients(0, 0).real(), 1e307 * std::sqrt(4 * std::numbers::pi), 1e299);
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
    const double inf = std::numeric_limits<double>::infinity();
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
        {"negative lambda", with([](gorx::fit_options& o) {
             o.regularization = gorx::regularization::fixed;
             o.lambda = -1e-3;
         })},
        {"nan lambda", with([](gorx::fit_options& o) { o.lambda = std::nan(""); })},
        {"infinite lambda", with([inf](gorx::fit_options& o) { o.lambda = inf; })},
        {"zero sigma", with([](gorx::fit_options& o) { o.sigma = {0.0}; })},
        {"negative sigma", with([](gorx::fit_options& o) { o.sigma.assign(30, -1.0); })},
        {"sigma count", with([](gorx::fit_options& o) {
             o.sigma = {1.0, 2.0};
         })},
        {"nan sigma", with([](gorx::fit_options& o) { o.sigma = {std::nan("")}; })},
        {"discrepancy without sigma",
         with([](gorx::fit_options& o) { o.regularization = gorx::regularization::discrepancy; })},
        {"no probes", with([](gorx::fit_options& o) { o.probes = 0; })},
        {"penalty count", with([](gorx::fit_options& o) {
             o.penalty_factors = {1.0, 2.0};
         })},
        {"nan penalty", with([](gorx::fit_options& o) { o.penalty = std::nan(""); })},
    };
    for (const auto& [what, call] : cases) EXPECT_THROW(call(), gorx::error) << what;
    // A bad number among many is named by its index and its value (sigma = -1 once read as
    // "sigma 0 is not ...").
    const std::pair<std::function<void(gorx::fit_options&)>, const char*> named[] = {
        {[](gorx::fit_options& o) { o.sigma = {-1.0}; }, "sigma[0] = -1 is not"},
        {[](gorx::fit_options& o) {
             o.weights = gorx::weighting::user;
             o.user_weights.assign(30, 1.0);
             o.user_weights[4] = -2.5;
         },
         "user weight [4] = -2.5 is not"},
        {[](gorx::fit_options& o) {
             o.damping_factors = {1, 1, 0, 1};
         },
         "[2] = 0 is not"},
    };
    for (const auto& [change, message] : named) {
        try {
            with(change)();
            ADD_FAILURE() << message;
        } catch (const gorx::error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // All-zero weights are refused with a message that says so.
    gorx::fit_options o;
    o.bandwidth = 3;
    o.weights = gorx::weighting::user;
    o.user_weights.assign(30, 0.0);
    try {
        gorx::fit(nodes, y, o);
        ADD_FAILURE() << "all-zero weights accepted";
    } catch (const gorx::error& e) {
        EXPECT_NE(std::string(e.what()).find("the weights must not all be zero"), std::string::npos)
            << e.what();
    }
}

} // namespace
