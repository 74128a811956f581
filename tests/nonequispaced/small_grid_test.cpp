// Grids narrower than the window: the default initialisers with N <= 8 give n = 2 * next power of
// two of N <= 16 < 2m+2 = 18, and the window wraps around the grid more than once. The fast
// transforms still agree with the direct sums, for every N from 2 to 16 and d = 1 ... 4, and for
// the window modes and a grid where one axis wraps and the other does not.
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace gorx_test;

constexpr int M = 12;

/// max |fast - direct| / ||input||_1 of the forward and of the adjoint.
struct errors {
    double forward, adjoint;
};

errors fast_against_direct(gorx_plan* p, unsigned seed) {
    fill_random(p, seed);
    gorx_precompute_one_psi(p);
    const auto f_hat = copy_of(p->f_hat, p->N_total);
    const auto f = copy_of(p->f, p->M_total);
    gorx_trafo_direct(p);
    const auto direct = copy_of(p->f, p->M_total);
    std::fill_n(p->f, p->M_total, gorx_complex{}); // what a transform that did nothing leaves
    gorx_trafo(p);
    const double forward = max_abs_difference(copy_of(p->f, p->M_total), direct) / norm_l1(f_hat);
    std::copy(f.begin(), f.end(), p->f);
    gorx_adjoint_direct(p);
    const auto direct_hat = copy_of(p->f_hat, p->N_total);
    std::fill_n(p->f_hat, p->N_total, gorx_complex{});
    gorx_adjoint(p);
    const double adjoint =
        max_abs_difference(copy_of(p->f_hat, p->N_total), direct_hat) / norm_l1(f);
    return {forward, adjoint};
}

/// The window estimate of one axis, d times over, and the rounding of (2m+2)^d window terms.
double bound(const gorx_plan* p, double window_error_per_axis) {
    return static_cast<double>(p->d) * window_error_per_axis +
           rounding_error(static_cast<int>(p->m), static_cast<int>(p->d), p->grid_total);
}

TEST(SmallGrids, DefaultInitAgreesWithDirectSums) {
    for (int d = 1; d <= 4; ++d) {
        for (int N = 2; N <= 16; ++N) {
            const std::vector<int> sizes(static_cast<std::size_t>(d), N);
            scoped_plan plan;
            gorx_init(plan.get(), d, sizes.data(), M);
            gorx_plan* p = plan.get();
            const double sigma = static_cast<double>(p->n[0]) / N;
            const double tolerance = bound(p, kaiser_bessel_error(static_cast<int>(p->m), sigma));
            const errors e = fast_against_direct(p, 10 * d + N);
            const std::string what = "d = " + std::to_string(d) + ", N = " + std::to_string(N) +
                                     ", n = " + std::to_string(p->n[0]);
            EXPECT_LE(e.forward, tolerance) << what;
            EXPECT_LE(e.adjoint, tolerance) << what;
        }
    }
}

TEST(SmallGrids, EveryWindowModeWrapsOnANarrowAxis) {
    // Axis 0 (n = 8) is narrower than the window of m = 8, axis 1 (n = 64) holds it.
    const int N[] = {4, 32}, n[] = {8, 64}, m = 8;
    struct mode_case {
        const char* name;
        std::uint32_t flags;
        bool gaussian;
        int threads;
    };
    const mode_case modes[] = {
        {"tensor", PRE_DECONV | PRE_TENSOR_PSI | ORDER_NODES, false, 1},
        {"tensor on threads (FFT passes)", PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT, false,
         4},
        {"product", PRE_PRODUCT_PSI | SEPARATE_FFT_OUTPUT, false, 1},
        {"lin", PRE_DECONV | PRE_LIN_PSI, false, 1},
        {"fg_seeds", PRE_DECONV | PRE_FG_SEEDS, true, 1},
        {"live_fg", LIVE_FG_PSI | SEPARATE_FFT_OUTPUT, true, 1},
        {"direct window", PRE_DECONV, false, 1},
    };
    for (const mode_case& mode : modes) {
        scoped_plan plan;
        gorx_init_guru_threads(plan.get(), 2, N, M, n, m, mode.flags | owning,
                               FFTW_ESTIMATE | FFTW_DESTROY_INPUT, mode.threads);
        // The worse oversampling of the two axes, 2.
        const double window = mode.gaussian ? gaussian_error(m, 2.0) : kaiser_bessel_error(m, 2.0);
        const errors e = fast_against_direct(plan.get(), 7);
        EXPECT_LE(e.forward, bound(plan.get(), window)) << mode.name;
        EXPECT_LE(e.adjoint, bound(plan.get(), window)) << mode.name;
    }
}

} // namespace
