// The radix sort of (key, index) pairs and the ordering of the nodes by grid cell.
#include "nonequispaced/geometry.hpp"
#include "nonequispaced/sort.hpp"
#include "nonequispaced/tile_order.hpp"
#include "support.hpp"

#include <gorx/nonequispaced.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// The most-significant-digit sort agrees with std::stable_sort on keys below 2^(r+1). Seven in
// ten keys share one of a few fixed prefixes (their top prefix_bits bits), so that some buckets
// hold more than 256 pairs (sorted by the next digit) and the others few (insertion sort), with
// many repeated keys to show stability. r = 17: two passes, bits 9 ... 17 then 0 ... 8; r = 26
// with 18-bit prefixes: a crowded bucket inside a crowded bucket, three passes; r = 8: one pass;
// r = 12 and r = 3 end on a digit of fewer than 9 bits.
TEST(RadixSort, MostSignificantDigitFirstLikeStableSort) {
    struct sort_case {
        std::int64_t r;
        std::int64_t prefix_bits;
        std::vector<std::int64_t> prefixes;
    };
    const sort_case cases[] = {{17, 9, {5, 100, 300}},
                               {26, 18, {0, (511 << 9) | 3}},
                               {8, 0, {}},
                               {12, 9, {3, 7}},
                               {3, 0, {}}};
    constexpr std::int64_t M = 5000;
    std::mt19937_64 gen(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        const std::int64_t bits = c.r + 1, rest = bits - c.prefix_bits;
        std::uniform_int_distribution<std::int64_t> any(0, (std::int64_t{1} << bits) - 1),
            tail(0, (std::int64_t{1} << rest) - 1), pick(0, 9);
        std::vector<gorx_node_key> a(M), scratch(M);
        for (std::int64_t j = 0; j < M; ++j) {
            std::int64_t key = any(gen);
            if (!c.prefixes.empty() && pick(gen) < 7)
                key =
                    (c.prefixes[static_cast<std::size_t>(pick(gen)) % c.prefixes.size()] << rest) |
                    tail(gen);
            a[j] = {key, j};
        }
        if (c.r >= 9) {
            std::vector<std::int64_t> bucket(512, 0);
            for (const auto& pair : a) ++bucket[static_cast<std::size_t>(pair.key >> (c.r - 8))];
            EXPECT_GT(*std::max_element(bucket.begin(), bucket.end()), 256);
            EXPECT_TRUE(std::any_of(bucket.begin(), bucket.end(),
                                    [](std::int64_t n) { return n > 1 && n <= 256; }));
        }
        auto expected = a;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& l, const auto& r) { return l.key < r.key; });
        gorx_sort_node_indices_radix_msdf(M, a.data(), scratch.data(), c.r);
        EXPECT_TRUE(same(a, expected));
    }
    // Nothing to do for r < 0 or fewer than two pairs.
    std::vector<gorx_node_key> two = {{3, 0}, {1, 1}}, scratch(2);
    gorx_sort_node_indices_radix_msdf(2, two.data(), scratch.data(), -1);
    EXPECT_EQ(two[0].key, 3);
    gorx_sort_node_indices_radix_msdf(1, two.data(), scratch.data(), 8);
    EXPECT_EQ(two[0].key, 3);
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

// The tile order against its definition, a stable sort by tile: on a grid of 4 tiles (placed in
// one pass) and on one of 2048 (placed by rows of tiles first), each with a dense tile that spans
// several cells and the tiles at the end of both axes, whose windows wrap.
TEST(TileOrder, StableByTile) {
    namespace ne = gorx::nonequispaced;
    for (const auto& grid : {std::array<int, 2>{32, 32}, std::array<int, 2>{1024, 512}}) {
        scoped_plan plan;
        const int N[] = {16, 16}, M = 5000;
        gorx_init_guru(plan.get(), 2, N, M, grid.data(), 6,
                       OWN_X | OWN_F_HAT | OWN_F | PRE_TENSOR_PSI, FFTW_ESTIMATE);
        nfft_test::fill_random(plan.get(), 3);
        std::mt19937_64 gen(4);
        std::uniform_real_distribution<double> cell(0.0, 5.0);
        const double n0 = grid[0], n1 = grid[1];
        for (std::int64_t j = 0; j < 1500; ++j) { // a dense tile: 25 cells of one tile
            plan->x[2 * j] = (cell(gen) + 6.0 - 0.5 * n0) / n0;
            plan->x[2 * j + 1] = (cell(gen) + 9.0 - 0.5 * n1) / n1;
        }
        gorx_precompute_one_psi(plan.get());

        const std::int64_t columns = grid[1] / ne::tile_columns, tiles = ne::tile_count(plan.get());
        ASSERT_EQ(tiles, grid[0] / ne::tile_rows * columns);
        auto tile_of = [&](const gorx_tile_visit& v) {
            return v.row / ne::tile_rows * columns + v.column / ne::tile_columns;
        };
        std::vector<gorx_tile_visit> expected(M);
        for (std::int32_t j = 0; j < M; ++j) {
            const auto row = ne::window_run(plan->x[2 * j], grid[0], 6).start;
            const auto column = ne::window_run(plan->x[2 * j + 1], grid[1], 6).start;
            expected[j] = {j, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column)};
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const auto& l, const auto& r) { return tile_of(l) < tile_of(r); });
        std::int64_t begin = 0, densest = 0;
        for (std::int64_t k = 0; k < tiles; ++k) {
            const std::int64_t end = plan->tile_counts[k];
            ASSERT_GE(end, begin);
            densest = std::max(densest, end - begin);
            begin = end;
        }
        EXPECT_EQ(begin, M);
        EXPECT_GE(densest, 1500);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), plan->tile_visits,
                               [](const auto& l, const auto& r) {
                                   return l.index == r.index && l.row == r.row &&
                                          l.column == r.column;
                               }))
            << grid[0];
    }
}

} // namespace
