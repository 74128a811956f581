// The lock around FFTW's planner (see fftw_planner_lock in <gorx/threads.hpp>).
#include <gorx/threads.hpp>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace gorx {
namespace {

// Recursive: a plan's setup makes several FFTW plans under one lock, and its steps (the 2-d
// plan, its row and column passes) take the lock again. Never destroyed: plans of static objects
// may be released at exit after this file's statics would be.
std::recursive_mutex* planner = nullptr;
/// How often this thread holds the lock.
thread_local int depth = 0;
/// A fork() waits for the lock: threads that do not hold it yet stay out until it has it.
std::atomic<bool> fork_waiting{false};

// fork() waits until no thread plans, so that the child gets FFTW's planner in a consistent
// state (a thread that plans in a loop would otherwise keep the lock from it); the child, whose
// only thread is the one that forked, starts with a lock of its own (the parent's is held, by a
// thread the child does not have).
void lock_for_fork() {
    fork_waiting = true;
    planner->lock();
}
void unlock_after_fork() {
    planner->unlock();
    fork_waiting = false;
}
void renew_in_child() {
    planner = new std::recursive_mutex;
    fork_waiting = false;
}

std::recursive_mutex& planner_mutex() {
    static std::once_flag once;
    std::call_once(once, [] {
        planner = new std::recursive_mutex;
        pthread_atfork(lock_for_fork, unlock_after_fork, renew_in_child);
    });
    return *planner;
}

} // namespace

fftw_planner_lock::fftw_planner_lock() {
    std::recursive_mutex& mutex = planner_mutex();
    if (depth == 0)
        while (fork_waiting) std::this_thread::yield();
    mutex.lock();
    ++depth;
}

fftw_planner_lock::~fftw_planner_lock() {
    --depth;
    planner->unlock();
}

} // namespace gorx
