// The grid chosen by accuracy and cost (choose_node_grid in <gorx/nonequispaced.hpp>): the
// transforms on it reach the requested accuracy against the direct sums, a given length or
// cut-off is kept, and an accuracy beyond every candidate takes the most accurate grid.
#include "nonequispaced/support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace gorx_test;
namespace ne = gorx::nonequispaced;

namespace {

struct errors {
    double forward, adjoint;
};

/// Relative 2-norm errors of the fast forward and adjoint 2-d transforms of random data on the
/// grid g against the direct sums, nodes uniform on the torus or (other layouts) with their second
/// coordinate in [0, 1/2]; the window's error does not depend on the coefficients' symmetry.
errors measured(int N, int M, ne::node_grid g, ne::node_layout layout) {
    scoped_plan plan;
    const int sizes[] = {N, N}, lengths[] = {g.length, g.length};
    gorx_init_guru(plan.get(), 2, sizes, M, lengths, g.cutoff, owning | PRE_DECONV | PRE_TENSOR_PSI,
                   FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fill_random(plan.get(), 5);
    if (layout != ne::node_layout::torus)
        for (std::int64_t j = 0; j < M; ++j) plan->x[2 * j + 1] = 0.5 * (plan->x[2 * j + 1] + 0.5);
    gorx_precompute_one_psi(plan.get());
    const cvector f_hat = copy_of(plan->f_hat, plan->N_total), f = copy_of(plan->f, M);
    gorx_trafo_direct(plan.get());
    const cvector direct = copy_of(plan->f, M);
    std::copy(f_hat.begin(), f_hat.end(), plan->f_hat);
    gorx_trafo_2d(plan.get());
    const double forward = relative_l2(copy_of(plan->f, M), direct);
    std::copy(f.begin(), f.end(), plan->f);
    gorx_adjoint_direct(plan.get());
    const cvector adjoint_direct = copy_of(plan->f_hat, plan->N_total);
    std::copy(f.begin(), f.end(), plan->f);
    gorx_adjoint_2d(plan.get());
    return {forward, relative_l2(copy_of(plan->f_hat, plan->N_total), adjoint_direct)};
}

} // namespace

TEST(NodeGrid, ChosenGridReachesEpsilon) {
    for (const auto layout :
         {ne::node_layout::torus, ne::node_layout::half_second_axis, ne::node_layout::sphere})
        for (const int N : {34, 66})
            for (const int M : {500, 200000})
                for (const double epsilon : {1e-4, 1e-8, 1e-11}) {
                    const ne::node_grid g = ne::choose_node_grid(N, M, epsilon, layout);
                    const std::string what = "N=" + std::to_string(N) + " M=" + std::to_string(M) +
                                             " eps=" + std::to_string(std::log10(epsilon)) +
                                             " n=" + std::to_string(g.length) +
                                             " m=" + std::to_string(g.cutoff);
                    EXPECT_TRUE(g.length % 2 == 0 && ne::friendly_length(g.length)) << what;
                    const double sigma = static_cast<double>(g.length) / N;
                    EXPECT_GE(sigma, 1.22) << what;
                    EXPECT_LE(g.length, ne::even_friendly_length(2 * N)) << what;
                    EXPECT_LE(ne::window_error(sigma, g.cutoff), epsilon) << what;
                    // The large M only moves the choice; the accuracy is checked on few nodes.
                    const errors e = measured(N, 500, g, layout);
                    EXPECT_LE(e.forward, epsilon) << what;
                    EXPECT_LE(e.adjoint, epsilon) << what;
                }
}

TEST(NodeGrid, KeepsAGivenLengthOrCutoff) {
    const int N = 66;
    const ne::node_grid on_length =
        ne::choose_node_grid(N, 1000, 1e-9, ne::node_layout::torus, {}, 96);
    EXPECT_EQ(on_length.length, 96);
    EXPECT_EQ(on_length.cutoff, ne::cutoff_for(96.0 / N, 1e-9));
    const errors e = measured(N, 500, on_length, ne::node_layout::torus);
    EXPECT_LE(std::max(e.forward, e.adjoint), 1e-9);

    const ne::node_grid with_cutoff =
        ne::choose_node_grid(N, 1000, 1e-9, ne::node_layout::torus, 3);
    EXPECT_EQ(with_cutoff.cutoff, 3);
    EXPECT_GE(with_cutoff.length, N);
}

TEST(NodeGrid, UnreachableEpsilonTakesTheMostAccurateGrid) {
    const int N = 130;
    const ne::node_grid g = ne::choose_node_grid(N, 1000, 1e-17, ne::node_layout::torus);
    EXPECT_EQ(g.length, ne::even_friendly_length(2 * N));
    EXPECT_EQ(g.cutoff, ne::largest_chosen_cutoff);
    EXPECT_EQ(ne::even_friendly_length(263), 270);
    EXPECT_EQ(ne::even_friendly_length(1), 2);
    EXPECT_FALSE(ne::friendly_length(38));
}
