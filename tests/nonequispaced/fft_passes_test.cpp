// The 2-d FFT of the node transforms as column and row passes (threaded_fft.hpp): the forward of
// a grid that is zero outside the coefficient box and the backward read on the box against a
// direct DFT, on one thread and on several, pruned (N < n) and not (N = n), odd and even sizes;
// and the node transforms that run the passes on one thread against the direct sums.
#include "nonequispaced/support.hpp"
#include "nonequispaced/threaded_fft.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

using namespace gorx_test;

namespace {

struct fft_case {
    int n0, n1, N0, N1;
    bool separate; ///< SEPARATE_FFT_OUTPUT
};

// Small grids with odd and even sides and boxes (a box of odd size has its longer run at the
// bottom), boxes filling the grid (nothing pruned), one buffer for both sides, and a grid large
// enough for the passes on one thread.
const fft_case cases[] = {{8, 12, 4, 6, true},        {9, 12, 4, 6, true},
                          {12, 9, 6, 5, true},        {8, 12, 8, 12, true},
                          {15, 10, 15, 10, true},     {10, 14, 6, 8, false},
                          {13, 7, 13, 7, false},      {48, 40, 24, 20, true},
                          {256, 260, 128, 130, true}, {258, 256, 130, 128, false}};

bool in_box(int i, int n, int N) {
    return i < N - N / 2 || i >= n - N / 2;
}

/// sum over both axes of a[j] exp(sign 2 pi i j.k / n), one axis after the other.
cvector direct_dft(const cvector& a, int n0, int n1, int sign) {
    auto twiddles = [sign](int n) {
        cvector w(n);
        for (int k = 0; k < n; ++k) w[k] = std::polar(1.0, sign * 2.0 * std::numbers::pi * k / n);
        return w;
    };
    const cvector w0 = twiddles(n0), w1 = twiddles(n1);
    cvector rows(a.size()), out(a.size());
    for (int r = 0; r < n0; ++r)
        for (int k = 0; k < n1; ++k) {
            gorx_complex s = 0.0;
            for (int c = 0; c < n1; ++c) s += a[r * n1 + c] * w1[(std::int64_t{c} * k) % n1];
            rows[r * n1 + k] = s;
        }
    for (int c = 0; c < n1; ++c)
        for (int k = 0; k < n0; ++k) {
            gorx_complex s = 0.0;
            for (int r = 0; r < n0; ++r) s += rows[r * n1 + c] * w0[(std::int64_t{r} * k) % n0];
            out[k * n1 + c] = s;
        }
    return out;
}

struct fft_plan {
    scoped_plan p;
    fft_plan(const fft_case& c, int threads) {
        const int N[] = {c.N0, c.N1}, n[] = {c.n0, c.n1};
        const std::uint32_t flags = MAKE_FFT_PLANS | (c.separate ? SEPARATE_FFT_OUTPUT : 0u);
        gorx_init_guru_threads(p.get(), 2, N, 0, n, 4, flags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT,
                               threads);
        p->grid_hat = p->fft_in;
        p->grid = p->fft_out;
    }
};

struct results {
    cvector forward;  ///< the whole grid
    cvector backward; ///< the box of grid_hat, zero elsewhere
};

/// The forward of `box_values` (zero outside the box) and the backward of `values`, run twice.
results run(const fft_case& c, int threads, const cvector& box_values, const cvector& values) {
    fft_plan f(c, threads);
    gorx_plan* p = f.p.get();
    const std::int64_t total = p->grid_total;
    results r;
    for (int round = 0; round < 2; ++round) {
        // What the buffers hold before does not matter outside the box.
        std::fill_n(p->fft_out, total, gorx_complex{NAN, NAN});
        std::copy(box_values.begin(), box_values.end(), p->grid_hat);
        gorx::nonequispaced::execute_fft(p, true);
        const cvector forward = copy_of(p->grid, total);
        std::fill_n(p->fft_in, total, gorx_complex{NAN, NAN});
        std::copy(values.begin(), values.end(), p->grid);
        const gorx_complex* result = gorx::nonequispaced::execute_fft(p, false);
        cvector backward(total);
        for (int i0 = 0; i0 < c.n0; ++i0)
            for (int i1 = 0; i1 < c.n1; ++i1)
                if (in_box(i0, c.n0, c.N0) && in_box(i1, c.n1, c.N1))
                    backward[i0 * c.n1 + i1] = result[i0 * c.n1 + i1];
        if (round == 1) {
            // The same bit for bit from run to run.
            EXPECT_EQ(forward, r.forward);
            EXPECT_EQ(backward, r.backward);
        }
        r = {forward, backward};
    }
    return r;
}

TEST(FftPasses, AgreeWithTheDirectDftOnTheBox) {
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    for (const fft_case& c : cases) {
        const std::int64_t total = std::int64_t{c.n0} * c.n1;
        cvector box_values(total), values(total);
        for (int i0 = 0; i0 < c.n0; ++i0)
            for (int i1 = 0; i1 < c.n1; ++i1) {
                if (in_box(i0, c.n0, c.N0) && in_box(i1, c.n1, c.N1))
                    box_values[i0 * c.n1 + i1] = {part(gen), part(gen)};
                values[i0 * c.n1 + i1] = {part(gen), part(gen)};
            }
        const cvector forward = direct_dft(box_values, c.n0, c.n1, -1);
        cvector backward = direct_dft(values, c.n0, c.n1, +1);
        for (int i0 = 0; i0 < c.n0; ++i0)
            for (int i1 = 0; i1 < c.n1; ++i1)
                if (!(in_box(i0, c.n0, c.N0) && in_box(i1, c.n1, c.N1)))
                    backward[i0 * c.n1 + i1] = 0.0;
        for (const int threads : {1, 2, 7}) {
            const results r = run(c, threads, box_values, values);
            EXPECT_LE(relative_l2(r.forward, forward), 1e-14)
                << c.n0 << "x" << c.n1 << " threads " << threads;
            EXPECT_LE(relative_l2(r.backward, backward), 1e-14)
                << c.n0 << "x" << c.n1 << " threads " << threads;
        }
    }
}

TEST(FftPasses, ServeLargeGridsOnOneThreadAndAnyGridOnSeveral) {
    EXPECT_EQ(fft_plan(cases[0], 1).p->fft_passes, nullptr);
    EXPECT_NE(fft_plan(cases[0], 2).p->fft_passes, nullptr);
    EXPECT_NE(fft_plan(cases[8], 1).p->fft_passes, nullptr);
    // The 2-d plans exist all the same.
    fft_plan f(cases[8], 3);
    EXPECT_NE(f.p->fft_forward, nullptr);
    EXPECT_NE(f.p->fft_backward, nullptr);
}

// FFTW_WISDOM_ONLY without wisdom: no plans, no passes, and the transforms leave the data alone.
TEST(FftPasses, AbsentWhenFftwCannotPlan) {
    scoped_plan p;
    const int N[] = {18, 20}, n[] = {37, 41}, M = 10;
    gorx_init_guru_threads(p.get(), 2, N, M, n, 4, owning | PRE_DECONV | SEPARATE_FFT_OUTPUT,
                           FFTW_MEASURE | FFTW_WISDOM_ONLY, 2);
    EXPECT_EQ(p->fft_passes, nullptr);
    fill_random(p.get(), 3);
    const cvector f = copy_of(p->f, M);
    gorx_trafo_2d(p.get());
    EXPECT_EQ(copy_of(p->f, M), f);
}

// A node transform on a grid of 256^2 runs the passes on one thread, too.
TEST(FftPasses, NodeTransformOnTheirGridMatchesTheDirectSums) {
    for (const int threads : {1, 3}) {
        scoped_plan fast, direct;
        const int N[] = {130, 126}, n[] = {256, 256}, M = 300;
        for (gorx_plan* p : {fast.get(), direct.get()}) {
            gorx_init_guru(p, 2, N, M, n, 6,
                           owning | PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT,
                           FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
            fill_random(p, 5);
        }
        gorx_set_threads(fast.get(), threads);
        ASSERT_NE(fast->fft_passes, nullptr);
        gorx_precompute_one_psi(fast.get());
        const double tolerance =
            kaiser_bessel_error(6, 256.0 / 130.0) + rounding_error(6, 2, fast->grid_total);
        // Forward, adjoint, then both again on other values: what one transform leaves in the
        // buffers must not reach the next (the forward clears its input only once).
        for (const unsigned seed : {5u, 6u}) {
            if (seed != 5) {
                std::mt19937_64 gen(seed);
                std::uniform_real_distribution<double> part(-1.0, 1.0);
                for (std::int64_t k = 0; k < fast->N_total; ++k)
                    direct->f_hat[k] = fast->f_hat[k] = {part(gen), part(gen)};
            }
            gorx_trafo_2d(fast.get());
            gorx_trafo_direct(direct.get());
            const cvector f_hat = copy_of(fast->f_hat, fast->N_total);
            EXPECT_LE(max_abs_difference(copy_of(fast->f, M), copy_of(direct->f, M)),
                      tolerance * norm_l1(f_hat))
                << threads << " " << seed;
            gorx_adjoint_2d(fast.get());
            gorx_adjoint_direct(direct.get());
            const cvector f = copy_of(fast->f, M);
            EXPECT_LE(max_abs_difference(copy_of(fast->f_hat, fast->N_total),
                                         copy_of(direct->f_hat, direct->N_total)),
                      tolerance * norm_l1(f))
                << threads << " " << seed;
        }
    }
}

} // namespace

// Nodes that reach only part of the grid along one axis (as the sphere's nodes do, the second
// coordinate in [0, 1/2]), then all of it: the passes fit themselves to each node set at its
// precomputation (the other pass order, fewer lines), and the transforms stay right for every
// set, one after the other on the same plan.
TEST(FftPasses, FitToTheNodesTheyServe) {
    struct node_range {
        double low0, high0, low1, high1;
    };
    const node_range ranges[] = {{-0.5, 0.5, 0.0, 0.5},
                                 {-0.2, 0.3, -0.5, 0.5},
                                 {0.4, 0.6, 0.1, 0.2}, // wraps around the first axis's end
                                 {-0.5, 0.5, -0.5, 0.5}};
    for (const int threads : {1, 3}) {
        scoped_plan fast, direct;
        const int N[] = {130, 126}, n[] = {256, 240}, M = 400;
        for (gorx_plan* p : {fast.get(), direct.get()}) {
            gorx_init_guru(p, 2, N, M, n, 6,
                           owning | PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT,
                           FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
            fill_random(p, 7);
        }
        gorx_set_threads(fast.get(), threads);
        ASSERT_NE(fast->fft_passes, nullptr);
        const double tolerance =
            kaiser_bessel_error(6, 240.0 / 126.0) + rounding_error(6, 2, fast->grid_total);
        std::mt19937_64 gen(9);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (const node_range& r : ranges) {
            for (std::int64_t j = 0; j < M; ++j) {
                double x0 = r.low0 + (r.high0 - r.low0) * unit(gen);
                if (x0 >= 0.5) x0 -= 1.0;
                const double x1 = std::min(r.low1 + (r.high1 - r.low1) * unit(gen), 0.5 - 1e-16);
                direct->x[2 * j] = fast->x[2 * j] = x0;
                direct->x[2 * j + 1] = fast->x[2 * j + 1] = x1;
            }
            gorx_precompute_one_psi(fast.get());
            gorx_trafo_2d(fast.get());
            gorx_trafo_direct(direct.get());
            EXPECT_LE(max_abs_difference(copy_of(fast->f, M), copy_of(direct->f, M)),
                      tolerance * norm_l1(copy_of(fast->f_hat, fast->N_total)))
                << threads << " " << r.low0 << " " << r.low1;
            gorx_adjoint_2d(fast.get());
            gorx_adjoint_direct(direct.get());
            EXPECT_LE(max_abs_difference(copy_of(fast->f_hat, fast->N_total),
                                         copy_of(direct->f_hat, direct->N_total)),
                      tolerance * norm_l1(copy_of(fast->f, M)))
                << threads << " " << r.low0 << " " << r.low1;
            // Forward once more: what the adjoint left in the buffers must not reach it.
            gorx_trafo_2d(fast.get());
            gorx_trafo_direct(direct.get());
            EXPECT_LE(max_abs_difference(copy_of(fast->f, M), copy_of(direct->f, M)),
                      tolerance * norm_l1(copy_of(fast->f_hat, fast->N_total)))
                << threads << " " << r.low0 << " " << r.low1 << " again";
        }
    }
}

// Coefficients with the symmetry of the sphere over the doubled colatitude (COLATITUDE_SYMMETRY):
// the passes transform two rows by one FFT. The forward against the direct sums, the adjoint
// against the symmetric part of the direct adjoint, for rows of both parities in both runs of
// the box (an odd box side leaves a row without partner), on one thread and on several, with
// the deconvolution inside the pass (PRE_DECONV) and without.
TEST(FftPasses, PairRowsOfSphericalSymmetry) {
    struct sizes {
        int N0, N1, n0, n1;
        std::uint32_t deconv;
    };
    for (const sizes z : {sizes{130, 126, 256, 240, PRE_DECONV},
                          sizes{131, 128, 250, 256, PRE_DECONV}, sizes{130, 126, 256, 240, 0u}})
        for (const int threads : {1, 3}) {
            scoped_plan fast, direct;
            const int N[] = {z.N0, z.N1}, n[] = {z.n0, z.n1}, M = 300;
            for (gorx_plan* p : {fast.get(), direct.get()}) {
                gorx_init_guru(p, 2, N, M, n, 6,
                               owning | z.deconv | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT |
                                   COLATITUDE_SYMMETRY,
                               FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
                fill_random(p, 3);
            }
            gorx_set_threads(fast.get(), threads);
            // Nodes of the sphere, theta / (2 pi) in [0, 1/2]; symmetric coefficients,
            // f_hat(k0, -k1) = (-1)^k0 f_hat(k0, k1), the unpaired k1 = -N1/2 zero.
            for (int j = 0; j < M; ++j)
                direct->x[2 * j + 1] = fast->x[2 * j + 1] = 0.5 * (fast->x[2 * j + 1] + 0.5);
            auto at = [&](int k0, int k1) { return (k0 + z.N0 / 2) * z.N1 + k1 + z.N1 / 2; };
            for (int k0 = -z.N0 / 2; k0 < z.N0 - z.N0 / 2; ++k0) {
                const double sign = k0 % 2 == 0 ? 1.0 : -1.0;
                fast->f_hat[at(k0, -z.N1 / 2)] = 0.0;
                fast->f_hat[at(k0, 0)] = k0 % 2 == 0 ? fast->f_hat[at(k0, 0)] : 0.0;
                for (int k1 = 1; k1 < z.N1 - z.N1 / 2; ++k1)
                    fast->f_hat[at(k0, -k1)] = sign * fast->f_hat[at(k0, k1)];
            }
            std::copy_n(fast->f_hat, fast->N_total, direct->f_hat);
            gorx_precompute_one_psi(fast.get());
            const double tolerance =
                kaiser_bessel_error(6, 240.0 / 128.0) + rounding_error(6, 2, fast->grid_total);
            for (int round = 0; round < 2; ++round) {
                gorx_trafo_2d(fast.get());
                gorx_trafo_direct(direct.get());
                EXPECT_LE(max_abs_difference(copy_of(fast->f, M), copy_of(direct->f, M)),
                          tolerance * norm_l1(copy_of(direct->f_hat, direct->N_total)))
                    << z.N0 << " " << threads;
                gorx_adjoint_2d(fast.get());
                gorx_adjoint_direct(direct.get());
                cvector symmetric(direct->N_total);
                for (int k0 = -z.N0 / 2; k0 < z.N0 - z.N0 / 2; ++k0) {
                    const double sign = k0 % 2 == 0 ? 1.0 : -1.0;
                    for (int k1 = -z.N1 / 2; k1 < z.N1 - z.N1 / 2; ++k1) {
                        // The unpaired k1 = -N1/2 (N1 even) is zero in the symmetric part.
                        if (-k1 >= z.N1 - z.N1 / 2) continue;
                        symmetric[at(k0, k1)] =
                            0.5 * (direct->f_hat[at(k0, k1)] + sign * direct->f_hat[at(k0, -k1)]);
                    }
                }
                EXPECT_LE(max_abs_difference(copy_of(fast->f_hat, fast->N_total), symmetric),
                          tolerance * norm_l1(copy_of(fast->f, M)))
                    << z.N0 << " " << threads;
                // The adjoint's result is symmetric: the next forward takes it as it is.
                std::copy_n(fast->f_hat, fast->N_total, direct->f_hat);
            }
        }
}
