// Accuracy of the fast transforms against the direct sums: the cut-off table, every window mode
// with and without node ordering, and the adjointness of the fast pair.
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using namespace nfft_test;

constexpr double eps = 2.220446049250313e-16;

/// Errors of the fast pair against the direct pair, for the plan's random data.
struct pair_errors {
    double forward_l2, adjoint_l2; ///< ||fast - direct||_2 / ||direct||_2
    double forward_l1, adjoint_l1; ///< max |fast - direct| / ||input||_1
};

pair_errors compare_with_direct(gorx_plan* p, void (*forward)(gorx_plan*),
                                void (*adjoint)(gorx_plan*)) {
    const auto f_hat = copy_of(p->f_hat, p->N_total);
    const auto f = copy_of(p->f, p->M_total);
    pair_errors e{};
    gorx_trafo_direct(p);
    const auto direct = copy_of(p->f, p->M_total);
    forward(p);
    const auto fast = copy_of(p->f, p->M_total);
    e.forward_l2 = relative_l2(fast, direct);
    e.forward_l1 = max_abs_difference(fast, direct) / norm_l1(f_hat);
    std::copy(f.begin(), f.end(), p->f);
    gorx_adjoint_direct(p);
    const auto direct_hat = copy_of(p->f_hat, p->N_total);
    adjoint(p);
    const auto fast_hat = copy_of(p->f_hat, p->N_total);
    e.adjoint_l2 = relative_l2(fast_hat, direct_hat);
    e.adjoint_l1 = max_abs_difference(fast_hat, direct_hat) / norm_l1(f);
    std::copy(f_hat.begin(), f_hat.end(), p->f_hat);
    return e;
}

// N = 32, n = 64 (sigma = 2), 400 random nodes. The relative error falls by about
// e^{2 pi sqrt(1 - 1/sigma)} = 85 per step of m until it reaches rounding at m = 8.
// Measured (forward / adjoint, relative 2-norm):
//   m = 2: 3.9e-4 / 3.7e-4    m = 3: 4.9e-6 / 4.9e-6    m = 4: 6.8e-8 / 6.4e-8
//   m = 5: 7.9e-10 / 7.5e-10  m = 6: 9.9e-12 / 9.2e-12  m = 7: 1.3e-13 / 1.2e-13
//   m = 8: 7.0e-15 / 6.5e-15
// The bounds are twice the measured values rounded up: the data are fixed, so what they leave
// room for is a different FFT algorithm and libm, not a different draw.
TEST(FastAccuracy, ErrorFallsWithTheCutoff) {
    const double bound[] = {8e-4, 1e-5, 1.4e-7, 1.6e-9, 2e-11, 2.6e-13, 1.5e-14};
    double previous = 1.0;
    for (int m = 2; m <= 8; ++m) {
        scoped_plan plan;
        const int N[] = {32, 32}, n[] = {64, 64};
        gorx_init_guru(plan.get(), 2, N, 400, n, m, PRE_DECONV | PRE_TENSOR_PSI | owning,
                       FFTW_ESTIMATE);
        fill_random(plan.get(), 100);
        gorx_precompute_one_psi(plan.get());
        const pair_errors e = compare_with_direct(plan.get(), gorx_trafo_2d, gorx_adjoint_2d);
        std::printf("m = %d: forward %.2e, adjoint %.2e (relative 2-norm); %.2e, %.2e (max / "
                    "1-norm of the input)\n",
                    m, e.forward_l2, e.adjoint_l2, e.forward_l1, e.adjoint_l1);
        EXPECT_LE(e.forward_l2, bound[m - 2]) << m;
        EXPECT_LE(e.adjoint_l2, bound[m - 2]) << m;
        if (m <= 7) {
            EXPECT_LT(e.forward_l2, previous / 20) << m;
        }
        previous = e.forward_l2;
        // The classical estimate of the window's error holds in its own measure.
        const double estimate = kaiser_bessel_error(m, 2.0) + rounding_error(m, 2, 4096);
        EXPECT_LE(e.forward_l1, estimate) << m;
        EXPECT_LE(e.adjoint_l1, estimate) << m;
    }
}

struct mode_case {
    const char* name;
    std::uint32_t flags;
    enum { same_window, interpolated, gaussian } window;
};

class WindowModes : public ::testing::TestWithParam<mode_case> {};

/// The spherical transform's shape: N = 2B+2, n = 4B (B = 16, sigma = 64/34), m = 6, 300 nodes.
/// PRE_LIN_PSI gets the default table of 2^20 intervals per grid unit.
void init_spherical_shape(scoped_plan& plan, std::uint32_t flags) {
    const int N[] = {34, 34}, n[] = {64, 64};
    gorx_init_lin(plan.get(), 2, N, 300, n, 6, 0, flags | owning, FFTW_ESTIMATE);
    fill_random(plan.get(), 7);
    gorx_precompute_one_psi(plan.get());
}

constexpr std::uint32_t tensor = PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT;

TEST_P(WindowModes, AgreeWithTheDirectSums) {
    const mode_case c = GetParam();
    scoped_plan plan;
    init_spherical_shape(plan, c.flags);
    const pair_errors e = compare_with_direct(plan.get(), gorx_trafo_2d, gorx_adjoint_2d);
    const double sigma = 64.0 / 34.0, rounding = rounding_error(6, 2, 4096);
    const double estimate =
        c.window == mode_case::gaussian ? gaussian_error(6, sigma) : kaiser_bessel_error(6, sigma);
    EXPECT_LE(e.forward_l1, estimate + rounding);
    EXPECT_LE(e.adjoint_l1, estimate + rounding);
    if (c.window == mode_case::same_window) {
        // The modes that evaluate the same window values agree with the program's mode to
        // rounding.
        scoped_plan reference;
        init_spherical_shape(reference, tensor);
        gorx_trafo_2d(plan.get());
        gorx_trafo_2d(reference.get());
        const double f_hat_l1 = norm_l1(copy_of(plan->f_hat, plan->N_total));
        EXPECT_LE(max_abs_difference(copy_of(plan->f, 300), copy_of(reference->f, 300)),
                  rounding * f_hat_l1);
        gorx_adjoint_2d(plan.get());
        gorx_adjoint_2d(reference.get());
        EXPECT_LE(max_abs_difference(copy_of(plan->f_hat, plan->N_total),
                                     copy_of(reference->f_hat, plan->N_total)),
                  rounding * norm_l1(copy_of(plan->f, 300)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, WindowModes,
    ::testing::Values(
        mode_case{"tensor", tensor, mode_case::same_window},
        mode_case{"tensor_ordered", tensor | IMPLY_ORDER_NODES, mode_case::same_window},
        mode_case{"tensor_in_place_live_deconv", PRE_TENSOR_PSI, mode_case::same_window},
        mode_case{"product", PRE_DECONV | PRE_PRODUCT_PSI, mode_case::same_window},
        mode_case{"product_ordered", PRE_PRODUCT_PSI | ORDER_NODES, mode_case::same_window},
        mode_case{"none", PRE_DECONV | SEPARATE_FFT_OUTPUT, mode_case::same_window},
        mode_case{"none_ordered", ORDER_NODES, mode_case::same_window},
        mode_case{"lin", PRE_DECONV | PRE_LIN_PSI, mode_case::interpolated},
        mode_case{"lin_ordered", PRE_LIN_PSI | ORDER_NODES, mode_case::interpolated},
        mode_case{"fg_seeds", PRE_DECONV | PRE_FG_SEEDS, mode_case::gaussian},
        mode_case{"fg_seeds_ordered", PRE_FG_SEEDS | ORDER_NODES, mode_case::gaussian},
        mode_case{"live_fg", PRE_DECONV | LIVE_FG_PSI | SEPARATE_FFT_OUTPUT, mode_case::gaussian},
        mode_case{"live_fg_ordered", LIVE_FG_PSI | ORDER_NODES, mode_case::gaussian}),
    [](const auto& info) { return std::string(info.param.name); });

// The linear-interpolation table converges to the window at second order: a quarter of the
// step brings the transforms a sixteenth closer to the precomputed window values.
TEST(FastAccuracy, LinearTableConvergesAtSecondOrder) {
    const int N[] = {34, 34}, n[] = {64, 64};
    auto run = [&](std::uint32_t flags, int K) {
        scoped_plan plan;
        gorx_init_lin(plan.get(), 2, N, 200, n, 6, K, flags | owning, FFTW_ESTIMATE);
        fill_random(plan.get(), 8);
        gorx_precompute_one_psi(plan.get());
        gorx_trafo_2d(plan.get());
        gorx_adjoint_2d(plan.get());
        return std::pair{copy_of(plan->f, 200), copy_of(plan->f_hat, plan->N_total)};
    };
    const auto exact = run(PRE_DECONV | PRE_TENSOR_PSI, 0);
    const auto coarse = run(PRE_DECONV | PRE_LIN_PSI, 8 << 10);
    const auto fine = run(PRE_DECONV | PRE_LIN_PSI, 8 << 12);
    const double forward =
        relative_l2(coarse.first, exact.first) / relative_l2(fine.first, exact.first);
    const double adjoint =
        relative_l2(coarse.second, exact.second) / relative_l2(fine.second, exact.second);
    EXPECT_GT(forward, 12.0);
    EXPECT_LT(forward, 20.0);
    EXPECT_GT(adjoint, 12.0);
    EXPECT_LT(adjoint, 20.0);
}

// <A f_hat, f> = <f_hat, A^H f> for the fast pair itself: the gather and the scatter, the two FFTs
// and the two deconvolutions are exact transposes, so only rounding separates the two sides:
// relative to ||A f_hat|| ||f|| a few epsilon per FFT stage (log2 of the grid); measured 1e-16.
TEST(FastAccuracy, FastPairIsAdjoint) {
    for (const std::uint32_t flags :
         {tensor | ORDER_NODES, PRE_PRODUCT_PSI | 0u, LIVE_FG_PSI | 0u}) {
        scoped_plan plan;
        const int N[] = {34, 34}, n[] = {64, 64};
        gorx_init_guru(plan.get(), 2, N, 300, n, 6, flags | owning, FFTW_ESTIMATE);
        fill_random(plan.get(), 9);
        gorx_precompute_one_psi(plan.get());
        const auto f_hat = copy_of(plan->f_hat, plan->N_total);
        const auto f = copy_of(plan->f, 300);
        gorx_trafo_2d(plan.get());
        const auto a_f_hat = copy_of(plan->f, 300);
        std::copy(f.begin(), f.end(), plan->f);
        gorx_adjoint_2d(plan.get());
        gorx_complex left = 0.0, right = 0.0;
        for (int j = 0; j < 300; ++j) left += std::conj(f[j]) * a_f_hat[j];
        for (std::int64_t k = 0; k < plan->N_total; ++k)
            right += std::conj(plan->f_hat[k]) * f_hat[k];
        const double scale = norm_l2(a_f_hat) * norm_l2(f);
        EXPECT_LE(std::abs(left - right), 8 * eps * std::log2(4096.0) * scale) << flags;
    }
}

} // namespace
