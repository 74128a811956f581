// CGLS and CGNE on the fast transforms, every sum over samples through the operator's
// reduction, every other quantity computed alike on every part of the samples. The element-wise
// work on coefficients (updates, copies, scaling by degree) runs on the operator's threads in
// fixed blocks: each entry is computed by the same expression on any thread count. The sums over
// coefficients stay serial, in their fixed order.
#include "reconstruction/conjugate_gradients.hpp"

#include <gorx/threads.hpp>

#include <algorithm>
#include <cmath>

namespace gorx::reconstruction {

namespace {

/// Coefficients per block of the element-wise work; fewer run on the calling thread.
constexpr std::size_t coefficient_block = std::size_t{1} << 14;

/// body(lo, hi) over [0, n) in blocks on `threads` threads.
template <class Body> void for_blocks(int threads, std::size_t n, Body&& body) {
    if (threads <= 1 || n <= coefficient_block) {
        body(std::size_t{0}, n);
        return;
    }
    parallel_for(threads,
                 static_cast<std::int64_t>((n + coefficient_block - 1) / coefficient_block),
                 [&](std::int64_t b, int) {
                     const std::size_t lo = static_cast<std::size_t>(b) * coefficient_block;
                     body(lo, std::min(n, lo + coefficient_block));
                 });
}

/// body(k, lo, hi) for the runs [lo, hi) of degree k within [first, last) of the packed
/// coefficients (degree k holds the entries k^2 ... k^2 + 2k).
template <class Body> void by_degree(std::size_t first, std::size_t last, Body&& body) {
    auto k = static_cast<std::size_t>(std::sqrt(static_cast<double>(first)));
    while (k * k > first) --k;
    while ((k + 1) * (k + 1) <= first) ++k;
    for (std::size_t lo = first; lo < last; ++k) {
        const std::size_t hi = std::min(last, (k + 1) * (k + 1));
        body(static_cast<int>(k), lo, hi);
        lo = hi;
    }
}

/// x = y (of the same bandwidth).
void copy(coefficients& x, const coefficients& y, int threads) {
    const auto u = x.data();
    const auto v = y.data();
    for_blocks(threads, u.size(), [&](std::size_t lo, std::size_t hi) {
        std::copy(v.begin() + static_cast<std::ptrdiff_t>(lo),
                  v.begin() + static_cast<std::ptrdiff_t>(hi),
                  u.begin() + static_cast<std::ptrdiff_t>(lo));
    });
}

/// x = y, then x(k, n) *= f[k].
void copy_scaled(coefficients& x, const coefficients& y, std::span<const double> f, int threads) {
    const auto u = x.data();
    const auto v = y.data();
    for_blocks(threads, u.size(), [&](std::size_t lo, std::size_t hi) {
        by_degree(lo, hi, [&](int k, std::size_t a, std::size_t b) {
            for (std::size_t i = a; i < b; ++i) u[i] = v[i] * f[k];
        });
    });
}

} // namespace

void scale_by_degree(coefficients& x, std::span<const double> f) {
    const auto v = x.data();
    for (int k = 0; k <= x.bandwidth(); ++k) {
        const std::size_t first = coefficients::index(k, -k);
        for (std::size_t i = first; i <= first + 2 * static_cast<std::size_t>(k); ++i) v[i] *= f[k];
    }
}

namespace {

// sum_{k,n} f_k |x(k, n)|^2 and Re sum f_k conj(x) y.
double weighted_norm2(const coefficients& x, std::span<const double> f) {
    const auto v = x.data();
    double total = 0.0;
    for (int k = 0; k <= x.bandwidth(); ++k) {
        double s = 0.0;
        const std::size_t first = coefficients::index(k, -k);
        for (std::size_t i = first; i <= first + 2 * static_cast<std::size_t>(k); ++i)
            s += std::norm(v[i]);
        total += f[k] * s;
    }
    return total;
}

// y += a x.
void axpy(coefficients& y, double a, const coefficients& x, int threads) {
    const auto u = y.data();
    const auto v = x.data();
    for_blocks(threads, u.size(), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) u[i] += a * v[i];
    });
}

// g += sign lambda D^2 a (sign +1 or -1: the same roundings as adding or subtracting)
void add_penalty(coefficients& g, const coefficients& a, const cg_settings& s, double sign,
                 int threads) {
    const auto gv = g.data();
    const auto av = a.data();
    for_blocks(threads, gv.size(), [&](std::size_t lo, std::size_t hi) {
        by_degree(lo, hi, [&](int k, std::size_t first, std::size_t last) {
            const double c = sign * s.lambda * s.penalty2[static_cast<std::size_t>(k)];
            for (std::size_t i = first; i < last; ++i) gv[i] += c * av[i];
        });
    });
}

// g -= lambda D^2 a
void subtract_penalty(coefficients& g, const coefficients& a, const cg_settings& s, int threads) {
    add_penalty(g, a, s, -1.0, threads);
}

// h = A^H W A p + lambda D^2 p; returns Re <p, h> = ||A p||_W^2 + lambda ||D p||^2.
double apply_normal(normal_operator& op, const coefficients& p, coefficients& h,
                    std::vector<complex>& q, const cg_settings& s) {
    op.forward(p, q);
    double qq = 0.0;
    op.adjoint(q, h, &qq);
    if (s.lambda > 0.0) {
        add_penalty(h, p, s, 1.0, op.threads());
        qq += s.lambda * weighted_norm2(p, s.penalty2);
    }
    return qq;
}

// The next search direction of preconditioned CG, p = z + (gamma' / gamma) p with
// gamma' = Re <g, z> (z = P g); returns gamma'.
double next_direction(coefficients& p, const coefficients& z, const coefficients& g, double gamma,
                      int threads) {
    const double gamma_next = dot_real(g, z);
    const double beta = gamma_next / gamma;
    const auto pv = p.data();
    const auto zv = z.data();
    for_blocks(threads, pv.size(), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) pv[i] = zv[i] + beta * pv[i];
    });
    return gamma_next;
}

bool finite(double x) {
    return std::isfinite(x);
}

// The bookkeeping common to both iterations: the histories, the tolerance, patience and the
// callback. Patience watches `progress`, the quantity the iteration lowers: the objective
// ||r||_W^2 + lambda ||D a||^2 for CGLS (monotone in exact arithmetic, so a rise is rounding or
// the transforms' inexactness taking over), the residual for CGNE. Returns true when the
// iteration goes on.
struct stopping {
    const cg_settings& s;
    cg_outcome& out;
    double best = 0.0;
    int since_best = 0;

    bool start(double residual, double relative, double progress) {
        out.residuals.push_back(residual);
        out.relative.push_back(relative);
        best = progress;
        if (relative <= s.tolerance) {
            out.stop = stop_reason::converged;
            return false;
        }
        if (s.max_steps == 0) {
            out.stop = stop_reason::max_steps;
            return false;
        }
        return true;
    }
    // After a step: `improved` is set when this iterate is the best so far.
    bool after_step(double residual, double relative, double progress, bool& improved) {
        ++out.steps;
        out.residuals.push_back(residual);
        out.relative.push_back(relative);
        improved = progress < best;
        if (improved) {
            best = progress;
            since_best = 0;
        } else {
            ++since_best;
        }
        // The callback sees every step, the converging one included.
        const bool go_on = !s.on_step || s.on_step(out.steps, relative);
        if (relative <= s.tolerance) {
            out.stop = stop_reason::converged;
            return false;
        }
        if (!go_on) {
            out.stop = stop_reason::interrupted;
            return false;
        }
        if (since_best >= s.patience) {
            out.stop = stop_reason::stagnated;
            return false;
        }
        if (out.steps >= s.max_steps) {
            out.stop = stop_reason::max_steps;
            return false;
        }
        return true;
    }
};

} // namespace

cg_outcome cgls(normal_operator& op, std::span<const complex> y, const cg_settings& s) {
    const int N = op.bandwidth();
    const std::size_t M = op.sample_count();
    const bool regularised = s.lambda > 0.0;
    const bool preconditioned = !s.precondition.empty();
    const int threads = op.threads();
    cg_outcome out;
    out.estimate = coefficients(N);
    coefficients& a = out.estimate;
    coefficients previous(N), g(N), z(N), p(N);
    std::vector<complex> r(y.begin(), y.end()), q(M);

    double rr = 0.0;
    double reference = 0.0;
    if (s.start) { // r = y - A a0, g = A^H W r - lambda D^2 a0
        a = *s.start;
        op.forward(a, q);
        for (std::size_t j = 0; j < M; ++j) r[j] -= q[j];
        op.adjoint(r, g, &rr);
        if (regularised) subtract_penalty(g, a, s, threads);
        reference = s.reference;
    } else {
        op.adjoint(r, g, &rr); // g = A^H W y: the normal-equation residual at a = 0
        reference = std::sqrt(norm2(g));
    }
    stopping rule{s, out};
    if (reference == 0.0) { // the data is orthogonal to every harmonic: a = 0 solves
        out.residuals.push_back(std::sqrt(rr));
        out.relative.push_back(0.0);
        out.stop = stop_reason::converged;
        return out;
    }
    const auto objective = [&] {
        return regularised ? rr + s.lambda * weighted_norm2(a, s.penalty2) : rr;
    };
    if (!rule.start(std::sqrt(rr), std::sqrt(norm2(g)) / reference, objective())) return out;
    // z = P g, the preconditioned gradient (g itself without a preconditioner)
    const coefficients& zg = preconditioned ? z : g;
    if (preconditioned) copy_scaled(z, g, s.precondition, threads);
    double gamma = dot_real(g, zg);
    copy(p, zg, threads);
    // The iterate of the smallest normal-equation residual: past the point that rounding and
    // the transforms' accuracy allow, CGLS drifts away again (its objective is flat there), so
    // a fit that ends short of its tolerance returns this one, not the last.
    coefficients best = a;
    double best_relative = std::sqrt(norm2(g)) / reference;
    int best_step = 0;
    for (;;) {
        op.forward(p, q);
        double delta = op.norm2(q);
        if (regularised) delta += s.lambda * weighted_norm2(p, s.penalty2);
        if (!(delta > 0.0) || !finite(delta) || !(gamma > 0.0)) {
            out.stop = stop_reason::breakdown;
            break;
        }
        const double alpha = gamma / delta;
        copy(previous, a, threads);
        axpy(a, alpha, p, threads);
        op.update_adjoint(r, alpha, q, g, rr);               // r -= alpha q, g = A^H W r
        if (regularised) subtract_penalty(g, a, s, threads); // g = A^H W r - lambda D^2 a
        const double gnorm = std::sqrt(norm2(g));
        if (!finite(rr) || !finite(gnorm)) {
            copy(a, previous, threads);
            out.stop = stop_reason::breakdown;
            break;
        }
        bool improved = false;
        const bool go_on = rule.after_step(std::sqrt(rr), gnorm / reference, objective(), improved);
        if (gnorm / reference < best_relative) {
            best_relative = gnorm / reference;
            best_step = out.steps;
            if (!go_on && out.stop == stop_reason::converged) break;
            copy(best, a, threads);
        }
        if (!go_on) break;
        if (preconditioned) copy_scaled(z, g, s.precondition, threads);
        gamma = next_direction(p, zg, g, gamma, threads);
    }
    // Converged: the last iterate is the one the stopping rule certifies. Otherwise the one of
    // the smallest normal-equation residual.
    if (out.stop == stop_reason::converged) {
        out.best_step = out.steps;
    } else {
        a = std::move(best);
        out.best_step = best_step;
    }
    return out;
}

int solve_normal(normal_operator& op, const coefficients& b, coefficients& x, const cg_settings& s,
                 double& relative) {
    const int N = op.bandwidth();
    const int threads = op.threads();
    coefficients g = b, h(N), z(N), p(N);
    std::vector<complex> q(op.sample_count());
    int steps = 0;
    if (norm2(x) > 0.0) { // g = b - H x
        apply_normal(op, x, h, q, s);
        axpy(g, -1.0, h, threads);
        ++steps;
    }
    const double reference = std::sqrt(norm2(b));
    relative = reference > 0.0 ? std::sqrt(norm2(g)) / reference : 0.0;
    if (relative <= s.tolerance) return steps;
    const auto precondition = [&] {
        if (s.precondition.empty())
            copy(z, g, threads);
        else
            copy_scaled(z, g, s.precondition, threads);
    };
    precondition();
    double gamma = dot_real(g, z);
    copy(p, z, threads);
    while (steps < s.max_steps) {
        const double delta = apply_normal(op, p, h, q, s);
        ++steps;
        if (!(delta > 0.0) || !finite(delta) || !(gamma > 0.0)) break;
        const double alpha = gamma / delta;
        axpy(x, alpha, p, threads);
        axpy(g, -alpha, h, threads);
        relative = std::sqrt(norm2(g)) / reference;
        if (relative <= s.tolerance || !finite(relative)) break;
        precondition();
        gamma = next_direction(p, z, g, gamma, threads);
    }
    return steps;
}

cg_outcome cgne(normal_operator& op, std::span<const complex> y, const cg_settings& s) {
    const int N = op.bandwidth();
    const std::size_t M = op.sample_count();
    const bool preconditioned = !s.precondition.empty();
    const int threads = op.threads();
    cg_outcome out;
    out.estimate = coefficients(N);
    coefficients a(N), g(N), p(N), pp(N);
    std::vector<complex> r(y.begin(), y.end()), q(M);

    double rr = 0.0;
    op.adjoint(r, g, &rr);
    const double reference = std::sqrt(rr);
    stopping rule{s, out};
    if (reference == 0.0) {
        out.residuals.push_back(0.0);
        out.relative.push_back(0.0);
        out.stop = stop_reason::converged;
        return out;
    }
    if (!rule.start(reference, 1.0, 1.0)) return out;
    p = g;
    const std::vector<double> ones(static_cast<std::size_t>(N) + 1, 1.0);
    const std::span<const double> P =
        preconditioned ? std::span<const double>(s.precondition) : std::span<const double>(ones);
    double pnorm = weighted_norm2(p, P);
    for (;;) {
        if (!(pnorm > 0.0) || !finite(pnorm)) {
            out.stop = stop_reason::breakdown;
            break;
        }
        const double alpha = rr / pnorm;
        if (preconditioned)
            copy_scaled(pp, p, P, threads);
        else
            copy(pp, p, threads);
        axpy(a, alpha, pp, threads);
        op.forward(pp, q);
        double rr_next = 0.0;
        op.update_adjoint(r, alpha, q, g, rr_next); // r -= alpha q, g = A^H W r
        if (!finite(rr_next)) {
            axpy(a, -alpha, pp, threads);
            out.stop = stop_reason::breakdown;
            break;
        }
        bool improved = false;
        const bool more = rule.after_step(std::sqrt(rr_next), std::sqrt(rr_next) / reference,
                                          std::sqrt(rr_next) / reference, improved);
        if (improved) {
            copy(out.estimate, a, threads);
            out.best_step = out.steps;
        }
        if (!more) break;
        const double beta = rr_next / rr;
        rr = rr_next;
        const auto pv = p.data();
        const auto gv = g.data();
        for_blocks(threads, pv.size(), [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) pv[i] = gv[i] + beta * pv[i];
        });
        pnorm = weighted_norm2(p, P);
    }
    return out;
}

} // namespace gorx::reconstruction
