// Threads of the library: a process-wide team of worker threads that runs loops of independent
// items, and the hook that lets FFTW's threaded plans run on the same team.
//
// A loop of `count` items on `threads` threads hands the items out one at a time; every item is
// run by exactly one thread, whose slot (0 for the calling thread, 1 ... threads-1 for the
// workers) it receives, for per-thread scratch. Which thread runs which item changes from run to
// run, so a loop gives the same result every time only when an item's result does not depend on
// the thread that runs it: every parallel loop of the library is written that way, and its
// results are bit-identical from run to run. The workers run with the floating-point control word
// (flush-to-zero, denormals-are-zero) of the calling thread.
//
// An exception thrown by an item ends the loop: no item starts after it, the items already
// running finish, and the first exception thrown is rethrown in the calling thread.
//
// Fork: a child process made by fork() (after loops of the parent or during one) gets a team of
// its own at its first loop; it never waits for the parent's workers, which it does not have.
//
// Thread safety: one loop runs at a time. A loop started while another runs (from another
// thread, or from inside an item) runs on its calling thread alone, slot 0, with the same
// result. Threaded precomputations allocate from several threads at once: allocator hooks
// (gorx_malloc_hook, gorx_free_hook) must then be thread-safe.
#pragma once

#include <cstdint>
#include <type_traits>

namespace gorx {

/// The number of hardware threads of the machine (at least 1).
int hardware_threads();

namespace threads_detail {
using item_function = void (*)(void* context, std::int64_t item, int slot);
void run(int threads, std::int64_t count, item_function function, void* context);
} // namespace threads_detail

/// Calls body(item, slot) for item = 0 ... count-1 on at most `threads` threads (the caller
/// among them), slot < threads; returns when every item is done, or rethrows the first exception
/// of an item once the running items are done. threads <= 1 runs the items in increasing order on
/// the calling thread.
template <class Body> void parallel_for(int threads, std::int64_t count, Body&& body) {
    if (threads <= 1 || count <= 1) {
        for (std::int64_t i = 0; i < count; ++i) body(i, 0);
        return;
    }
    threads_detail::run(
        threads, count,
        [](void* context, std::int64_t item, int slot) {
            (*static_cast<std::remove_reference_t<Body>*>(context))(item, slot);
        },
        &body);
}

/// Lets FFTW plan threaded transforms whose threads are the team's (fftw_init_threads and
/// FFTW's loop callback, once per process). Call before planning with fftw_plan_with_nthreads.
void prepare_fftw_threads();

/// FFTW's planner is process-wide state that FFTW does not synchronise: making and destroying
/// plans, and the thread count of the plans it makes (fftw_plan_with_nthreads), must not overlap
/// on different threads; executing distinct plans may. While one of these lives, this thread
/// holds the library's planner lock (recursive): every FFTW plan of the library is made and
/// destroyed under it, so that transforms may be set up and released on several threads at once.
/// An application that plans FFTW transforms of its own on other threads holds it there too.
class fftw_planner_lock {
  public:
    fftw_planner_lock();
    ~fftw_planner_lock();
    fftw_planner_lock(const fftw_planner_lock&) = delete;
    fftw_planner_lock& operator=(const fftw_planner_lock&) = delete;
};

} // namespace gorx
