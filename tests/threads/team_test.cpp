// The team of worker threads: every item once, slots in range, nested loops inline, the caller's
// floating-point control word in the workers, exceptions carried to the caller, fork.
#include <gorx/threads.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

// Exercises gorx::parallel_for by tallying what the loop bodies observe and checking the tallies
// once the loop has returned. The tallies are atomic because items may run at the same time on
// different threads. Counts of 0, 1 and 5 also cover an empty loop and loops with fewer items than
// threads.
TEST(TeamThreads, EveryItemOnceOnSlotsBelowTheCount) {
    for (const int threads : {1, 2, 7, 32}) {
        for (const std::int64_t count : {0, 1, 5, 1000}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::atomic<int> bad_slot{0};
            gorx::parallel_for(threads, count, [&](std::int64_t i, int slot) {
                runs[static_cast<std::size_t>(i)].fetch_add(1);
                if (slot < 0 || slot >= threads) bad_slot.fetch_add(1);
            });
            for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads << " " << count;
            EXPECT_EQ(bad_slot.load(), 0);
        }
    }
}

TEST(TeamThreads, LoopInsideAnItemRunsOnItsThread) {
    std::vector<std::atomic<int>> runs(64);
    std::atomic<int> inner_slots_not_zero{0};
    gorx::parallel_for(4, 8, [&](std::int64_t i, int) {
        gorx::parallel_for(4, 8, [&](std::int64_t j, int slot) {
            // An inner loop run inline sees slot 0 only, whichever slot its outer item holds.
            if (slot != 0) inner_slots_not_zero.fetch_add(1);
            // Each pair has its own counter, for example i = 2, j = 3 uses 19, so a lost or
            // repeated inner item shows.
            runs[static_cast<std::size_t>(8 * i + j)].fetch_add(1);
        });
    });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(inner_slots_not_zero.load(), 0);
}

#if defined(__x86_64__)
TEST(TeamThreads, WorkersTakeTheCallersFlushToZeroMode) {
    const unsigned saved = _mm_getcsr();
    constexpr unsigned ftz_daz = 0x8040;
    _mm_setcsr(saved | ftz_daz);
    std::atomic<int> without{0};
    gorx::parallel_for(6, 600, [&](std::int64_t, int) {
        if ((_mm_getcsr() & ftz_daz) != ftz_daz) without.fetch_add(1);
    });
    // Restored before the second loop, which checks that workers drop the mode again; this expects
    // neither bit in the saved word.
    _mm_setcsr(saved);
    std::atomic<int> with{0};
    gorx::parallel_for(6, 600, [&](std::int64_t, int) {
        // Either bit left over counts here, whereas the first loop required both.
        if (_mm_getcsr() & ftz_daz) with.fetch_add(1);
    });
    EXPECT_EQ(without.load(), 0);
    EXPECT_EQ(with.load(), 0);
}
#endif

namespace {

/// Runs a loop of 2 items on 2 threads in which the item of a worker (slot 1) throws `error`:
/// the caller's item waits until a worker has taken the other one, so the exception comes
/// from a worker whatever the threads' speed. Only a worker can take it.
template <class Error> void throw_on_a_worker(const Error& error) {
    std::atomic<bool> worker_started{false};
    gorx::parallel_for(2, 2, [&](std::int64_t, int slot) {
        if (slot != 0) {
            worker_started = true;
            throw error;
        }
        while (!worker_started) std::this_thread::yield();
    });
}

} // namespace

TEST(TeamThreads, TheFirstExceptionOfALoopReachesTheCaller) {
    EXPECT_THROW(throw_on_a_worker(std::bad_alloc()), std::bad_alloc);
    try {
        throw_on_a_worker(std::runtime_error("item failed"));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item failed");
    }
    // On any slot, from a loop nested in an item (that one runs inline), and on one thread.
    for (const int threads : {1, 4}) {
        EXPECT_THROW(gorx::parallel_for(threads, 1000,
                                        [&](std::int64_t i, int) {
                                            gorx::parallel_for(threads, 3,
                                                               [&](std::int64_t j, int) {
                                                                   if (i == 500 && j == 2)
                                                                       throw std::range_error("");
                                                               });
                                        }),
                     std::range_error)
            << threads;
    }
    // The team serves the next loop as before.
    std::vector<std::atomic<int>> runs(100);
    gorx::parallel_for(4, 100, [&](std::int64_t i, int) { runs[i].fetch_add(1); });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}
