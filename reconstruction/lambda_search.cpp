// The lambda path of gcv and discrepancy, and the probes of the trace estimate.
#include "reconstruction/lambda_search.hpp"

#include "reconstruction/conjugate_gradients.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace gorx::reconstruction {

std::vector<double> jacobi(double c, double lambda, std::span<const double> penalty) {
    std::vector<double> p(penalty.size());
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = 1.0 / (c + lambda * penalty[k] * penalty[k]);
    return p;
}

namespace {

// Relative normal-equation residuals of the search's solves: the data fit's residual norm
// enters G(lambda) to about its square, the probes' quadratic forms to the square of theirs.
constexpr double data_tolerance = 1e-5;
constexpr double probe_tolerance = 1e-3;
constexpr double path_factor = 10.0;
// The search takes at most this many times max_steps in all, each solve at most half of
// max_steps: lambdas whose fits do not settle within that look worse than they are, and the
// path ends before them.
constexpr int search_budget = 8;

struct point {
    double lambda = 0.0;
    double residual2 = 0.0; // ||y - A a_lambda||_W^2
    double trace = 0.0;
    double criterion = 0.0;
    double relative = 0.0; // the data solve's relative normal-equation residual
    coefficients estimate;
    std::vector<coefficients> probes;
};

struct path {
    normal_operator& op;
    const search_settings& s;
    std::span<const complex> y;
    coefficients rhs;                 // A^H W y
    std::vector<coefficients> probes; // D z
    std::vector<double> penalty2;
    std::vector<complex> image;
    double count = 0.0; // n
    int steps = 0;

    path(normal_operator& o, const search_settings& settings, std::span<const complex> data,
         int number)
        : op(o), s(settings), y(data), rhs(o.bandwidth()), image(o.sample_count()) {
        op.adjoint(y, rhs);
        ++steps;
        penalty2.resize(s.penalty.size());
        for (std::size_t k = 0; k < penalty2.size(); ++k) penalty2[k] = s.penalty[k] * s.penalty[k];
        std::mt19937_64 rng(s.seed);
        const complex phases[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int p = 0; p < number; ++p) {
            coefficients z(o.bandwidth());
            for (auto& c : z.data()) c = phases[rng() >> 62];
            scale_by_degree(z, s.penalty);
            probes.push_back(std::move(z));
        }
        count = static_cast<double>(rhs.size());
    }

    cg_settings solve_settings(double lambda, double tolerance) const {
        cg_settings c;
        c.lambda = lambda;
        c.penalty2 = penalty2;
        c.precondition = jacobi(s.diagonal, lambda, s.penalty);
        c.tolerance = tolerance;
        c.max_steps = std::max(20, s.max_steps / 2);
        return c;
    }

    // The point at lambda, each solve started from `from` (or zero).
    point evaluate(double lambda, const point* from, bool data, bool trace) {
        point p;
        p.lambda = lambda;
        double relative = 0.0;
        if (data) {
            p.estimate = from ? from->estimate : coefficients(op.bandwidth());
            steps +=
                solve_normal(op, rhs, p.estimate, solve_settings(lambda, data_tolerance), relative);
            op.forward(p.estimate, image);
            ++steps;
            for (std::size_t j = 0; j < image.size(); ++j) image[j] = y[j] - image[j];
            p.residual2 = op.norm2(image);
        }
        if (trace) {
            double sum = 0.0;
            for (std::size_t i = 0; i < probes.size(); ++i) {
                coefficients x =
                    from && !from->probes.empty() ? from->probes[i] : coefficients(op.bandwidth());
                steps += solve_normal(op, probes[i], x, solve_settings(lambda, probe_tolerance),
                                      relative);
                sum += dot_real(probes[i], x);
                p.probes.push_back(std::move(x));
            }
            p.trace = count - lambda * sum / static_cast<double>(probes.size());
        }
        if (s.rule == regularization::gcv) {
            const double free = s.samples - p.trace;
            p.criterion = free > 0.0 ? s.samples * p.residual2 / (free * free)
                                     : std::numeric_limits<double>::infinity();
        } else {
            p.criterion = p.residual2;
        }
        return p;
    }
};

} // namespace

search_outcome search_lambda(normal_operator& op, std::span<const complex> y,
                             const search_settings& s) {
    search_outcome out;
    const bool gcv = s.rule == regularization::gcv;
    path walk(op, s, y, gcv ? s.probes : 0);
    const double y2 = op.norm2(y);
    out.estimate = coefficients(op.bandwidth());
    if (y2 == 0.0) return out;
    const int N = op.bandwidth();
    // From a cut-off near degree 2 (lambda d_2^2 = c) to 1e-6 of the cut-off at degree N: on
    // evenly covered samples the penalty hardly acts below 1e-4 of it, but gaps leave
    // components that only the penalty holds, and their best lambda lies lower. The walk stops
    // where the criterion turns, so the lower end costs nothing where it is not needed.
    const double c = s.diagonal;
    const double d_start = s.penalty[std::min(N, 2)];
    const double largest = c / (d_start * d_start);
    const double smallest = 1e-6 * c / (s.penalty[N] * s.penalty[N]);

    std::vector<point> points;
    auto report = [&](const point& p) {
        if (s.on_step && !s.on_step(walk.steps, p.relative)) {
            out.interrupted = true;
            return false;
        }
        return true;
    };
    auto better = [&](const point& a, const point& b) { return a.criterion < b.criterion; };
    // The path, by decreasing lambda: gcv until the criterion rises, discrepancy until the
    // residual falls to the target.
    double lambda = std::max(largest, smallest);
    for (;;) {
        points.push_back(
            walk.evaluate(lambda, points.empty() ? nullptr : &points.back(), true, gcv));
        if (!report(points.back())) break;
        const std::size_t i = points.size() - 1;
        if (gcv && i > 0 && points[i].criterion > points[i - 1].criterion) break;
        if (!gcv && points[i].residual2 <= s.target) break;
        if (lambda / path_factor < smallest) break;
        if (walk.steps >= search_budget * s.max_steps) {
            out.message = "the lambda search stopped at its budget of steps";
            break;
        }
        lambda /= path_factor;
    }
    if (!out.interrupted && gcv && points.size() >= 3) {
        // A parabola in log lambda through the lowest point and its neighbours, twice.
        for (int round = 0; round < 2 && !out.interrupted; ++round) {
            std::sort(points.begin(), points.end(),
                      [](const point& a, const point& b) { return a.lambda < b.lambda; });
            const std::size_t best = static_cast<std::size_t>(
                std::min_element(points.begin(), points.end(), better) - points.begin());
            if (best == 0 || best + 1 == points.size()) break;
            const double x0 = std::log(points[best - 1].lambda), x1 = std::log(points[best].lambda),
                         x2 = std::log(points[best + 1].lambda);
            const double f0 = points[best - 1].criterion, f1 = points[best].criterion,
                         f2 = points[best + 1].criterion;
            const double num =
                (x1 - x0) * (x1 - x0) * (f1 - f2) - (x1 - x2) * (x1 - x2) * (f1 - f0);
            const double den = (x1 - x0) * (f1 - f2) - (x1 - x2) * (f1 - f0);
            if (!(den != 0.0)) break;
            double x = x1 - 0.5 * num / den;
            x = std::clamp(x, x0 + 0.1 * (x1 - x0), x2 - 0.1 * (x2 - x1));
            if (std::abs(x - x1) < 0.05) break;
            const point start = points[best];
            points.push_back(walk.evaluate(std::exp(x), &start, true, true));
            if (!report(points.back())) break;
        }
    }
    if (!out.interrupted && !gcv && points.size() >= 2 && points.back().residual2 <= s.target) {
        // Bisection in log lambda between the last point above the target and the first below.
        point above = points[points.size() - 2], below = points.back();
        for (int i = 0; i < 6 && !out.interrupted; ++i) {
            const double m = std::sqrt(above.lambda * below.lambda);
            point p = walk.evaluate(m, &below, true, false);
            if (!report(p)) break;
            (p.residual2 <= s.target ? below : above) = p;
            points.push_back(std::move(p));
        }
        points.push_back(below); // the choice: the largest lambda found within the target
    }
    std::sort(points.begin(), points.end(),
              [](const point& a, const point& b) { return a.lambda < b.lambda; });
    const point* choice = nullptr;
    if (gcv) {
        choice = &*std::min_element(points.begin(), points.end(), better);
        if (choice == &points.front() && points.size() > 1 && out.message.empty())
            out.message = "generalised cross-validation is lowest at the weakest "
                          "regularisation tried (the noise is small at this bandwidth)";
    } else {
        for (const point& p : points)
            if (p.residual2 <= s.target) choice = &p;
        if (!choice) {
            choice = &points.front();
            out.message = "the residual stays above the noise level for every lambda "
                          "(is sigma too small, or the bandwidth too low?)";
        } else if (choice == &points.back() && points.size() == 1) {
            out.message = "the residual stays below the noise level even at the strongest "
                          "regularisation tried (is sigma too large?)";
        }
    }
    out.lambda = choice->lambda;
    out.trace = choice->trace;
    out.estimate = choice->estimate;
    for (const point& p : points) {
        if (!out.lambdas.empty() && out.lambdas.back() == p.lambda) continue;
        out.lambdas.push_back(p.lambda);
        out.criterion.push_back(p.criterion);
    }
    out.steps = walk.steps;
    return out;
}

search_outcome estimate_trace(normal_operator& op, double lambda, const search_settings& s) {
    search_outcome out;
    std::vector<complex> none(op.sample_count());
    path walk(op, s, none, s.probes);
    const point p = walk.evaluate(lambda, nullptr, false, true);
    out.lambda = lambda;
    out.trace = p.trace;
    out.steps = walk.steps;
    return out;
}

} // namespace gorx::reconstruction
