// The radix sort of (key, index) pairs and the ordering of the nodes by grid cell.
#include "nonequispaced/sort.hpp"
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using nfft_test::owning;
using nfft_test::scoped_plan;

bool same(const std::vector<gorx_node_key>& a, const std::vector<gorx_node_key>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& l, const auto& r) {
        return l.key == r.key && l.index == r.index;
    });
}

TEST(RadixSort, StableAscendingLikeStableSort) {
    std::mt19937_64 gen(5);
    for (const std::int64_t bits : {1, 9, 10, 18, 20}) {
        std::uniform_int_distribution<std::int64_t> key(0, (std::int64_t{1} << bits) - 1);
        std::vector<gorx_node_key> a(3000), scratch(3000);
        // Few distinct keys for the short ones, so that many pairs share a key.
        for (std::int64_t j = 0; j < 3000; ++j) a[j] = {key(gen), j};
        auto expected = a;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& l, const auto& r) { return l.key < r.key; });
        gorx_sort_node_indices_radix_lsdf(3000, a.data(), scratch.data(), bits - 1);
        EXPECT_TRUE(same(a, expected)) << bits;
    }
}

// One 9-bit pass per digit up to bit r: r = 8 sorts only bits 0 ... 8 and finishes in the scratch
// array (copied back); r = 9 takes two passes and finishes in place; r = -1 does nothing.
TEST(RadixSort, PassCounts) {
    const std::vector<gorx_node_key> input = {{512, 0}, {1, 1}, {513, 2}, {0, 3}};
    struct {
        std::int64_t r;
        std::vector<std::int64_t> order;
    } const cases[] = {{-1, {0, 1, 2, 3}}, {8, {0, 3, 1, 2}}, {9, {3, 1, 0, 2}}};
    for (const auto& c : cases) {
        auto a = input;
        std::vector<gorx_node_key> scratch(4, gorx_node_key{-1, -1});
        gorx_sort_node_indices_radix_lsdf(4, a.data(), scratch.data(), c.r);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i].index, c.order[i]) << c.r << " " << i;
        if (c.r == 8) {
            EXPECT_TRUE(same(scratch, a));
        }
        if (c.r == 9) {
            EXPECT_EQ(scratch[0].index, 0); // the state after the first pass
        }
    }
}

// Keys are the grid cell of the first window point: floor(n x - m) mod n per axis, row-major.
TEST(NodeOrder, KeysAndStableOrderAfterPrecomputation) {
    scoped_plan plan;
    const int N[] = {16, 16}, n[] = {32, 32};
    gorx_init_guru(plan.get(), 2, N, 5, n, 6, PRE_TENSOR_PSI | ORDER_NODES | owning, FFTW_ESTIMATE);
    const double x[] = {0.3, 0.1, -0.5, 0.2, 0.301, 0.102, 0.0, -0.5, -0.49, 0.2};
    std::copy(std::begin(x), std::end(x), plan->x);
    // Cells: node 0 (3, 29), node 1 (10, 0), node 2 (3, 29), node 3 (26, 10), node 4 (10, 0).
    const std::int64_t keys[] = {3 * 32 + 29, 10 * 32 + 0, 3 * 32 + 29, 26 * 32 + 10, 10 * 32};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(gorx::nonequispaced::node_key(plan.get(), j), keys[j]);
    gorx_precompute_one_psi(plan.get());
    const std::int64_t order[] = {0, 2, 1, 4, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(plan->node_order[i].index, order[i]) << i;
        EXPECT_EQ(plan->node_order[i].key, keys[order[i]]) << i;
    }
}

} // namespace
