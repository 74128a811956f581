/*
 * Checks the direct spherical transforms, forward and adjoint, against answers obtained another
 * way: closed forms, a long-double sum, the inner-product identity and a quadrature rule. Each
 * test first calls vexil_precompute with a bandwidth no smaller than its plans use, then fills a
 * plan, runs the transforms and compares f or f_hat. Node j is the pair x[2j], x[2j+1], longitude
 * and colatitude divided by 2 pi. Coefficients sit in a square array of (2N+2)^2 entries of which
 * only a triangle carries data, so several tests put junk in the rest. Tolerances are multiples of
 * eps.
 */
#include "sphere/reference.hpp"
#include "sphere/sphere_fixture.hpp"

#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using gorx_test::coefficient_index;
using gorx_test::sphere_plan;
using complex = std::complex<double>;

constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double two_pi = 2 * std::numbers::pi;

class DirectTransform : public gorx_test::SphereTest {};

TEST_F(DirectTransform, ZeroBandwidthIsTheConstantAndTheSum) {
    vexil_precompute(0, 1000.0, 0, 0);
    for (const std::uint32_t flags : {0u, VEXIL_ORTHONORMAL | VEXIL_KEEP_F_HAT}) {
        sphere_plan plan(0, 5, flags);
        plan.random_nodes(1);
        // The array has (2*0+2)^2 = 4 entries even for N = 0, and the single coefficient k = n = 0
        // is the last of them.
        ASSERT_EQ(plan->N_total, 4);
        std::fill(plan->f_hat, plan->f_hat + 4, complex(9, 9)); // spare entries are ignored
        plan->f_hat[3] = {2, -1};
        vexil_trafo_direct(plan.get());
        const complex want =
            flags ? complex(2, -1) / std::sqrt(4 * std::numbers::pi) : complex(2, -1);
        for (const auto& v : plan.f()) EXPECT_LE(std::abs(v - want), 2 * eps);
    }
    sphere_plan plan(0, 5, 0);
    plan.random_nodes(2);
    plan.random_values(3);
    complex sum = 0;
    // Added in node order starting from zero, because the result is compared with EXPECT_EQ and
    // another order could round differently.
    for (const auto& v : plan.f()) sum += v;
    // Junk goes in first, so the zeros expected in entries 0 to 2 must be written by the adjoint,
    // here without VEXIL_CLEAR_UNUSED.
    std::fill(plan->f_hat, plan->f_hat + 4, complex(9, 9));
    vexil_adjoint_direct(plan.get());
    EXPECT_EQ(plan->f_hat[3], sum);
    for (int i : {0, 1, 2}) EXPECT_EQ(plan->f_hat[i], complex(0));
}

// Single coefficients give the basis functions in closed form, P~_k^{|n|}(cos theta) e^{i n phi};
// the adjoint at one node with value 1 gives their conjugates in the same places.
TEST_F(DirectTransform, IndexLayoutAndClosedForms) {
    struct basis_case {
        int N, k, n;
        // The literal indices below fit (N+1-n)(2N+2) + N+1+k: N = 1, k = 1, n = 1 gives 1*4 + 3 =
        // 7, and n = -1 gives 3*4 + 3 = 15, so rows run from high order to low.
        std::int64_t index;
        double (*legendre)(double c, double s);
    };
    // The constants come from sqrt((k-|n|)! / (k+|n|)!) with no alternating sign: for k = 2, n = 1
    // the unnormalised 3sc is divided by sqrt(6), which gives sqrt(1.5) s c.
    const basis_case cases[] = {
        {1, 0, 0, 10, [](double, double) { return 1.0; }},
        {1, 1, 0, 11, [](double c, double) { return c; }},
        {1, 1, 1, 7, [](double, double s) { return s / std::sqrt(2.0); }},
        {1, 1, -1, 15, [](double, double s) { return s / std::sqrt(2.0); }},
        {2, 2, 0, coefficient_index(2, 2, 0), [](double c, double) { return (3 * c * c - 1) / 2; }},
        {2, 2, 1, coefficient_index(2, 2, 1),
         [](double c, double s) { return std::sqrt(1.5) * s * c; }},
        {2, 2, -2, coefficient_index(2, 2, -2),
         [](double, double s) { return std::sqrt(0.375) * s * s; }},
        {2, 1, -1, coefficient_index(2, 1, -1),
         [](double, double s) { return s / std::sqrt(2.0); }},
    };
    // One precomputation for bandwidth 2 also serves the cases with N = 1.
    vexil_precompute(2, 1000.0, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE("N=" + std::to_string(c.N) + " k=" + std::to_string(c.k) +
                     " n=" + std::to_string(c.n));
        sphere_plan plan(c.N, 6, 0);
        plan.random_nodes(4);
        std::fill(plan->f_hat, plan->f_hat + plan->N_total, complex(0));
        plan->f_hat[c.index] = 1.0;
        vexil_trafo_direct(plan.get());
        for (std::int64_t j = 0; j < 6; ++j) {
            const double theta = two_pi * plan->x[2 * j + 1], phi = two_pi * plan->x[2 * j];
            const complex want =
                c.legendre(std::cos(theta), std::sin(theta)) * std::exp(complex(0, c.n * phi));
            EXPECT_LE(std::abs(plan->f[j] - want), 8 * eps) << "node " << j;
        }
        // This plan holds only node 2 of the first plan, x[4] and x[5], which is why the adjoint
        // is compared with the conjugate of f[2].
        sphere_plan one(c.N, 1, 0);
        one->x[0] = plan->x[4];
        one->x[1] = plan->x[5];
        one->f[0] = 1.0;
        vexil_adjoint_direct(one.get());
        EXPECT_LE(std::abs(one->f_hat[c.index] - std::conj(plan->f[2])), 8 * eps);
    }
}

// Random expansions against the sum of the long-double reference functions.
TEST_F(DirectTransform, AgreesWithTheIndependentSum) {
    constexpr int N = 4, M = 40;
    vexil_precompute(N, 1000.0, 0, 0);
    sphere_plan plan(N, M, 0);
    plan.random_nodes(5);
    plan.random_coefficients(6, complex(1e3, -1e3)); // spare entries must not contribute
    // Copied before the transform, so the reference does not depend on what the call leaves in
    // f_hat.
    const auto coeffs = plan.f_hat();
    vexil_trafo_direct(plan.get());
    double worst = 0;
    for (int j = 0; j < M; ++j) {
        // The cosine and the angle are rounded to double and then widened; the extra precision
        // covers the functions and the sum, not the node.
        const long double t = std::cos(two_pi * plan->x[2 * j + 1]);
        const long double phi = two_pi * plan->x[2 * j];
        std::complex<long double> want = 0;
        long double scale = 0; // sum of |terms|: the size the rounding errors scale with
        for (int k = 0; k <= N; ++k)
            for (int n = -k; n <= k; ++n) {
                const std::complex<long double> c(coeffs[coefficient_index(N, k, n)]);
                const auto term = c * gorx_test::legendre_normalised(k, std::abs(n), t) *
                                  std::exp(std::complex<long double>(0, n * phi));
                want += term;
                scale += std::abs(term);
            }
        // The error is measured against the sum of term sizes and not against the result, which
        // can be small through cancellation. For N = 4 the bound below is 4*6 = 24 eps of that
        // sum.
        const double err =
            static_cast<double>(std::abs(std::complex<long double>(plan->f[j]) - want));
        worst = std::max(worst, err / (static_cast<double>(scale) * eps));
        // N+1 Clenshaw steps per order and one product with the start value and the exponential
        // per order, each rounding once.
        EXPECT_LE(err, 4 * (N + 2) * eps * static_cast<double>(scale)) << "node " << j;
    }
    RecordProperty("worst_error_in_eps_of_sum", std::to_string(worst));
}

// <A f^, f> = <f^, A^H f> with <u, v> = sum u conj(v).
TEST_F(DirectTransform, AdjointIsTheAdjoint) {
    vexil_precompute(4, 1000.0, 0, 0);
    for (int N = 1; N <= 4; ++N)
        for (const std::uint32_t flags : {0u, VEXIL_ORTHONORMAL | VEXIL_KEEP_F_HAT}) {
            SCOPED_TRACE("N=" + std::to_string(N) + " flags=" + std::to_string(flags));
            constexpr int M = 23;
            sphere_plan plan(N, M, flags);
            plan.random_nodes(7 + N);
            plan.random_coefficients(8 + N, complex(3, 4));
            std::vector<complex> coeffs = plan.f_hat();
            for (std::int64_t i = 0; i < plan->N_total; ++i)
                if (!gorx_test::in_triangle(N, i)) coeffs[i] = 0; // A^H f is zero there
            vexil_trafo_direct(plan.get());
            // Saved now because random_values overwrites f with the second vector of the identity.
            const auto forward = plan.f();
            plan.random_values(9 + N);
            const auto values = plan.f();
            vexil_adjoint_direct(plan.get());
            complex lhs = 0, rhs = 0;
            double scale = 0;
            for (int j = 0; j < M; ++j) {
                lhs += forward[j] * std::conj(values[j]);
                scale += std::abs(forward[j]) * std::abs(values[j]);
            }
            for (std::int64_t i = 0; i < plan->N_total; ++i)
                rhs += coeffs[i] * std::conj(plan->f_hat[i]);
            EXPECT_LE(std::abs(lhs - rhs), 8 * (N + 2) * eps * scale);
        }
}

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's method in long double.
void gauss_legendre(int count, std::vector<double>& nodes, std::vector<double>& weights) {
    nodes.resize(count);
    weights.resize(count);
    for (int i = 0; i < count; ++i) {
        // The starting guesses fall as i grows, so the nodes come out in descending order. For
        // count = 2 the first guess is cos(0.3 pi) = 0.588, close to the root 0.577.
        long double t = std::cos(std::numbers::pi_v<long double> * (i + 0.75L) / (count + 0.5L));
        long double dp = 0;
        // The cap ends the iteration when rounding keeps the step from dropping below 1e-19.
        for (int iter = 0; iter < 100; ++iter) {
            long double p0 = 1, p1 = t;
            for (int d = 1; d < count; ++d) {
                const long double p2 = ((2 * d + 1) * t * p1 - d * p0) / (d + 1);
                p0 = p1;
                p1 = p2;
            }
            // After the recurrence p1 is the polynomial of degree count and p0 the one below it,
            // which together give the derivative. The division needs t strictly inside (-1, 1),
            // where the roots lie.
            dp = count * (t * p1 - p0) / (t * t - 1);
            const long double step = p1 / dp;
            t -= step;
            if (std::fabs(step) < 1e-19L) break;
        }
        nodes[i] = static_cast<double>(t);
        // For count = 2, t^2 = 1/3 and dp = 3t, so the weight is 2 / (2/3 * 3) = 1.
        weights[i] = static_cast<double>(2 / ((1 - t * t) * dp * dp));
    }
}

// N+1 Gauss-Legendre points in cos theta integrate every product P~_k^m P~_k'^m exactly
// (degree <= 2N), 2N+1 equispaced longitudes every e^{i (n - n') phi}: the Gram matrix
// A^H W A of the basis is the identity for orthonormal harmonics and diag(4 pi / (2k+1)) else.
TEST_F(DirectTransform, BasisIsOrthonormalOnAQuadratureRule) {
    constexpr int N = 4, n_theta = N + 1, n_phi = 2 * N + 1, M = n_theta * n_phi;
    vexil_precompute(N, 1000.0, 0, 0);
    std::vector<double> t, w;
    gauss_legendre(n_theta, t, w);
    for (const std::uint32_t flags : {VEXIL_ORTHONORMAL | VEXIL_KEEP_F_HAT, 0u}) {
        SCOPED_TRACE(flags);
        sphere_plan plan(N, M, flags);
        std::vector<double> weight(M);
        for (int a = 0; a < n_theta; ++a)
            for (int b = 0; b < n_phi; ++b) {
                const int j = a * n_phi + b;
                plan->x[2 * j] = static_cast<double>(b) / n_phi - 0.5;
                plan->x[2 * j + 1] = std::acos(t[a]) / two_pi;
                // The Gauss weights sum to 2 and the n_phi longitudes share 2 pi, so all weights
                // add up to 4 pi, the area of the sphere.
                weight[j] = w[a] * two_pi / n_phi;
            }
        double worst = 0;
        for (int k = 0; k <= N; ++k)
            for (int n = -k; n <= k; ++n) {
                const std::int64_t column = coefficient_index(N, k, n);
                // The adjoint of the previous column left its result in f_hat, so the whole array
                // is reset before the next unit vector.
                std::fill(plan->f_hat, plan->f_hat + plan->N_total, complex(0));
                plan->f_hat[column] = 1;
                vexil_trafo_direct(plan.get());
                // W is applied in place between A and A^H; the adjoint then returns one column of
                // the Gram matrix in f_hat.
                for (int j = 0; j < M; ++j) plan->f[j] *= weight[j];
                vexil_adjoint_direct(plan.get());
                const double norm = flags ? 1.0 : 4 * std::numbers::pi / (2 * k + 1);
                // The loop covers all 100 entries, so the spare ones must also come out near zero.
                for (std::int64_t i = 0; i < plan->N_total; ++i) {
                    const double err = std::abs(plan->f_hat[i] - (i == column ? norm : 0.0));
                    worst = std::max(worst, err / eps);
                    // Accumulated over the M nodes one after the other: at most M roundings of
                    // the running sum (measured: 8 eps).
                    EXPECT_LE(err, M * eps * norm) << "k=" << k << " n=" << n << " entry " << i;
                }
            }
        RecordProperty("worst_gram_error_in_eps_" + std::to_string(flags), std::to_string(worst));
    }
}

} // namespace
