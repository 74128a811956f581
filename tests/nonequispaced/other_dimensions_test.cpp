// The members for d = 1 and d = 3 and the general form (d = 4): every window mode against the
// direct sums, the adjointness of each fast pair, and the node order of the general form.
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace nfft_test;

constexpr double eps = 2.220446049250313e-16;

struct shape_case {
    const char* name;
    std::vector<int> N; ///< n = 2N per axis (sigma = 2)
    int m;
};

struct mode_case {
    const char* name;
    std::uint32_t flags;
    enum { same_window, interpolated, gaussian } window;
};

constexpr std::uint32_t tensor = PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT;

const shape_case shapes[] = {
    {"d1", {40}, 6}, // m = 6 keeps the default PRE_LIN_PSI table at 2^23 entries
    {"d3", {8, 10, 12}, 5},
    {"d4", {6, 6, 4, 6}, 3},
};

const mode_case modes[] = {
    {"tensor", tensor, mode_case::same_window},
    {"tensor_ordered", tensor | ORDER_NODES, mode_case::same_window},
    {"tensor_in_place_live_deconv", PRE_TENSOR_PSI, mode_case::same_window},
    {"product", PRE_DECONV | PRE_PRODUCT_PSI, mode_case::same_window},
    {"product_ordered", PRE_PRODUCT_PSI | ORDER_NODES, mode_case::same_window},
    {"none", PRE_DECONV | SEPARATE_FFT_OUTPUT, mode_case::same_window},
    {"none_ordered", ORDER_NODES, mode_case::same_window},
    {"lin", PRE_DECONV | PRE_LIN_PSI, mode_case::interpolated},
    {"lin_ordered", PRE_LIN_PSI | ORDER_NODES, mode_case::interpolated},
    {"fg_seeds", PRE_DECONV | PRE_FG_SEEDS, mode_case::gaussian},
    {"fg_seeds_ordered", PRE_FG_SEEDS | ORDER_NODES, mode_case::gaussian},
    {"live_fg", PRE_DECONV | LIVE_FG_PSI | SEPARATE_FFT_OUTPUT, mode_case::gaussian},
    {"live_fg_ordered", LIVE_FG_PSI | ORDER_NODES, mode_case::gaussian},
};

constexpr int M = 60;

/// A plan of the shape with random nodes and data, precomputed; PRE_LIN_PSI takes the default
/// table.
void make(scoped_plan& plan, const shape_case& s, std::uint32_t flags) {
    const int d = static_cast<int>(s.N.size());
    std::vector<int> n(s.N.size());
    for (int t = 0; t < d; ++t) n[t] = 2 * s.N[t];
    gorx_init_lin(plan.get(), d, s.N.data(), M, n.data(), s.m, 0, flags | owning, FFTW_ESTIMATE);
    fill_random(plan.get(), 30 + d);
    gorx_precompute_one_psi(plan.get());
}

/// The member of the plan's dimension, and the generic entry for the general form.
void forward(gorx_plan* p) {
    p->d == 1 ? gorx_trafo_1d(p) : p->d == 3 ? gorx_trafo_3d(p) : gorx_trafo(p);
}
void adjoint(gorx_plan* p) {
    p->d == 1 ? gorx_adjoint_1d(p) : p->d == 3 ? gorx_adjoint_3d(p) : gorx_adjoint(p);
}

class OtherDimensions : public ::testing::TestWithParam<std::tuple<shape_case, mode_case>> {};

TEST_P(OtherDimensions, FastAgreesWithDirectAndIsAdjoint) {
    const auto& [shape, mode] = GetParam();
    const int d = static_cast<int>(shape.N.size());
    scoped_plan plan;
    make(plan, shape, mode.flags);
    gorx_plan* p = plan.get();
    const auto f_hat = copy_of(p->f_hat, p->N_total);
    const auto f = copy_of(p->f, M);
    const double f_hat_l1 = norm_l1(f_hat), f_l1 = norm_l1(f);

    // Window error: the estimate of one axis, at most d times over; the interpolated table adds
    // an error well below it.
    const double window = mode.window == mode_case::gaussian ? gaussian_error(shape.m, 2.0)
                                                             : kaiser_bessel_error(shape.m, 2.0);
    const double rounding = rounding_error(shape.m, d, p->grid_total);
    const double bound = d * window + rounding;

    gorx_trafo_direct(p);
    const auto direct = copy_of(p->f, M);
    forward(p);
    const auto fast = copy_of(p->f, M);
    EXPECT_LE(max_abs_difference(fast, direct), bound * f_hat_l1);

    std::copy(f.begin(), f.end(), p->f);
    gorx_adjoint_direct(p);
    const auto direct_hat = copy_of(p->f_hat, p->N_total);
    adjoint(p);
    const auto fast_hat = copy_of(p->f_hat, p->N_total);
    EXPECT_LE(max_abs_difference(fast_hat, direct_hat), bound * f_l1);

    // <A f_hat, f> = <f_hat, A^H f> up to rounding: the two sides sum the same products in
    // other orders, a few epsilon per FFT stage relative to |A f_hat| |f|.
    gorx_complex left = 0.0, right = 0.0;
    for (int j = 0; j < M; ++j) left += std::conj(f[j]) * fast[j];
    for (std::int64_t k = 0; k < p->N_total; ++k) right += std::conj(fast_hat[k]) * f_hat[k];
    EXPECT_LE(std::abs(left - right),
              8 * eps * std::log2(static_cast<double>(p->grid_total)) * norm_l2(fast) * norm_l2(f));

    // The modes that evaluate the Kaiser-Bessel window values agree with PRE_TENSOR_PSI to
    // rounding (for d = 4 the product mode sums the same (2m+2)^4 products in one run).
    if (mode.window == mode_case::same_window) {
        scoped_plan reference;
        make(reference, shape, tensor);
        forward(reference.get());
        EXPECT_LE(max_abs_difference(fast, copy_of(reference->f, M)), rounding * f_hat_l1);
        std::copy(f.begin(), f.end(), reference->f);
        adjoint(reference.get());
        EXPECT_LE(max_abs_difference(fast_hat, copy_of(reference->f_hat, p->N_total)),
                  rounding * f_l1);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OtherDimensions,
                         ::testing::Combine(::testing::ValuesIn(shapes),
                                            ::testing::ValuesIn(modes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The general form visits the nodes in index order even under ORDER_NODES: its adjoint adds the
// nodes' contributions in the same order as a plan without ordering (equal to the last bit), and
// a transform without precomputation leaves node_order unsorted. The member for d = 3 sorts.
TEST(OtherDimensions, GeneralFormIgnoresNodeOrder) {
    const shape_case d4 = shapes[2], d3 = shapes[1];
    scoped_plan plain, ordered;
    make(plain, d4, tensor);
    make(ordered, d4, tensor | ORDER_NODES);
    bool sorted_out_of_index_order = false;
    for (int i = 0; i < M; ++i) sorted_out_of_index_order |= ordered->node_order[i].index != i;
    EXPECT_TRUE(sorted_out_of_index_order); // the precomputation sorted them
    gorx_adjoint(plain.get());
    gorx_adjoint(ordered.get());
    EXPECT_EQ(copy_of(ordered->f_hat, plain->N_total), copy_of(plain->f_hat, plain->N_total));

    for (const auto& shape : {d4, d3}) {
        scoped_plan live;
        make(live, shape, ORDER_NODES);
        gorx_trafo(live.get());
        bool moved = false;
        for (int i = 0; i < M; ++i) moved |= live->node_order[i].index != i;
        EXPECT_EQ(moved, shape.N.size() == 3) << shape.name;
    }
}

} // namespace
