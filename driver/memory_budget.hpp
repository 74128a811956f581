// The memory a test case needs, checked against what the process can have before anything
// large is allocated: a case that cannot fit ends at once (exit status 1) instead of growing
// until the kernel kills the process or FFTW's planner aborts on a failed allocation.
#pragma once

#include <cstdint>

namespace gorx::driver {

/// What decides a test case's memory: the path, the window cut-off, the bandwidth N, the node
/// counts M and E (0 while not known yet) and the polynomial transforms' threshold.
struct case_shape {
    bool fast = false; ///< the fast path runs (vexil != 0 and N > 4)
    std::int64_t cutoff = 0;
    std::int64_t N = 0;
    std::int64_t M = 0;
    std::int64_t E = 0;
    double threshold = 1000.0;
    int threads = 1; ///< threads the case runs on (every hardware thread already counted)
};

/// Bytes of address space the case takes beyond what the process holds when it is checked: the
/// recurrence tables, the two plans with their grids and window data, the polynomial transforms
/// (with the stabilised blocks that the threshold asks for), the solver's vectors, the weight
/// block's lists, a small allowance for the libraries' own work (FFTW's planner among them) and,
/// per worker thread, its stack and the address space its malloc arena reserves.
/// Measured peaks (bench/memory_peaks.sh) lie a few per cent below it from bandwidth 256 to 2048
/// and up to 10^7 nodes; saturates instead of overflowing.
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
