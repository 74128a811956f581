// The lock around FFTW's planner (see fftw_planner_lock in <gorx/threads.hpp>).
#include <gorx/threads.hpp>

#include <mutex>

namespace gorx {
namespace {

// Recursive: a plan's setup makes several FFTW plans under one lock, and its steps (the 2-d
// plan, its row and column passes) take the lock again. Never destroyed: plans of static objects
// may be released at exit after this file's statics would be.
std::recursive_mutex& planner_mutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

} // namespace

fftw_planner_lock::fftw_planner_lock() {
    planner_mutex().lock();
}

fftw_planner_lock::~fftw_planner_lock() {
    planner_mutex().unlock();
}

} // namespace gorx
