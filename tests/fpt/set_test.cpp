// Transform sets and their precomputation: node tables, buffers by flags, limits, the
// threshold test and the block structure of the cascade.
#include "fpt/set.hpp"
#include "tests/fpt/fixture.hpp"

#include <gorx/util.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace fpt_test;

// Looks straight into the set's fields after fpt_init. t = 1 is the smallest size accepted, as the
// next test shows t = 0 being refused, and N = 2^t makes t = 5 a set with N = 32.
TEST(FptSet, NodeTablesPlansAndBuffersFollowTheFlags) {
    const std::uint32_t flag_cases[] = {0, FPT_DIRECT_ONLY, FPT_FAST_ONLY,
                                        FPT_SYMMETRIC_BLOCKS | FPT_BORROW_RECURRENCE};
    for (int t : {1, 2, 5}) {
        for (std::uint32_t flags : flag_cases) {
            SCOPED_TRACE("t " + std::to_string(t) + ", flags " + std::to_string(flags));
            const set_ptr set(fpt_init(3, t, flags));
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->N, 1 << t);
            EXPECT_EQ(set->transform_count, 3);
            for (int j = 0; j < t; ++j) {
                // Level j holds 4 * 2^j nodes, so the last level j = t - 1 has 2N of them: for t =
                // 5 the tables run from 4 to 64 nodes.
                const int L = 4 << j;
                const double* x = set->node_tables[j];
                for (int k = 0; k < L; ++k) {
                    // The second half mirrors the first; a direct cosine there has an argument
                    // near pi rounded to 4.4e-16, the mirrored one to 2.2e-16.
                    EXPECT_NEAR(x[k], std::cos(3.141592653589793 / L * (k + 0.5)), 4 * 0x1p-52);
                    EXPECT_EQ(x[L - 1 - k], -x[k]); // mirroring relies on exact symmetry
                }
                EXPECT_NE(set->synthesis_plans[j], nullptr);
                EXPECT_NE(set->analysis_plans[j], nullptr);
            }
            // Comparing two booleans checks both directions: the buffer must be missing when the
            // flag is set and present when it is not. The direct-only flag drops the cascade's
            // buffers, the fast-only flag those of the direct sums.
            EXPECT_EQ(set->block_u == nullptr, (flags & FPT_DIRECT_ONLY) != 0);
            EXPECT_EQ(set->stab_first == nullptr, (flags & FPT_DIRECT_ONLY) != 0);
            EXPECT_EQ(set->direct_buffer == nullptr, (flags & FPT_FAST_ONLY) != 0);
            EXPECT_EQ(set->direct_nodes == nullptr, (flags & FPT_FAST_ONLY) != 0);
        }
    }
}

// Refused calls are recognised by their outputs: buffers are filled with a marker, and after each
// call every entry must still equal it exactly.
TEST(FptSet, CallsOutsideTheLimitsChangeNothing) {
    EXPECT_EQ(fpt_init(0, 3, 0), nullptr);
    EXPECT_EQ(fpt_init(2, 0, 0), nullptr);
    EXPECT_EQ(fpt_init(2, 30, 0), nullptr);
    fpt_finalize(nullptr);

    // N is 8, only order 0 is prepared and its k_start is 2. The table of calls relies on these
    // three values, so changing one of them can turn a refused call into a valid one.
    legendre_set set(3, FPT_SYMMETRIC_BLOCKS, 1000.0, [](int) { return 2; }, {0});
    const gorx_complex mark{7.0, -7.0};
    std::vector<gorx_complex> x(10, {1.0, 0.5}), y(10, mark);
    // y is filled once and shared by all cases, so a write in one case also fails the cases after
    // it. The transposed output xt is fresh for each mode.
    const auto untouched = [&](const std::vector<gorx_complex>& v) {
        for (const auto& z : v) EXPECT_EQ(z, mark);
    };
    struct call {
        const char* what;
        fpt_transform_set* set;
        int m, k_end;
    };
    // Each row breaks one limit. k_end = 8 equals N and is still allowed, hence 9 for the case
    // above it; k_end = 1 lies below the k_start of 2.
    const call calls[] = {{"null set", nullptr, 0, 8},
                          {"order not precomputed", set.get(), 1, 8},
                          {"order out of range", set.get(), 9, 8},
                          {"negative order", set.get(), -1, 8},
                          {"k_end above N", set.get(), 0, 9},
                          {"k_end below k_start", set.get(), 0, 1}};
    for (const call& c : calls) {
        SCOPED_TRACE(c.what);
        for (std::uint32_t mode : {0u, FPT_NODE_VALUES}) {
            fpt_trafo(c.set, c.m, x.data(), y.data(), c.k_end, mode);
            fpt_trafo_direct(c.set, c.m, x.data(), y.data(), c.k_end, mode);
            untouched(y);
            std::vector<gorx_complex> xt(10, mark);
            fpt_transposed(c.set, c.m, xt.data(), x.data(), c.k_end, mode);
            fpt_transposed_direct(c.set, c.m, xt.data(), x.data(), c.k_end, mode);
            untouched(xt);
        }
    }
    fpt_precompute(nullptr, 0, nullptr, nullptr, nullptr, 0, 0.0);
}

// Forward recurrence for Q^r_j(x), j = 0 ... k, in long double.
long double associated(const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<double>& g, int r, int k, long double x) {
    // Starts from Q_-1 = 0 and Q_0 = 1, so the first step's gamma has no effect. Step j uses row r
    // + j: for r = 1, k = 2 this gives Q_1 = a[2] x + b[2], then Q_2 = (a[3] x + b[3]) Q_1 + g[3].
    // With k = 0 the loop is skipped and the result is 1.
    long double prev = 0.0L, cur = 1.0L;
    for (int j = 1; j <= k; ++j) {
        const long double next = (a[r + j] * x + b[r + j]) * cur + g[r + j] * prev;
        prev = cur;
        cur = next;
    }
    return cur;
}

// The function returns two values per node, z = Q^r_k and y = Q^(r+1)_(k-1). Both are compared
// with the forward recurrence, which runs in the opposite direction and in higher precision, so
// the two share no rounding pattern.
TEST(EvalClenshawThresh2, GivesTheAssociatedPolynomials) {
    // A generic recurrence with every coefficient non-zero, and the Legendre rows of order 6.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // The highest row used is r + k = 17 + 20 = 37, so 40 entries are enough. Larger shifts or
    // degrees in the loops below need longer rows here and in the Legendre case.
    rows generic{std::vector<double>(40), std::vector<double>(40), std::vector<double>(40)};
    for (int k = 0; k < 40; ++k) {
        generic.alpha[k] = 1.0 + 0.5 * u(rng);
        generic.beta[k] = 0.3 * u(rng);
        generic.gamma[k] = -0.6 + 0.2 * u(rng);
    }
    const double nodes[] = {-0.999, -0.71, -0.2, 0.0, 0.13, 0.5, 0.77, 0.93, 0.9999, 1.0, -1.0};
    const int count = 11;
    for (const rows& rec : {generic, legendre_rows(38, 6)}) {
        for (int r : {0, 1, 5, 17}) {
            for (int k : {0, 1, 2, 3, 9, 16, 20}) {
                double y[count], z[count];
                // Shifting the three pointers by r selects the associated polynomials, as the
                // function itself has no shift argument. The infinite threshold rules out an early
                // stop, so all outputs are written and the return value must be 0.
                ASSERT_EQ(eval_clenshaw_thresh2(nodes, y, z, count, k, rec.alpha.data() + r,
                                                rec.beta.data() + r, rec.gamma.data() + r,
                                                std::numeric_limits<double>::infinity()),
                          0);
                for (int i = 0; i < count; ++i) {
                    // Degree k - 1 would be -1 for k = 0, where associated() would return 1; the
                    // expected value there is 0, so it is set by hand.
                    const long double qy =
                        k == 0 ? 0.0L
                               : associated(rec.alpha, rec.beta, rec.gamma, r + 1, k - 1, nodes[i]);
                    const long double qz =
                        associated(rec.alpha, rec.beta, rec.gamma, r, k, nodes[i]);
                    // Backward evaluation: rounding of order k eps relative to the sizes met.
                    const double scale = 1.0 + std::fabs(static_cast<double>(qz)) +
                                         std::fabs(static_cast<double>(qy));
                    // The tolerance is proportional to k, so at k = 0 it is zero and the outputs
                    // must be exactly 0 and 1.
                    EXPECT_NEAR(y[i], static_cast<double>(qy), 64 * k * 0x1p-52 * scale);
                    EXPECT_NEAR(z[i], static_cast<double>(qz), 64 * k * 0x1p-52 * scale);
                }
            }
        }
    }
}

TEST(EvalClenshawThresh2, StopsAtTheFirstNodeAboveTheThreshold) {
    // Q^0_1 = x: z[i] = nodes[i], y[i] = 1.
    const double A[] = {0.0, 1.0}, B[] = {0.0, 0.0}, G[] = {0.0, 0.0};
    const double nodes[] = {0.1, -0.3, 0.5, 0.9, 0.2, 0.7, 0.05, 0.6, 0.95, 0.3};
    constexpr int count = 10;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct threshold_case {
        double threshold;
        int expected;
        int written; // nodes whose outputs are written
    };
    // The magnitudes of z and of the threshold are compared. With 0.4 the first larger node is 0.5
    // at index 2, so three outputs are written, the stopping node included; -0.4 acts the same,
    // whereas a signed comparison would stop at index 0. With 0.92 the stop comes at 0.95, index
    // 8. No node exceeds 0.99 or infinity, and a comparison with NaN is false, so those runs
    // finish and return 0.
    const threshold_case cases[] = {{0.4, 1, 3},   {-0.4, 1, 3}, {0.92, 1, 9}, {0.0, 1, 1},
                                    {0.99, 0, 10}, {inf, 0, 10}, {nan, 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE("threshold " + std::to_string(c.threshold));
        double y[count], z[count];
        // -5 is neither a node nor 1, so an entry that still holds it was not written.
        std::fill(y, y + count, -5.0);
        std::fill(z, z + count, -5.0);
        EXPECT_EQ(eval_clenshaw_thresh2(nodes, y, z, count, 1, A, B, G, c.threshold), c.expected);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(z[i], i < c.written ? nodes[i] : -5.0) << i;
            EXPECT_EQ(y[i], i < c.written ? 1.0 : -5.0) << i;
        }
    }
    // Degree 0 is not tested, even against threshold 0.
    double y[count], z[count];
    // Q_0 = 1 exceeds the threshold 0 at the first node, so testing this degree would return 1 and
    // leave the rest of the arrays unset.
    EXPECT_EQ(eval_clenshaw_thresh2(nodes, y, z, count, 0, A, B, G, 0.0), 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(z[i], 1.0);
        EXPECT_EQ(y[i], 0.0);
    }
}

// Level arrays of transform m, checking every block as `check(block, tau, l)`; blocks below
// `first(tau)` must be unset.
template <class Check, class First>
void for_blocks(const fpt_transform_set* set, int m, First first, Check check) {
    // The assertion below leaves only this helper, not the calling test. For t = 6 the levels run
    // from tau = 1 with 16 blocks of L = 4 to tau = 5 with a single block of L = 64.
    const fpt_transform_record& r = set->transforms[m];
    ASSERT_NE(r.blocks, nullptr);
    for (int tau = 1; tau < set->t; ++tau) {
        const int L = 2 << tau;
        for (int l = 0; l < set->N / L; ++l) {
            const fpt_block& b = r.blocks[tau][l];
            if (l < first(tau)) {
                // Both pointers are needed to tell an unset block, since a stabilised block that
                // keeps one pair has one of them null as well.
                EXPECT_TRUE(b.m11 == nullptr && b.m21 == nullptr) << tau << " " << l;
                continue;
            }
            check(b, tau, l);
        }
    }
}

TEST(FptPrecompute, ThresholdDecidesOrdinaryOrStabilisedBlocks) {
    const auto from_zero = [](int) { return 0; };
    { // Threshold 0 stabilises every block, on the grid of Ts >= (l+1) L nodes.
        const legendre_set set(6, FPT_SYMMETRIC_BLOCKS, 0.0);
        for (int m : {0, 1, 6, 7, 40}) {
            const auto& g = set.row(m).gamma;
            // The first degree to be covered, rounded down near a power of two. m = 7 gives min(7,
            // 8 - 2) = 6, so level 1 starts at block 6 / 4 = 1 and level 2 at 0; m = 40 gives
            // min(40, 62) = 40, so level 1 starts at block 10.
            const int k_tilde = std::max(0, std::min<int>(m, gorx_next_power_of_2(m) - 2));
            for_blocks(
                set.get(), m, [&](int tau) { return k_tilde / (2 << tau); },
                [&](const fpt_block& b, int tau, int l) {
                    const int L = 2 << tau;
                    EXPECT_FALSE(b.is_stable);
                    // Together the three checks fix Ts as the smallest power of two not below
                    // (l+1) L. For L = 4, l = 2 that is 16 for 12, with exponent 4; for l = 3 it
                    // is 16 itself, not 32.
                    EXPECT_GE(b.stab_length, (l + 1) * L);
                    EXPECT_LT(b.stab_length, 2 * (l + 1) * L);
                    EXPECT_EQ(1 << b.stab_exponent, b.stab_length);
                    // A stabilised block has the same factor gamma[2] whatever its position l,
                    // unlike the ordinary blocks checked below.
                    EXPECT_EQ(b.gamma_factor, g[2]);
                });
        }
    }
    { // Without the test every block is ordinary, with gamma[s+2] as its factor.
        // The threshold 0 is the one that stabilised everything above, so the blocks stay ordinary
        // only if the flag bypasses the test. Starting at degree 0 makes every block of order 30
        // present.
        const legendre_set set(6, FPT_SKIP_STABILITY_TEST, 0.0, from_zero, {0, 30});
        for (int m : {0, 30})
            for_blocks(
                set.get(), m, [](int) { return 0; },
                [&](const fpt_block& b, int tau, int l) {
                    EXPECT_TRUE(b.is_stable);
                    EXPECT_EQ(b.gamma_factor, set.row(m).gamma[l * (2 << tau) + 2]);
                });
    }
    { // Infinity and NaN keep every block ordinary.
        for (double threshold :
             {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
            const legendre_set set(6, 0, threshold, from_zero, {30});
            for_blocks(
                set.get(), 30, [](int) { return 0; },
                [](const fpt_block& b, int, int) { EXPECT_TRUE(b.is_stable); });
        }
    }
}

TEST(FptPrecompute, FirstBlocksAndSymmetricStorage) {
    const double inf = std::numeric_limits<double>::infinity();
    { // k_start = 8 fills from k~ = 6: level 1 (L = 4) from block 1, level 2 (L = 8) from 0.
        // k~ = min(8, 8 - 2) = 6 gives 6 / 4 = 1 and 6 / 8 = 0. Dividing k_start itself would give
        // 8 / 4 = 2 and miss block 1 of level 1.
        const legendre_set set(5, 0, inf, [](int) { return 8; }, {0});
        for_blocks(
            set.get(), 0, [](int tau) { return tau == 1 ? 1 : 0; },
            [](const fpt_block& b, int, int) { EXPECT_NE(b.m11, nullptr); });
    }
    { // Order 5: a level-1 block is symmetric (half stored, mirrored) once s >= m - 1 = 4.
        const legendre_set set(5, FPT_SYMMETRIC_BLOCKS, inf, [](int) { return 0; }, {5});
        const fpt_block* level1 = set.get()->transforms[5].blocks[1];
        EXPECT_EQ(level1[0].layout, gorx::fpt::block_layout::full);
        EXPECT_EQ(level1[1].layout, gorx::fpt::block_layout::mirrored);
    }
    { // Stabilised blocks of orders >= 2 keep one pair at half the nodes - except below the
      // order (D < m), where the factors 1 -+ x have no parity.
        const legendre_set set(4, FPT_SYMMETRIC_BLOCKS, 0.0, [](int m) { return m; }, {1, 13, 14});
        // The values of D noted below equal l L + L/2: level 1, block 3 gives 12 + 2 = 14, and
        // level 2, block 1 gives 8 + 4 = 12.
        const auto layout = [&](int m, int tau, int l) {
            return set.get()->transforms[m].blocks[tau][l].layout;
        };
        EXPECT_EQ(layout(14, 1, 3), gorx::fpt::block_layout::even_derived); // D = 14
        EXPECT_EQ(layout(14, 2, 1), gorx::fpt::block_layout::full);         // D = 12 < 14
        EXPECT_EQ(layout(13, 1, 3), gorx::fpt::block_layout::odd_derived);  // D = 14
        EXPECT_EQ(layout(13, 2, 1), gorx::fpt::block_layout::full);         // D = 12 < 13
        EXPECT_EQ(layout(1, 2, 1), gorx::fpt::block_layout::full);          // all four stored
        const fpt_block& even = set.get()->transforms[14].blocks[1][3];
        EXPECT_TRUE(even.m21 == nullptr && even.m22 == nullptr);
        const fpt_block& odd = set.get()->transforms[13].blocks[1][3];
        EXPECT_TRUE(odd.m11 == nullptr && odd.m12 == nullptr);
    }
}

TEST(FptPrecompute, SecondCallAndBorrowedRecurrences) {
    rows r = legendre_rows(16, 3);
    const rows copy = r;
    {
        const set_ptr set(fpt_init(4, 4, FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS));
        fpt_precompute(set.get(), 3, r.alpha.data(), r.beta.data(), r.gamma.data(), 3, 1000.0);
        // A reference, so the checks after the second call read the record as that call left it.
        const fpt_transform_record& rec = set->transforms[3];
        fpt_block** blocks = rec.blocks;
        EXPECT_EQ(rec.alpha, r.alpha.data());
        EXPECT_EQ(rec.gamma, r.gamma.data());
        rows other = legendre_rows(16, 0);
        // Other rows, another first degree and threshold 0 would all leave traces if this call
        // took effect. The record must keep the blocks, the first degree and the pointers of the
        // first call.
        fpt_precompute(set.get(), 3, other.alpha.data(), other.beta.data(), other.gamma.data(), 0,
                       0.0);
        EXPECT_EQ(rec.blocks, blocks);
        EXPECT_EQ(rec.first_degree, 3);
        EXPECT_EQ(rec.alpha, r.alpha.data());
    }
    // The set is already destroyed here. Borrowed arrays stay the caller's: neither the
    // precomputation nor the finalisation may change them, and they have to outlive the set, which
    // is why r is declared outside the block.
    EXPECT_EQ(r.alpha, copy.alpha);
    EXPECT_EQ(r.beta, copy.beta);
    EXPECT_EQ(r.gamma, copy.gamma);
    { // Copies otherwise; a direct-only set has no cascade and prepares each order once.
        const set_ptr set(fpt_init(4, 4, FPT_DIRECT_ONLY));
        fpt_precompute(set.get(), 3, r.alpha.data(), r.beta.data(), r.gamma.data(), 3, 1000.0);
        const double* kept = set->transforms[3].alpha;
        fpt_precompute(set.get(), 3, r.alpha.data(), r.beta.data(), r.gamma.data(), 3, 1000.0);
        // Without a cascade the blocks pointer is null even after preparation, so it cannot show
        // that the order is done; an unchanged copy of alpha shows that the repeated call did
        // nothing.
        EXPECT_EQ(set->transforms[3].alpha, kept);
        EXPECT_NE(kept, r.alpha.data());
        EXPECT_EQ(set->transforms[3].blocks, nullptr);
    }
}

} // namespace
