// Plan initialisation, the consistency check and the release, including the degenerate plans the
// spherical transform creates for the smallest bandwidths.
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>

namespace {

using nfft_test::owning;
using nfft_test::scoped_plan;

constexpr double pi = std::numbers::pi;
// The spherical module's node-transform flags, without and with the ordering of the nodes.
constexpr std::uint32_t program_flags =
    PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;
constexpr std::uint32_t ordered_flags = program_flags | IMPLY_ORDER_NODES;

TEST(PlanInit, TwoDimensionalDefaults) {
    scoped_plan plan;
    gorx_init_2d(plan.get(), 16, 16, 10);
    const gorx_plan& p = plan.plan;
    EXPECT_EQ(p.d, 2);
    EXPECT_EQ(p.M_total, 10);
    EXPECT_EQ(p.N_total, 256);
    EXPECT_EQ(p.grid_total, 1024);
    EXPECT_EQ(p.m, 8);
    EXPECT_EQ(p.flags, 4049u);
    EXPECT_EQ(p.planner_flags, 65u);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(p.N[t], 16);
        EXPECT_EQ(p.n[t], 32);
        EXPECT_EQ(p.sigma[t], 2.0);
        EXPECT_EQ(p.b[t], 1.5 * pi);
        ASSERT_NE(p.deconv[t], nullptr);
    }
    for (const void* a :
         {static_cast<const void*>(p.x), static_cast<const void*>(p.f_hat),
          static_cast<const void*>(p.f), static_cast<const void*>(p.psi),
          static_cast<const void*>(p.node_order), static_cast<const void*>(p.fft_forward),
          static_cast<const void*>(p.fft_backward)})
        EXPECT_NE(a, nullptr);
    EXPECT_NE(p.fft_out, p.fft_in);
    EXPECT_EQ(p.psi_grid_index, nullptr);
    EXPECT_NE(p.matvec_forward, nullptr);
    EXPECT_NE(p.matvec_adjoint, nullptr);
}

TEST(PlanInit, DefaultGridsAndFlagsPerDimension) {
    scoped_plan one, three;
    gorx_init_1d(one.get(), 12, 3);
    EXPECT_EQ(one->flags, 2001u);
    EXPECT_EQ(one->n[0], 32);
    EXPECT_EQ(one->node_order, nullptr);
    gorx_init_3d(three.get(), 4, 6, 10, 3);
    EXPECT_EQ(three->flags, 4049u);
    EXPECT_EQ(three->grid_total, 8 * 16 * 32);
    EXPECT_EQ(three->N_total, 240);
}

TEST(PlanInit, SphericalCall) {
    scoped_plan plan;
    const int N[] = {18, 18}, n[] = {32, 32};
    gorx_init_guru(plan.get(), 2, N, 7, n, 6, ordered_flags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    const gorx_plan& p = plan.plan;
    EXPECT_EQ(p.N_total, 324);
    EXPECT_EQ(p.flags, ordered_flags | ORDER_NODES);
    EXPECT_NE(p.node_order, nullptr);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(p.sigma[t], 32.0 / 18.0);
        EXPECT_EQ(p.b[t], (2.0 - 18.0 / 32.0) * pi);
    }
    // The data arrays belong to the caller.
    EXPECT_EQ(p.x, nullptr);
    EXPECT_EQ(p.f, nullptr);
    EXPECT_EQ(p.f_hat, nullptr);
}

TEST(PlanInit, LinearTableSize) {
    const int N[] = {16}, n[] = {32};
    struct {
        int K;
        std::int64_t expected;
    } const cases[] = {{0, 8388608}, {8 * 100, 800}, {1001, 1008}, {-5, 8388608}};
    for (const auto& c : cases) {
        scoped_plan plan;
        gorx_init_lin(plan.get(), 1, N, 3, n, 6, c.K, PRE_LIN_PSI | owning, FFTW_ESTIMATE);
        EXPECT_EQ(plan->K, c.expected) << c.K;
    }
    // Without PRE_LIN_PSI the argument is kept as it is.
    scoped_plan plain;
    gorx_init_lin(plain.get(), 1, N, 3, n, 6, 1001, PRE_TENSOR_PSI | owning, FFTW_ESTIMATE);
    EXPECT_EQ(plain->K, 1001);
}

TEST(PlanInit, InPlaceBuffersAndImpliedOrder) {
    scoped_plan plan;
    const int N[] = {8, 8}, n[] = {16, 16};
    gorx_init_guru(plan.get(), 2, N, 5, n, 3, IMPLY_ORDER_NODES | PRE_TENSOR_PSI | owning,
                   FFTW_ESTIMATE);
    EXPECT_EQ(plan->fft_out, plan->fft_in);
    EXPECT_TRUE(plan->flags & ORDER_NODES);
    EXPECT_NE(plan->node_order, nullptr);
    // Finalisation frees the shared buffer once (the sanitizer build would report a double free).
}

// A named wisdom file receives the measured plans (every size is measured then) and gives them
// back to a later process: here, to a second import. The plans the node plan keeps are the
// estimated ones it asked for, and they transform as before.
TEST(PlanInit, WisdomFileKeepsTheMeasuredPlans) {
    // One file per process: the suite may run several times at once (once per instruction set).
    const std::string path =
        testing::TempDir() + "gorx_wisdom_test_" + std::to_string(::getpid()) + ".txt";
    std::remove(path.c_str());
    EXPECT_EQ(gorx_fft_wisdom_file(path.c_str()), 0); // no file yet
    {
        scoped_plan plan;
        const int N[] = {12, 12}, n[] = {24, 40};
        gorx_init_guru(plan.get(), 2, N, 3, n, 4,
                       PRE_DECONV | PRE_TENSOR_PSI | owning | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS,
                       FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        EXPECT_NE(plan->fft_forward, nullptr);
        EXPECT_NE(plan->fft_backward, nullptr);
    }
    gorx_fft_wisdom_file(nullptr);
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(gorx_fft_wisdom_file(path.c_str()), 1);
    gorx_fft_wisdom_file(nullptr);
    std::remove(path.c_str());
}

TEST(PlanInit, SeveralWindowModesShareOneBuffer) {
    scoped_plan plan;
    const int N[] = {8, 8}, n[] = {16, 16};
    gorx_init_lin(plan.get(), 2, N, 20, n, 3, 5 * 64,
                  PRE_LIN_PSI | PRE_FG_SEEDS | PRE_TENSOR_PSI | PRE_PRODUCT_PSI | PRE_DECONV |
                      owning,
                  FFTW_ESTIMATE);
    nfft_test::fill_random(plan.get(), 3);
    gorx_precompute_one_psi(plan.get());
    const auto f_hat = nfft_test::copy_of(plan->f_hat, plan->N_total);
    gorx_trafo_direct(plan.get());
    const auto direct = nfft_test::copy_of(plan->f, plan->M_total);
    gorx_trafo_2d(plan.get());
    // The product mode wins; its data were written last.
    EXPECT_LE(nfft_test::max_abs_difference(nfft_test::copy_of(plan->f, 20), direct),
              nfft_test::kaiser_bessel_error(3, 2.0) * nfft_test::norm_l1(f_hat));
}

// A plan with f, x, f_hat and nodes set up so that every check passes.
class PlanCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        const int N[] = {16, 16}, n[] = {32, 32};
        gorx_init_guru(plan.get(), 2, N, 4, n, 6, PRE_TENSOR_PSI | owning, FFTW_ESTIMATE);
        nfft_test::fill_random(plan.get(), 1);
    }
    std::string check() {
        const char* message = gorx_check(plan.get());
        return message ? message : "";
    }
    scoped_plan plan;
};

TEST_F(PlanCheck, MessagesInOrder) {
    EXPECT_EQ(check(), "");
    gorx_plan& p = plan.plan;
    double* x = p.x;
    gorx_complex *f = p.f, *f_hat = p.f_hat;
    p.f = nullptr;
    p.x = nullptr;
    EXPECT_EQ(check(), "Member f not initialized.");
    p.f = f;
    EXPECT_EQ(check(), "Member x not initialized.");
    p.x = x;
    p.f_hat = nullptr;
    EXPECT_EQ(check(), "Member f_hat not initialized.");
    p.f_hat = f_hat;

    p.flags |= PRE_LIN_PSI;
    p.K = 3;
    EXPECT_EQ(check(), "Number of nodes too small to use PRE_LIN_PSI.");
    p.K = 4;
    EXPECT_EQ(check(), "");
    p.flags &= ~PRE_LIN_PSI;

    for (const double bad : {0.5, -0.5000001, std::numeric_limits<double>::quiet_NaN()}) {
        x[5] = bad;
        EXPECT_EQ(check(), "ths->x out of range [-0.5,0.5)") << bad;
    }
    x[5] = -0.5;
    EXPECT_EQ(check(), "");
}

TEST_F(PlanCheck, SizeMessagesPerDimension) {
    gorx_plan& p = plan.plan;
    p.sigma[1] = 1.0;
    EXPECT_EQ(check(), "Oversampling factor too small");
    p.sigma[1] = 2.0;
    p.N[1] = 6;
    EXPECT_EQ(check(), "Polynomial degree N is smaller than cut-off m");
    p.N[1] = 15;
    EXPECT_EQ(check(), "polynomial degree N has to be even");
    // Dimension 0 is tested completely before dimension 1.
    p.sigma[0] = 0.5;
    EXPECT_EQ(check(), "Oversampling factor too small");
    p.sigma[0] = 2.0;
    p.N[1] = 16;
    EXPECT_EQ(check(), "");
    // A window of 2m+2 = 14 points wider than the grid wraps around it: no problem.
    p.n[1] = 13;
    EXPECT_EQ(check(), "");
    p.m = -1;
    EXPECT_EQ(check(), "Cut-off m must not be negative");
}

// The spherical transform creates a node plan for every bandwidth B: N = 2B+2, n = 4B. For B = 0
// the grid is empty, for B = 1 it has n = N = 4 < 2m+2 points per axis. Such plans go through
// their whole life without touching memory outside their arrays; with the empty grid the fast
// transforms leave their output as it was, on the grid of B = 1 (no oversampling, so only
// roughly right) they give finite values.
TEST(DegeneratePlan, SmallSphericalBandwidths) {
    for (const int B : {0, 1}) {
        for (const std::uint32_t flags : {program_flags, ordered_flags}) {
            SCOPED_TRACE("B = " + std::to_string(B) + ", flags " + std::to_string(flags));
            scoped_plan plan;
            const int N[] = {2 * B + 2, 2 * B + 2}, n[] = {4 * B, 4 * B};
            constexpr int M = 5;
            gorx_init_guru(plan.get(), 2, N, M, n, 6, flags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
            gorx_plan& p = plan.plan;
            double x[2 * M] = {-0.5, 0.0, 0.25, -0.25, 0.49, 0.1, 0.0, 0.0, -0.3, 0.3};
            gorx_complex f[M], f_hat[36];
            for (auto& v : f) v = {1.0, -2.0};
            for (auto& v : f_hat) v = {3.0, 4.0};
            p.x = x;
            p.f = f;
            p.f_hat = f_hat;
            gorx_precompute_one_psi(&p);
            gorx_trafo_2d(&p);
            gorx_trafo(&p);
            for (const auto& v : f)
                if (B == 0)
                    EXPECT_EQ(v, gorx_complex(1.0, -2.0));
                else
                    EXPECT_TRUE(std::isfinite(std::abs(v)));
            gorx_adjoint_2d(&p);
            gorx_adjoint(&p);
            for (const auto& v : f_hat)
                if (B == 0)
                    EXPECT_EQ(v, gorx_complex(3.0, 4.0));
                else
                    EXPECT_TRUE(std::isfinite(std::abs(v)));
            ASSERT_NE(gorx_check(&p), nullptr);
            EXPECT_EQ(std::string(gorx_check(&p)), "Oversampling factor too small");
            // The direct transforms need no grid and still work: node 3 sits at the origin.
            for (auto& v : f_hat) v = {3.0, 4.0};
            gorx_trafo_direct(&p);
            EXPECT_EQ(f[3], gorx_complex(3.0, 4.0) * static_cast<double>(N[0] * N[1]));
        }
    }
}

} // namespace
