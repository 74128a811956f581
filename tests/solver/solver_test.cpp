#include "solver/dense_operator.hpp"

#include <gorx/solver.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using gorx_test::dense_operator;

constexpr double eps = std::numeric_limits<double>::epsilon();

// The public solver entry points of one scalar type.
template <class Scalar> struct api;
template <> struct api<gorx_complex> {
    static constexpr auto init_advanced = solver_init_advanced_complex;
    static constexpr auto before_loop = solver_before_loop_complex;
    static constexpr auto one_step = solver_loop_one_step_complex;
    static constexpr auto finalize = solver_finalize_complex;
};
template <> struct api<double> {
    static constexpr auto init_advanced = solver_init_advanced_double;
    static constexpr auto before_loop = solver_before_loop_double;
    static constexpr auto one_step = solver_loop_one_step_double;
    static constexpr auto finalize = solver_finalize_double;
};

// A solver on `op` with random samples, weights in [1/2, 3/2], damping in [1/5, 1] and the
// starting value zero, prepared for the loop.
template <class Scalar> struct prepared_solver {
    solver_state<Scalar> s;
    explicit prepared_solver(dense_operator<Scalar>& op, std::uint32_t flags, unsigned seed = 7,
                             const std::vector<Scalar>* samples = nullptr) {
        api<Scalar>::init_advanced(&s, &op, flags);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::int64_t j = 0; j < op.M_total; ++j) {
            s.samples[j] = samples ? (*samples)[j] : gorx_test::random_scalar<Scalar>(rng);
            if (flags & ITER_WEIGHTED) s.sample_weights[j] = 0.5 + u(rng);
        }
        for (std::int64_t k = 0; k < op.N_total; ++k) {
            s.estimate[k] = Scalar{};
            if (flags & ITER_DAMPED) s.damping[k] = 0.2 + 0.8 * u(rng);
        }
        api<Scalar>::before_loop(&s);
    }
    ~prepared_solver() { api<Scalar>::finalize(&s); }
    prepared_solver(const prepared_solver&) = delete;
    prepared_solver& operator=(const prepared_solver&) = delete;
    void step() { api<Scalar>::one_step(&s); }

    double weight(std::int64_t j) const {
        return s.flags & ITER_WEIGHTED ? s.sample_weights[j] : 1;
    }
    double damp(std::int64_t k) const { return s.flags & ITER_DAMPED ? s.damping[k] : 1.0; }
};

template <class Scalar> double norm2(const std::vector<Scalar>& v) {
    double sum = 0;
    for (const auto& x : v) sum += std::norm(x);
    return sum;
}

TEST(VectorKernels, ComplexAndRealFormulas) {
    const gorx_complex y[3] = {{1, 2}, {-3, 0.5}, {0, -1}};
    const double w[3] = {2, 0.5, 3};
    EXPECT_DOUBLE_EQ(gorx_dot_complex(y, 3), 5 + 9.25 + 1);
    EXPECT_DOUBLE_EQ(gorx_dot_w_complex(y, w, 3), 10 + 4.625 + 3);
    gorx_complex x[3] = {{1, 1}, {2, 0}, {0, 3}};
    gorx_upd_axpy_complex(x, 2.0, y, 3);
    EXPECT_EQ(x[1], gorx_complex(1, 0.5));
    gorx_upd_xpay_complex(x, -1.0, y, 3);
    EXPECT_EQ(x[1], gorx_complex(4, 0));
    gorx_upd_xpawy_complex(x, 2.0, w, y, 3);
    EXPECT_EQ(x[2], gorx_complex(0, 6 - 6));
    gorx_cp_w_complex(x, w, y, 3);
    EXPECT_EQ(x[0], gorx_complex(2, 4));
    gorx_cp_complex(x, y, 3);
    EXPECT_EQ(x[2], y[2]);

    const double yr[3] = {1, -2, 3};
    double xr[3] = {1, 1, 1};
    EXPECT_DOUBLE_EQ(gorx_dot_double(yr, 3), 14);
    EXPECT_DOUBLE_EQ(gorx_dot_w_double(yr, w, 3), 2 + 2 + 27);
    gorx_upd_axpy_double(xr, 3.0, yr, 3);     // 4, 1, 6
    gorx_upd_xpay_double(xr, 2.0, yr, 3);     // 6, -3, 12
    gorx_upd_xpawy_double(xr, 1.0, w, yr, 3); // 8, -4, 21
    EXPECT_EQ(xr[0], 8);
    EXPECT_EQ(xr[1], -4);
    EXPECT_EQ(xr[2], 21);
    gorx_cp_w_double(xr, w, yr, 3);
    EXPECT_EQ(xr[1], -1);
    gorx_cp_double(xr, yr, 3);
    EXPECT_EQ(xr[2], 3);

    // n <= 0 touches nothing and sums to zero.
    for (std::int64_t n : {0, -5}) {
        gorx_cp_complex(x, nullptr, n);
        gorx_upd_axpy_double(xr, 2.0, nullptr, n);
        EXPECT_EQ(gorx_dot_complex(nullptr, n), 0.0);
        EXPECT_EQ(gorx_dot_w_double(nullptr, nullptr, n), 0.0);
    }
    EXPECT_EQ(x[2], y[2]);
    EXPECT_EQ(xr[2], 3);
}

// The kernels the solvers do not call, against their closed forms on values exact in binary.
TEST(VectorKernels, RemainingKernelsClosedForms) {
    const gorx_complex y[3] = {{1, 2}, {-3, 0.5}, {0, -1}};
    const double w[3] = {2, 0.5, 3}, w2[3] = {0.5, 2, -1};
    EXPECT_EQ(gorx_dot_w2_complex(y, w2, 3), 0.25 * 5 + 4 * 9.25 + 1 * 1);
    EXPECT_EQ(gorx_dot_w_w2_complex(y, w, w2, 3), 2 * 0.25 * 5 + 0.5 * 4 * 9.25 + 3 * 1 * 1);
    gorx_complex x[3];
    gorx_cp_a_complex(x, -2.0, y, 3);
    EXPECT_EQ(x[1], gorx_complex(6, -1));
    gorx_upd_axpby_complex(x, 0.5, y, 2.0, 3); // 0.5 (-2 y) + 2 y = y
    for (int j = 0; j < 3; ++j) EXPECT_EQ(x[j], y[j]);
    gorx_upd_axpwy_complex(x, 3.0, w, y, 3); // (3 + w_j) y_j
    EXPECT_EQ(x[0], gorx_complex(5, 10));
    EXPECT_EQ(x[1], gorx_complex(-10.5, 1.75));

    const double yr[3] = {1, -2, 3};
    double xr[3];
    gorx_cp_a_double(xr, 0.5, yr, 3); // 0.5, -1, 1.5
    EXPECT_EQ(xr[1], -1);
    gorx_upd_axpby_double(xr, 4.0, yr, -1.0, 3); // 1, -2, 3
    for (int j = 0; j < 3; ++j) EXPECT_EQ(xr[j], yr[j]);

    // upd_axpwy scales the destination and adds w y unscaled; upd_xpawy keeps the destination
    // and scales w y: from x = 1 with a = 3 they give 3 + w_j y_j and 1 + 3 w_j y_j.
    double axpwy[3] = {1, 1, 1}, xpawy[3] = {1, 1, 1};
    gorx_upd_axpwy_double(axpwy, 3.0, w, yr, 3);
    gorx_upd_xpawy_double(xpawy, 3.0, w, yr, 3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(axpwy[j], 3 + w[j] * yr[j]) << j;
        EXPECT_EQ(xpawy[j], 1 + 3 * w[j] * yr[j]) << j;
    }

    for (std::int64_t n : {0, -1}) {
        EXPECT_EQ(gorx_dot_w_w2_complex(nullptr, nullptr, nullptr, n), 0.0);
        EXPECT_EQ(gorx_dot_w2_complex(nullptr, nullptr, n), 0.0);
        gorx_upd_axpby_double(xr, 2.0, nullptr, 2.0, n);
        gorx_upd_axpwy_complex(x, 2.0, nullptr, nullptr, n);
    }
    EXPECT_EQ(xr[2], 3);
    EXPECT_EQ(x[0], gorx_complex(5, 10));
}

// The weighted dot products share the blocked pairwise sum of the plain one: each half of the
// recursion reads its own weights (a wrong offset shows as a wrong sum beyond one block).
TEST(VectorKernels, WeightedDotProductsOverManyBlocks) {
    const std::int64_t n = 1000;
    std::vector<gorx_complex> x(n);
    std::vector<double> w(n), w2(n);
    long double dot_w2 = 0, dot_w_w2 = 0;
    for (std::int64_t j = 0; j < n; ++j) {
        x[j] = {std::sin(0.1 * j), std::cos(0.3 * j)};
        w[j] = 1.0 + j % 7;
        w2[j] = 0.5 * (j % 5) - 1.0;
        const long double a2 = std::norm(x[j]), s = static_cast<long double>(w2[j]) * w2[j];
        dot_w2 += s * a2;
        dot_w_w2 += w[j] * s * a2;
    }
    EXPECT_NEAR(gorx_dot_w2_complex(x.data(), w2.data(), n), static_cast<double>(dot_w2),
                32 * eps * static_cast<double>(dot_w2));
    EXPECT_NEAR(gorx_dot_w_w2_complex(x.data(), w.data(), w2.data(), n),
                static_cast<double>(dot_w_w2), 32 * eps * static_cast<double>(dot_w_w2));
}

TEST(VectorKernels, DotProductRoundingStaysNearEpsilon) {
    // Equal terms make a sequential sum drift by ~n eps/2 (here ~1e-10); the blocked pairwise
    // sum stays within (16 + 3 + log2(n/128)) eps/2, about 16 eps for n = 10^6.
    const std::int64_t n = 1'000'000;
    std::vector<gorx_complex> x(n, gorx_complex(0.1, 0.1));
    const long double tenth = 0.1; // the double nearest 0.1, exactly
    const long double exact = n * 2.0L * tenth * tenth;
    const double rel =
        std::fabs(static_cast<double>((gorx_dot_complex(x.data(), n) - exact) / exact));
    EXPECT_LT(rel, 32 * eps);
}

// Gradient and image per method; weights and damping only with their bits.
TEST(SolverInit, BufferRolesPerMethod) {
    struct method_case {
        std::uint32_t flags;
        bool own_gradient;
        bool image;
    };
    const method_case cases[] = {
        {ITER_LANDWEBER, false, false},
        {ITER_STEEPEST, false, true},
        {ITER_CGNR, true, true},
        {ITER_CGNE, false, false},
        {ITER_CGNR | ITER_WEIGHTED | ITER_DAMPED, true, true},
        {ITER_CGNE | ITER_DAMPED, false, false},
        // Combinations own each array once (checked for leaks and double frees in the
        // sanitizer build): the gradient is separate only for CGNR.
        {ITER_STEEPEST | ITER_CGNR, true, true},
        {ITER_CGNR | ITER_CGNE, true, true},
        {ITER_LANDWEBER | ITER_CGNE | ITER_TRACK_NORMS, false, false},
    };
    auto op = dense_operator<gorx_complex>::random(6, 4, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        solver_state_complex s;
        s.step_length = 0.125;
        solver_init_advanced_complex(&s, &op, c.flags);
        EXPECT_EQ(s.op, &op);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_EQ(s.step_length, 0.125); // init initialises nothing
        EXPECT_EQ(s.gradient == s.direction, !c.own_gradient);
        EXPECT_EQ(s.image != nullptr, c.image);
        EXPECT_EQ(s.sample_weights != nullptr, (c.flags & ITER_WEIGHTED) != 0);
        EXPECT_EQ(s.damping != nullptr, (c.flags & ITER_DAMPED) != 0);
        for (std::int64_t j = 0; j < 6; ++j) s.samples[j] = {1.0, double(j)};
        for (std::int64_t k = 0; k < 4; ++k) s.estimate[k] = 0;
        if (s.sample_weights) std::fill(s.sample_weights, s.sample_weights + 6, 1.0);
        if (s.damping) std::fill(s.damping, s.damping + 4, 1.0);
        solver_before_loop_complex(&s);
        solver_loop_one_step_complex(&s);
        solver_finalize_complex(&s);
    }

    solver_state_complex plain;
    solver_init_complex(&plain, &op);
    EXPECT_EQ(plain.flags, ITER_CGNR);
    EXPECT_NE(plain.gradient, plain.direction);
    EXPECT_NE(plain.image, nullptr);
    EXPECT_EQ(plain.sample_weights, nullptr);
    EXPECT_EQ(plain.damping, nullptr);
    solver_finalize_complex(&plain);
}

TEST(SolverPreparation, FirstResidualAndGradientFromZeroStart) {
    for (const std::uint32_t flags : {ITER_CGNR | ITER_WEIGHTED | ITER_DAMPED, ITER_CGNR + 0u,
                                      ITER_CGNE | ITER_DAMPED, ITER_CGNE | ITER_WEIGHTED}) {
        SCOPED_TRACE(flags);
        auto op = dense_operator<gorx_complex>::random(7, 5, 2);
        prepared_solver<gorx_complex> p(op, flags);
        const auto& s = p.s;
        // r = y exactly, so the norm is the weighted norm of the samples.
        double y2 = 0;
        std::vector<gorx_complex> wy(7);
        for (int j = 0; j < 7; ++j) {
            y2 += p.weight(j) * std::norm(s.samples[j]);
            wy[j] = p.weight(j) * s.samples[j];
        }
        EXPECT_NEAR(s.residual_norm2, y2, 8 * eps * y2);
        const auto z = op.apply_adjoint(wy.data());
        double z2 = 0;
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR(std::abs(s.gradient[k] - z[k]), 0.0, 16 * eps * std::sqrt(norm2(z)));
            z2 += p.damp(k) * std::norm(z[k]);
        }
        EXPECT_NEAR(s.gradient_norm2, z2, 16 * eps * z2);
        if (flags & ITER_CGNE) {
            EXPECT_EQ(s.image, nullptr);
            EXPECT_EQ(s.gradient, s.direction);
            EXPECT_EQ(s.direction_norm2, s.gradient_norm2);
        } else {
            EXPECT_NE(s.gradient, s.direction);
            for (int k = 0; k < 5; ++k) EXPECT_EQ(s.direction[k], s.gradient[k]);
        }
    }
}

// Every product lends a solver array and takes it back; the CGNE step keeps its products in the
// plan's own arrays (the last adjoint result A^H W r in f_hat, W r in f).
TEST(SolverProducts, PlanGetsItsOwnArraysBack) {
    for (const std::uint32_t flags :
         {ITER_LANDWEBER | ITER_TRACK_NORMS | ITER_DAMPED, ITER_STEEPEST | ITER_WEIGHTED,
          ITER_CGNR | ITER_WEIGHTED | ITER_DAMPED, ITER_CGNE | ITER_WEIGHTED | ITER_DAMPED}) {
        SCOPED_TRACE(flags);
        auto op = dense_operator<gorx_complex>::random(6, 4, 3);
        prepared_solver<gorx_complex> p(op, flags);
        auto& s = p.s;
        s.step_length = 0.01;
        for (int step = 0; step < 3; ++step) p.step();
        EXPECT_EQ(op.f_hat, op.own_f_hat.data());
        EXPECT_EQ(op.f, op.own_f.data());
        for (const auto* target : op.forward_targets) {
            if (flags & ITER_CGNE)
                EXPECT_TRUE(target == s.residual || target == op.own_f.data());
            else
                EXPECT_TRUE(target == s.residual || target == s.image);
        }
        for (const auto* target : op.adjoint_targets)
            EXPECT_TRUE(target == s.gradient ||
                        ((flags & ITER_CGNE) && target == op.own_f_hat.data()));
        if (flags & ITER_CGNE) {
            std::vector<gorx_complex> wr(6);
            for (int j = 0; j < 6; ++j) {
                wr[j] = p.weight(j) * s.residual[j];
                EXPECT_EQ(op.f[j], wr[j]);
            }
            const auto z = op.apply_adjoint(wr.data());
            for (int k = 0; k < 4; ++k) EXPECT_EQ(op.f_hat[k], z[k]);
        }
    }
}

template <class Scalar> class SolverConvergence : public ::testing::Test {};
using scalar_types = ::testing::Types<gorx_complex, double>;
TYPED_TEST_SUITE(SolverConvergence, scalar_types);

// Landweber (step below 2 / |W^1/2 A W^^1/2|^2), steepest descent and CGNR minimise |r|_W along
// their directions, so the residual never grows; CGNR reaches the weighted least-squares
// solution, A^H W r = 0, in N steps (in floating point one more step reaches the rounding floor,
// the further ones stay there).
// Every method runs with and without weights and damping.
constexpr std::uint32_t option_words[] = {0u, ITER_WEIGHTED, ITER_DAMPED,
                                          ITER_WEIGHTED | ITER_DAMPED};

TYPED_TEST(SolverConvergence, LeastSquaresMethodsDecreaseTheResidual) {
    using Scalar = TypeParam;
    constexpr std::int64_t M = 12, N = 5;
    for (const std::uint32_t options : option_words)
        for (const std::uint32_t method :
             {ITER_LANDWEBER | ITER_TRACK_NORMS, ITER_STEEPEST + 0u, ITER_CGNR + 0u}) {
            SCOPED_TRACE(method | options);
            auto op = dense_operator<Scalar>::random(M, N, 4);
            prepared_solver<Scalar> p(op, method | options);
            auto& s = p.s;
            double frobenius2 = 0; // >= the largest squared singular value of W^1/2 A W^^1/2
            for (std::int64_t j = 0; j < M; ++j)
                for (std::int64_t k = 0; k < N; ++k)
                    frobenius2 += p.weight(j) * p.damp(k) * std::norm(op.at(j, k));
            s.step_length = 1.0 / frobenius2;
            const double first = s.residual_norm2;
            double previous = first;
            const int steps = method == ITER_CGNR ? 2 * N : 40;
            for (int step = 0; step < steps; ++step) {
                p.step();
                EXPECT_LE(s.residual_norm2, previous * (1 + 8 * eps)) << "step " << step;
                previous = s.residual_norm2;
            }
            EXPECT_LT(s.residual_norm2, first);
            if (method == ITER_CGNR) {
                // A^H W r = 0 up to the floor set by rounding in r = y - A x: r carries errors of
                // order eps |y|_W, which the adjoint maps to |z|_W^ <= |W^1/2 A W^^1/2| eps |y|_W.
                const double floor = eps * std::sqrt(frobenius2 * first);
                EXPECT_LT(std::sqrt(s.gradient_norm2), 4 * floor); // measured: below 0.3 floor
            }
        }
}

// Dense solve of a small square system by Gaussian elimination with partial pivoting.
template <class Scalar> std::vector<Scalar> solve(std::vector<Scalar> a, std::vector<Scalar> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
        for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
        std::swap(b[c], b[pivot]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const Scalar f = a[r * n + c] / a[c * n + c];
            for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    for (std::size_t c = n; c-- > 0;) {
        for (std::size_t k = c + 1; k < n; ++k) b[c] -= a[c * n + k] * b[k];
        b[c] /= a[c * n + c];
    }
    return b;
}

// CGNE on an underdetermined consistent system converges to the damped minimum-norm solution
// x* = W^ A^H (A W^ A^H)^-1 y in M steps, its error |x - x*| in the W^^-1 norm never grows, and
// the residual vanishes.
TYPED_TEST(SolverConvergence, CgneReachesTheDampedMinimumNormSolution) {
    using Scalar = TypeParam;
    constexpr std::int64_t M = 4, N = 9;
    for (const std::uint32_t options : option_words) {
        SCOPED_TRACE(options);
        auto op = dense_operator<Scalar>::random(M, N, 5);
        prepared_solver<Scalar> p(op, ITER_CGNE | options);
        auto& s = p.s;
        std::vector<Scalar> gram(M * M), y(s.samples, s.samples + M);
        for (std::int64_t i = 0; i < M; ++i)
            for (std::int64_t j = 0; j < M; ++j)
                for (std::int64_t k = 0; k < N; ++k)
                    gram[i * M + j] += op.at(i, k) * p.damp(k) * gorx_test::conj_of(op.at(j, k));
        const auto c = solve(gram, y);
        auto x_star = op.apply_adjoint(c.data());
        for (std::int64_t k = 0; k < N; ++k) x_star[k] *= p.damp(k);
        auto error2 = [&] {
            double e = 0;
            for (std::int64_t k = 0; k < N; ++k)
                e += std::norm(s.estimate[k] - x_star[k]) / p.damp(k);
            return e;
        };
        const double first = error2(), y2 = s.residual_norm2;
        double previous = first;
        for (int step = 0; step < M; ++step) {
            p.step();
            EXPECT_LE(error2(), previous * (1 + 8 * eps)) << "step " << step;
            previous = error2();
        }
        // This 4 x 9 system is well conditioned (kappa(A W^ A^H) = O(10)); measured: error below
        // 3 eps, residual below 1 eps, relative to their starting values.
        EXPECT_LT(std::sqrt(error2() / first), 32 * eps);
        EXPECT_LT(std::sqrt(s.residual_norm2 / y2), 32 * eps);
    }
}

// A real diagonal operator with d distinct values: CGNR terminates in d steps.
TEST(SolverDouble, DiagonalWithDistinctValuesSolvedInThatManySteps) {
    constexpr std::int64_t n = 8;
    const double diag[n] = {1, 2, 3, 1, 2, 3, 1, 2}; // d = 3
    std::vector<double> a(n * n, 0.0);
    for (std::int64_t k = 0; k < n; ++k) a[k * n + k] = diag[k];
    dense_operator<double> op(n, n, a);
    std::vector<double> y(n);
    for (std::int64_t k = 0; k < n; ++k) y[k] = std::sin(1.0 + k);
    solver_state_double s;
    solver_init_double(&s, &op);
    for (std::int64_t k = 0; k < n; ++k) {
        s.samples[k] = y[k];
        s.estimate[k] = 0;
    }
    solver_before_loop_double(&s);
    for (int step = 0; step < 3; ++step) solver_loop_one_step_double(&s);
    for (std::int64_t k = 0; k < n; ++k) EXPECT_NEAR(s.estimate[k], y[k] / diag[k], 64 * eps);
    solver_finalize_double(&s);
}

} // namespace

namespace {

// Steps whose step length would be 0/0 leave the iterate as it is: no samples at all, or an
// exact solution reached (here a 1 x 1 system, solved by the first step up to rounding).
template <class Scalar> void expect_vanishing_steps_change_nothing() {
    for (const std::uint32_t method : {ITER_STEEPEST, ITER_CGNR, ITER_CGNE})
        for (const std::uint32_t options : {0u, ITER_WEIGHTED | ITER_DAMPED}) {
            const std::uint32_t flags = method | options;
            dense_operator<Scalar> empty(0, 3, {});
            prepared_solver<Scalar> none(empty, flags);
            for (int step = 0; step < 3; ++step) none.step();
            for (std::int64_t k = 0; k < 3; ++k) EXPECT_EQ(none.s.estimate[k], Scalar{}) << flags;
            EXPECT_EQ(none.s.residual_norm2, 0.0) << flags;

            dense_operator<Scalar> one(1, 1, {Scalar{2.0}});
            const std::vector<Scalar> y = {Scalar{3.0}};
            prepared_solver<Scalar> exact(one, flags, 7, &y);
            exact.step();
            const Scalar solved = exact.s.estimate[0];
            EXPECT_NEAR(std::abs(solved - Scalar{1.5}), 0.0, 1e-15) << flags;
            for (int step = 0; step < 3; ++step) exact.step(); // 0/0, or a rounding residual
            EXPECT_NEAR(std::abs(exact.s.estimate[0] - solved), 0.0, 1e-15) << flags;
        }
}

TEST(SolverSteps, VanishingStepsChangeNothing) {
    expect_vanishing_steps_change_nothing<gorx_complex>();
    expect_vanishing_steps_change_nothing<double>();
}

} // namespace
