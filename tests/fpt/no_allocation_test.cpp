// No allocation inside the transforms: the set's cosine transforms at every length, the fast and
// direct polynomial transforms in coefficient mode, counted through the C allocator, so that
// FFTW's own buffers show as well. Node-value calls plan their length once per set.
#include "fpt/set.hpp"
#include "tests/fpt/allocation_count.hpp"
#include "tests/fpt/fixture.hpp"

#include <gorx/util.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace fpt_test;

// The counter must see an allocation made inside FFTW's library (gorx_malloc is fftw_malloc).
class NoAllocation : public ::testing::Test {
  protected:
    void SetUp() override {
        if (allocation_counter() == nullptr) GTEST_SKIP() << "no allocation counter in this build";
        RecordProperty("allocation_counter", allocation_counter());
        const std::int64_t seen = allocations_during([] { gorx_free(gorx_malloc(64)); });
        ASSERT_GE(seen, 1) << allocation_counter() << " misses fftw_malloc";
    }
};

TEST_F(NoAllocation, CosineTransformsAtEveryLengthAndKind) {
    constexpr int t = 10;
    const set_ptr set(fpt_init(1, t, FPT_DIRECT_ONLY));
    ASSERT_NE(set, nullptr);
    gorx_complex* data = gorx_alloc<gorx_complex>(2 << t);
    std::fill(data, data + (2 << t), gorx_complex{0.5, -0.25});
    for (int j = 0; j < t; ++j) {
        SCOPED_TRACE("L " + std::to_string(4 << j));
        EXPECT_EQ(allocations_during([&] { gorx::fpt::synthesis(*set, j, data); }), 0);
        EXPECT_EQ(allocations_during([&] { gorx::fpt::analysis(*set, j, data); }), 0);
    }
    gorx_free(data);
}

// Spherical sets (every order, first degree m) with and without stabilised blocks; every length
// 4 ... N of the cascade and 2N of the direct forms is used.
TEST_F(NoAllocation, PolynomialTransformsInCoefficientMode) {
    constexpr int t = 8, N = 1 << t;
    const int last_degrees[] = {2, 3, 4, 5, 8, 9, 100, N - 1, N};
    for (const double threshold : {1000.0, 0.0}) {
        SCOPED_TRACE("threshold " + std::to_string(threshold));
        const legendre_set set(t, FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS, threshold);
        const std::vector<gorx_complex> input = random_vector(N + 1, 5);
        std::vector<gorx_complex> row(N + 1); // one coefficient row, as the spherical module's
        gorx_complex* r = row.data();
        for (int k_end : last_degrees) {
            std::int64_t fast = 0, direct = 0;
            for (int m = 0; m <= k_end; ++m) {
                std::copy(input.begin(), input.end(), r);
                fast += allocations_during([&] {
                    fpt_trafo(set.get(), m, r + m, r, k_end, 0);
                    fpt_transposed(set.get(), m, r + m, r, k_end, 0);
                });
                std::copy(input.begin(), input.end(), r);
                direct += allocations_during([&] {
                    fpt_trafo_direct(set.get(), m, r + m, r, k_end, 0);
                    fpt_transposed_direct(set.get(), m, r + m, r, k_end, 0);
                });
            }
            EXPECT_EQ(fast, 0) << "k_end " << k_end;
            EXPECT_EQ(direct, 0) << "k_end " << k_end;
        }
    }
}

// The node-value mode plans its length once per set: later calls of that length make no plan
// (FFTW's cosine transforms of lengths other than 8 still take one work buffer per execution,
// one per call here), and every call, on this set or another, gives the same values to the last
// bit.
TEST_F(NoAllocation, NodeValueCallsPlanOncePerLength) {
    constexpr int t = 6, N = 1 << t;
    const legendre_set first(t, FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS, 1000.0);
    const legendre_set second(t, FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS, 1000.0);
    const std::vector<gorx_complex> input = random_vector(N + 1, 9);
    for (int k_end : {4, 7, 30, N - 1, N}) {
        for (int m : {0, 3}) {
            SCOPED_TRACE("k_end " + std::to_string(k_end) + ", m " + std::to_string(m));
            std::vector<gorx_complex> once(k_end + 1), again(k_end + 1), other(k_end + 1);
            std::vector<gorx_complex> back(k_end + 1), back_again(k_end + 1);
            const std::int64_t planning = allocations_during([&] {
                fpt_trafo(first.get(), m, input.data(), once.data(), k_end, FPT_NODE_VALUES);
                fpt_transposed(first.get(), m, back.data(), input.data(), k_end, FPT_NODE_VALUES);
            });
            const std::int64_t later = allocations_during([&] {
                fpt_trafo(first.get(), m, input.data(), again.data(), k_end, FPT_NODE_VALUES);
                fpt_transposed(first.get(), m, back_again.data(), input.data(), k_end,
                               FPT_NODE_VALUES);
            });
            // The first call of a length plans it, the other order's first call does not.
            if (m == 0)
                EXPECT_GT(planning, later);
            else
                EXPECT_EQ(planning, later);
            EXPECT_LE(later, 2);
            fpt_trafo(second.get(), m, input.data(), other.data(), k_end, FPT_NODE_VALUES);
            EXPECT_EQ(once, again);
            EXPECT_EQ(once, other);
            EXPECT_EQ(back, back_again);
        }
    }
}

} // namespace
