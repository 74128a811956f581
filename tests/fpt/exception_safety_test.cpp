// An allocation that throws while a transform set is made (fpt_init, fpt_precompute,
// fpt_reserve_slots) reaches the caller as std::bad_alloc, and every block made before it is
// released with the half-made set: allocator hooks count the blocks alive.
#include "tests/fpt/fixture.hpp"

#include <gorx/fpt.hpp>
#include <gorx/util.hpp>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

namespace {

std::int64_t calls = 0;   ///< allocations asked for
std::int64_t fail_at = 0; ///< the call that throws (0: none)
std::int64_t alive = 0;   ///< blocks handed out and not released

void* counting_malloc(std::size_t bytes) {
    if (++calls == fail_at) throw std::bad_alloc();
    ++alive;
    return fftw_malloc(std::max<std::size_t>(bytes, 1));
}

void counting_free(void* p) {
    --alive;
    fftw_free(p);
}

struct counting_hooks {
    counting_hooks() {
        gorx_malloc_hook = counting_malloc;
        gorx_free_hook = counting_free;
    }
    ~counting_hooks() {
        gorx_malloc_hook = nullptr;
        gorx_free_hook = nullptr;
    }
};

/// Sets of t = 4 with every order precomputed, ordinary blocks (threshold 1000) and stabilised
/// ones (threshold 0), on 3 slots each.
void make_and_release() {
    for (const double threshold : {1000.0, 0.0}) {
        const gorx_test::legendre_set set(4, FPT_SYMMETRIC_BLOCKS, threshold);
        fpt_reserve_slots(set.get(), 3);
    }
}

TEST(FptSetExceptions, AThrowingAllocationLeavesNoBlockBehind) {
    const counting_hooks hooks;
    calls = fail_at = alive = 0;
    make_and_release();
    const std::int64_t total = calls;
    ASSERT_EQ(alive, 0);
    ASSERT_GT(total, 50);
    for (std::int64_t k = 1; k <= total; ++k) {
        calls = alive = 0;
        fail_at = k;
        EXPECT_THROW(make_and_release(), std::bad_alloc) << "allocation " << k << " of " << total;
        EXPECT_EQ(alive, 0) << "allocation " << k << " of " << total;
    }
}

} // namespace
