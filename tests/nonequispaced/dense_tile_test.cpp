// The adjoint on dense tiles (tile_order.hpp) beside sparse ones, against the direct sum: a tile
// of some two thousand nodes, many of them in one column of window starts and many in one cell, in
// several blocks of the scatter's values, for the smallest, middle and largest cut-offs.
#include "nonequispaced/support.hpp"

#include "nonequispaced/tile_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace gorx_test;

namespace {

// A grid of 2 x 2 tiles: a third of the nodes anywhere, a third in a strip of one grid column
// (one column of blocks of the tile that holds it), a third in one grid cell; the tile with the
// strip and the cell is dense, the others are not.
void fill_clustered(gorx_plan* p, unsigned seed) {
    fill_random(p, seed);
    std::mt19937_64 gen(seed + 1);
    const double n0 = static_cast<double>(p->n[0]), n1 = static_cast<double>(p->n[1]);
    std::uniform_real_distribution<double> within(0.0, 1.0), rows(0.0, 12.0);
    const std::int64_t third = p->M_total / 3;
    for (std::int64_t j = third; j < 2 * third; ++j) { // the strip: grid column 3, rows 0 ... 11
        p->x[2 * j] = (rows(gen) - 0.5 * n0) / n0;
        p->x[2 * j + 1] = (3.0 + within(gen) - 0.5 * n1) / n1;
    }
    for (std::int64_t j = 2 * third; j < p->M_total; ++j) { // the cell (5, 9)
        p->x[2 * j] = (5.0 + within(gen) - 0.5 * n0) / n0;
        p->x[2 * j + 1] = (9.0 + within(gen) - 0.5 * n1) / n1;
    }
}

} // namespace

TEST(DenseTiles, AdjointAgreesWithTheDirectSum) {
    for (const int m : {2, 6, 8, 9, 12}) {
        scoped_plan plan;
        const int N[] = {16, 16}, n[] = {32, 32}, M = 4800;
        gorx_init_guru(plan.get(), 2, N, M, n, m,
                       owning | PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT,
                       FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        fill_clustered(plan.get(), 11);
        gorx_precompute_one_psi(plan.get());
        std::int64_t densest = 0, previous = 0;
        for (std::int64_t k = 0; k < 4; ++k) {
            densest = std::max(densest, plan->tile_counts[k] - previous);
            previous = plan->tile_counts[k];
        }
        ASSERT_GE(densest, 1024) << m;

        const cvector f = copy_of(plan->f, M);
        gorx_adjoint_direct(plan.get());
        const cvector direct = copy_of(plan->f_hat, plan->N_total);
        gorx_adjoint_2d(plan.get());
        const cvector fast = copy_of(plan->f_hat, plan->N_total);
        const double bound = kaiser_bessel_error(m, 2.0) + rounding_error(m, 2, 32 * 32);
        EXPECT_LE(max_abs_difference(fast, direct) / norm_l1(f), bound) << m;
        EXPECT_LE(relative_l2(fast, direct), 1e3 * bound) << m;
    }
}
