// The solver's vector kernels on several threads: the same bits as on one thread (the sums of
// squares follow one pairwise tree whatever the count), and a whole CGNE run of a dense operator
// identical step by step.
#include "solver/dense_operator.hpp"

#include <gorx/solver.hpp>

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace {

using cvec = std::vector<gorx_complex>;

cvec random_vector(std::int64_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    cvec v(static_cast<std::size_t>(n));
    for (auto& x : v) x = {u(gen), u(gen)};
    return v;
}

std::vector<double> positive_vector(std::int64_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 2.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = u(gen);
    return v;
}

// Everything the kernels compute for one thread count, in one vector of doubles.
std::vector<double> kernel_results(int threads, std::int64_t n) {
    const gorx::solver_threads_scope scope(threads);
    const cvec x = random_vector(n, 1), y = random_vector(n, 2);
    const std::vector<double> w = positive_vector(n, 3), w2 = positive_vector(n, 4);
    std::vector<double> out = {gorx_dot_complex(x.data(), n),
                               gorx_dot_w_complex(x.data(), w.data(), n),
                               gorx_dot_w2_complex(x.data(), w2.data(), n),
                               gorx_dot_w_w2_complex(x.data(), w.data(), w2.data(), n)};
    cvec z = x;
    gorx_upd_axpy_complex(z.data(), 0.3, y.data(), n);
    gorx_upd_xpay_complex(z.data(), -0.7, y.data(), n);
    gorx_upd_axpby_complex(z.data(), 1.1, y.data(), 0.9, n);
    gorx_upd_xpawy_complex(z.data(), 0.5, w.data(), y.data(), n);
    gorx_upd_axpwy_complex(z.data(), 0.25, w2.data(), y.data(), n);
    cvec c(z.size());
    gorx_cp_w_complex(c.data(), w.data(), z.data(), n);
    gorx_cp_a_complex(z.data(), 1.5, c.data(), n);
    for (const auto& v : z) {
        out.push_back(v.real());
        out.push_back(v.imag());
    }
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

TEST(SolverThreads, KernelsGiveTheSameBitsOnEveryThreadCount) {
    // Below, at and well above the lengths where the kernels start to use threads.
    for (const std::int64_t n : {1000, 65536, 65537, 300001}) {
        const std::vector<double> one = kernel_results(1, n);
        for (const int threads : {2, 7, 16})
            EXPECT_TRUE(same_bits(one, kernel_results(threads, n))) << n << " " << threads;
    }
}

TEST(SolverThreads, CgneStepsAreIdenticalOnSeveralThreads) {
    // A tall dense operator with enough samples that the sample vectors' kernels run threaded.
    constexpr std::int64_t M = 140000, N = 3;
    auto run = [&](int threads) {
        const gorx::solver_threads_scope scope(threads);
        auto op = gorx_test::dense_operator<gorx_complex>::random(M, N, 5);
        solver_state_complex s{};
        solver_init_advanced_complex(&s, &op, ITER_CGNE | ITER_WEIGHTED);
        const cvec y = random_vector(M, 6);
        const std::vector<double> w = positive_vector(M, 7);
        std::copy(y.begin(), y.end(), s.samples);
        std::copy(w.begin(), w.end(), s.sample_weights);
        for (std::int64_t k = 0; k < N; ++k) s.estimate[k] = 0.0;
        solver_before_loop_complex(&s);
        std::vector<double> trace;
        for (int step = 0; step < 4; ++step) {
            solver_loop_one_step_complex(&s);
            trace.push_back(s.residual_norm2);
            for (std::int64_t k = 0; k < N; ++k) {
                trace.push_back(s.estimate[k].real());
                trace.push_back(s.estimate[k].imag());
            }
        }
        solver_finalize_complex(&s);
        return trace;
    };
    const std::vector<double> one = run(1);
    EXPECT_TRUE(same_bits(one, run(5)));
}
