// The memory a test case needs, checked against what the process can have before anything
// large is allocated: a case that cannot fit ends at once (exit status 1) instead of growing
// until the kernel kills the process or FFTW's planner aborts on a failed allocation.
#pragma once

#include <cstdint>

namespace gorx::driver {

/// What decides a test case's memory: the path, the window cut-off, the bandwidth N and the
/// node counts M and E (0 while not known yet).
struct case_shape {
    bool fast = false; ///< the fast path runs (vexil != 0 and N > 4)
    std::int64_t cutoff = 0;
    std::int64_t N = 0;
    std::int64_t M = 0;
    std::int64_t E = 0;
};

/// Bytes the case surely allocates: the recurrence tables, the two plans with their grids and
/// window data, the polynomial transforms, the solver's vectors and the weight block's lists,
/// and a small allowance for the libraries' own work (FFTW's planner among them). The sum is a
/// lower estimate and the allowance small, so that a case that fits is refused at most when it
/// would leave less than about 1 MiB; saturates instead of overflowing.
double case_memory_bytes(const case_shape& shape);

/// Bytes the process can still take: the least of the room below its address-space and data
/// limits (RLIMIT_AS, RLIMIT_DATA, less what it uses) and the memory the system has available
/// (MemAvailable and free swap from /proc/meminfo, else the free physical pages). Infinite when
/// nothing is known.
double available_memory_bytes();

/// Throws std::bad_alloc, which the program turns into its silent exit status 1, when the case
/// needs more than the process can have.
void require_memory(const case_shape& shape);

} // namespace gorx::driver
