// The memory budget of a test case: its need from N, M, E and the path, against the limits and
// the available memory of the process.
#include "driver/memory_budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace gorx::driver {

namespace {

constexpr double complex_bytes = 16.0;
constexpr double double_bytes = 8.0;
constexpr double infinite = std::numeric_limits<double>::infinity();

// Stdio buffers, FFTW's plans and its planner's scratch, heap overhead: what the sum leaves
// out. 3 MiB is about what the smallest fast cases take beyond the sum (the example of bandwidth
// 32 runs from about 12.3 MB of address space on, of which 9.8 MB are the process at start and
// the sum), so that FFTW's planner, which cannot survive a failed allocation, finds its memory.
constexpr double allowance = 3.0 * 1024 * 1024;

// Per worker thread of the team: its stack (8 MiB, glibc's default under the usual stack limit)
// and the 64 MiB of address space that glibc reserves for the malloc arena of a thread that
// allocates (the arenas' pages are touched only as used, but an address-space limit counts the
// reservation); making an arena maps twice its size for a moment, to cut an aligned one out of
// it, and workers starting together do that at the same time. The program allows one arena per
// thread (M_ARENA_MAX).
constexpr double per_thread_bytes = (8.0 + 2 * 64.0) * 1024 * 1024;

// Measured need against the sum below: a few per cent of the sum are heap and page overhead.
constexpr double margin = 1.03;
constexpr double per_node_extra = 80.0;

// The polynomial transforms of the n_max+1 orders at a threshold t. The cascades without
// stabilisation take about 4 n^2 log2 n + 142 n^2 bytes (n = n_max; 180 MiB at 1024). Each
// stabilised block holds its polynomials down to degree 0 at twice as many Chebyshev nodes, so
// the stabilised part grows like n^3, times a factor that falls as the threshold lets the
// polynomials grow further before a block is stabilised: measured c n^3 bytes with c from 1.70
// (|t| <= 1, every block that can be) over 0.205 (t = 1000) to 0.037 (t = 1e10) at n = 1024,
// rising by about 7% to n = 2048. c is interpolated linearly in log10 |t| between the measured
// points (above the convex curve), raised by 10% (20% beyond n = 2048).
double polynomial_transform_bytes(double n, double threshold) {
    struct point {
        double log_threshold, c;
    };
    static constexpr point measured[] = {{0, 1.70},  {1, 0.715}, {2, 0.332},  {3, 0.205},
                                         {4, 0.144}, {6, 0.084}, {10, 0.037}, {30, 0.0}};
    const double at = std::log10(std::fabs(threshold)); // -inf for 0, nan for nan
    double c = 0.0;
    if (!(at > measured[0].log_threshold)) {
        c = measured[0].c; // also for nan: the largest
    } else {
        for (std::size_t i = 1; i < std::size(measured); ++i) {
            if (at > measured[i].log_threshold) continue;
            const point& a = measured[i - 1];
            const point& b = measured[i];
            c = a.c + (b.c - a.c) * (at - a.log_threshold) / (b.log_threshold - a.log_threshold);
            break;
        }
    }
    c *= n > 2048 ? 1.2 : 1.1;
    return 4.0 * n * n * std::log2(std::max(n, 2.0)) + 142.0 * n * n + c * n * n * n;
}

// The smallest power of two >= N (at least 1): the precomputed bandwidth.
double precomputed_bandwidth(std::int64_t N) {
    double n = 1.0;
    while (n < static_cast<double>(N)) n *= 2.0;
    return n;
}

// "Key: value kB" of /proc/meminfo in bytes, or a negative value when it is not there.
double meminfo_bytes(const char* key) {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) return -1.0;
    char line[256];
    double value = -1.0;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            value = std::strtod(line + length + 1, nullptr) * 1024.0;
            break;
        }
    }
    std::fclose(file);
    return value;
}

// The process's virtual size and data size (/proc/self/statm, in pages), or 0 when unknown.
void process_size(double& virtual_bytes, double& data_bytes) {
    virtual_bytes = data_bytes = 0.0;
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    if (std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib,
                    &data) == 6) {
        const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
        virtual_bytes = static_cast<double>(size) * page;
        data_bytes = static_cast<double>(data) * page;
    }
    std::fclose(file);
}

double room_below_limit(int resource, double used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return infinite;
    return std::max(0.0, static_cast<double>(limit.rlim_cur) - used);
}

} // namespace

double case_memory_bytes(const case_shape& c) {
    const double N = static_cast<double>(std::max<std::int64_t>(c.N, 0));
    const double M = static_cast<double>(std::max<std::int64_t>(c.M, 0));
    const double E = static_cast<double>(std::max<std::int64_t>(c.E, 0));
    const double n_max = precomputed_bandwidth(c.N);
    const bool weighted = M >= (N + 1) * (N + 1);
    // Coefficient arrays of (2N+2)^2 entries, as every plan and the solver lay them out.
    const double coefficients = (2 * N + 2) * (2 * N + 2);

    // The recurrence tables alpha, beta, gamma: (n_max+1) rows of n_max+2 doubles each.
    double bytes = 3.0 * (n_max + 1) * (n_max + 2) * double_bytes;
    // Two plans: coefficients, values and nodes.
    bytes += 2.0 * coefficients * complex_bytes + (M + E) * (complex_bytes + 2 * double_bytes);
    // The solver: samples and residual (and image and weights when weighted) per sample;
    // estimate, direction, a layout copy (and gradient when weighted) and damping per
    // coefficient.
    bytes += M * (2.0 + weighted) * complex_bytes + (weighted ? M * double_bytes : 0.0);
    bytes += coefficients * ((3.0 + weighted) * complex_bytes + double_bytes);
    // Per sample node what the sum above leaves out (the plans' node order and copies of the
    // nodes, the weights' sorting and lists beyond the triangulation's).
    bytes += M * per_node_extra;
    if (weighted) {
        // The triangulation's lists: 3 x (6M) ints, 3 x (M+1) ints, 6M+1 ints and doubles for
        // the unit vectors and the region corners, about 132 bytes per node.
        bytes += M * 132.0;
    }
    if (c.fast) {
        // Per plan the two FFT buffers of (4N)^2 values and the window values of each node,
        // (2m+2) per dimension.
        const double grid = 16.0 * N * N;
        const double window = 2.0 * (2.0 * static_cast<double>(c.cutoff) + 2.0);
        bytes += 2.0 * (2.0 * grid * complex_bytes) + (M + E) * window * double_bytes;
        bytes += polynomial_transform_bytes(n_max, c.threshold);
    }
    const double workers = static_cast<double>(std::max(c.threads, 1) - 1);
    return margin * bytes + allowance + workers * per_thread_bytes;
}

double available_memory_bytes() {
    double virtual_bytes = 0.0, data_bytes = 0.0;
    process_size(virtual_bytes, data_bytes);
    double room = std::min(room_below_limit(RLIMIT_AS, virtual_bytes),
                           room_below_limit(RLIMIT_DATA, data_bytes));
    const double available = meminfo_bytes("MemAvailable");
    if (available >= 0.0) {
        room = std::min(room, available + std::max(0.0, meminfo_bytes("SwapFree")));
    } else {
        const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0)
            room = std::min(room, static_cast<double>(pages) * static_cast<double>(page));
    }
    return room;
}

void require_memory(const case_shape& shape) {
    if (case_memory_bytes(shape) > available_memory_bytes()) throw std::bad_alloc();
}

} // namespace gorx::driver
