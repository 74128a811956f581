// The two-dimensional node transform on several threads: the same values as on one to rounding,
// the adjoint the same bit for bit from run to run.
#include "nonequispaced/support.hpp"

#include <gtest/gtest.h>

using namespace gorx_test;

namespace {

struct grid_case {
    int N;              ///< bandwidth per dimension
    int n;              ///< grid points per dimension
    int m;              ///< cut-off
    int M;              ///< nodes
    int N1 = 0, n1 = 0; ///< those of the second dimension, when they differ
};

// Grids of many stripes, of a last tile row cut short by the grid (whose part wraps further into
// the first stripe), of an odd number of stripes folded into an even one, of two
// stripes only, too small for two (the scatter stays on one thread), of tiles dense enough
// for the scatter's sums per column (tile_order.hpp), and of 1280 stripes, more than the scatter
// orders by flags (it runs the even and the odd ones as two loops then).
const grid_case cases[] = {{64, 128, 6, 20000},
                           {90, 180, 6, 8000},
                           {40, 80, 8, 5000},
                           {32, 64, 7, 3000},
                           {8, 24, 5, 500},
                           {16, 32, 6, 9000},
                           {10240, 20480, 2, 20000, 8, 16}};

struct outputs {
    cvector forward, adjoint;
};

outputs run(const grid_case& c, int threads) {
    scoped_plan p;
    const int N[] = {c.N, c.N1 ? c.N1 : c.N}, n[] = {c.n, c.n1 ? c.n1 : c.n};
    gorx_init_guru(p.get(), 2, N, c.M, n, c.m, owning | PRE_DECONV | PRE_TENSOR_PSI,
                   FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    gorx_set_threads(p.get(), threads);
    fill_random(p.get(), 7);
    gorx_precompute_one_psi(p.get());
    outputs o;
    gorx_trafo_2d(p.get());
    o.forward = copy_of(p->f, c.M);
    fill_random(p.get(), 7); // the same values again
    gorx_adjoint_2d(p.get());
    o.adjoint = copy_of(p->f_hat, p->N_total);
    return o;
}

} // namespace

TEST(NodeThreads, ForwardAndAdjointAgreeAcrossCounts) {
    for (const grid_case& c : cases) {
        const outputs one = run(c, 1);
        for (const int threads : {2, 7}) {
            const outputs many = run(c, threads);
            EXPECT_LE(relative_l2(many.forward, one.forward), 1e-14) << c.n << " " << threads;
            EXPECT_LE(relative_l2(many.adjoint, one.adjoint), 1e-14) << c.n << " " << threads;
        }
    }
}

// From run to run, and from one count >= 2 to another, bit for bit.
TEST(NodeThreads, AdjointIsTheSameFromRunToRun) {
    for (const grid_case& c : cases) {
        const outputs first = run(c, 7), second = run(c, 7), third = run(c, 2);
        EXPECT_EQ(first.adjoint, second.adjoint) << c.n;
        EXPECT_EQ(first.forward, second.forward) << c.n;
        EXPECT_EQ(first.adjoint, third.adjoint) << c.n;
        EXPECT_EQ(first.forward, third.forward) << c.n;
    }
}

TEST(NodeThreads, CountChangedOnAPlanInUse) {
    const grid_case c = cases[0];
    scoped_plan p;
    gorx_init_2d(p.get(), c.N, c.N, c.M);
    fill_random(p.get(), 3);
    gorx_precompute_one_psi(p.get());
    gorx_adjoint_2d(p.get());
    const cvector one = copy_of(p->f_hat, p->N_total);
    gorx_set_threads(p.get(), 5);
    EXPECT_EQ(p->threads, 5);
    gorx_adjoint_2d(p.get());
    EXPECT_LE(relative_l2(copy_of(p->f_hat, p->N_total), one), 1e-14);
    gorx_set_threads(p.get(), 0); // counts below 1 are one thread
    EXPECT_EQ(p->threads, 1);
    gorx_adjoint_2d(p.get());
    EXPECT_EQ(copy_of(p->f_hat, p->N_total), one);
}
