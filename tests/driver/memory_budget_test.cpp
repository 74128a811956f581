#include "driver/memory_budget.hpp"
#include "driver/test_case.hpp"
#include "run_program.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <new>
#include <string>

namespace {

using gorx::driver::available_memory_bytes;
using gorx::driver::case_memory_bytes;
using gorx::driver::case_shape;
using gorx::driver::testing::run_reconstruct;

// The process's virtual size in bytes, from /proc/self/statm (0 where it cannot be read).
double virtual_size_bytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0;
    statm >> pages;
    return pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true; // the sanitizer's shadow memory fills the address space
#else
constexpr bool sanitized = false;
#endif

// The direct path at N = 3 (tables of bandwidth 4), 10 samples (interpolation), 2 evaluation
// nodes: tables 3 x 5 x 6 doubles; two plans of 64 coefficients with their values and nodes;
// the CGNE solver's two vectors per sample and three complex and one real per coefficient; 80
// bytes of lists per sample; all of it with 3% of overhead. Less the same for N = 0 without
// nodes (tables of bandwidth 1, 4 coefficients).
TEST(MemoryBudget, NeedOfASmallCaseInClosedForm) {
    const double tables = 3 * 5 * 6 * 8.0;
    const double plans = 2 * 64 * 16.0 + 12 * (16 + 16.0);
    const double solver = 10 * 2 * 16.0 + 64 * (3 * 16 + 8.0) + 10 * 80.0;
    const double empty = 3 * 2 * 3 * 8.0 + 2 * 4 * 16.0 + 4 * (3 * 16 + 8.0);
    EXPECT_NEAR(case_memory_bytes({false, 3, 3, 10, 2}) - case_memory_bytes({false, 3, 0, 0, 0}),
                1.03 * (tables + plans + solver - empty), 1e-6);
}

// The polynomial transforms' share grows as the threshold falls (more blocks stabilised) and
// saturates at |t| <= 1; nan is refused before, but would count as the largest.
TEST(MemoryBudget, NeedFallsWithTheThreshold) {
    double previous = 0.0;
    for (const double t : {1e30, 1e10, 1e5, 1000.0, 10.0, 1.0}) {
        const double need = case_memory_bytes({true, 6, 1024, 100, 100, t});
        EXPECT_GT(need, previous) << t;
        previous = need;
    }
    for (const double t : {0.5, 0.0, -1.0, std::nan("")})
        EXPECT_EQ(case_memory_bytes({true, 6, 1024, 100, 100, t}), previous) << t;
    EXPECT_EQ(case_memory_bytes({true, 6, 1024, 100, 100, -1000.0}),
              case_memory_bytes({true, 6, 1024, 100, 100, 1000.0}));
}

TEST(MemoryBudget, NeedGrowsWithEveryDimensionAndSaturates) {
    const case_shape base{true, 6, 64, 1000, 100};
    const double need = case_memory_bytes(base);
    EXPECT_GT(case_memory_bytes({true, 6, 128, 1000, 100}), need);
    EXPECT_GT(case_memory_bytes({true, 6, 64, 100000, 100}), need);
    EXPECT_GT(case_memory_bytes({true, 6, 64, 1000, 100000}), need);
    EXPECT_GT(case_memory_bytes({true, 12, 64, 1000, 100}), need);
    EXPECT_GT(need, case_memory_bytes({false, 6, 64, 1000, 100})); // the grids and transforms
    // The largest values read stay finite and far beyond any machine.
    const double most =
        case_memory_bytes({true, gorx::driver::max_cutoff, gorx::driver::max_bandwidth,
                           gorx::driver::max_node_count, gorx::driver::max_node_count});
    EXPECT_TRUE(std::isfinite(most));
    EXPECT_GT(most, 1e20);
}

TEST(MemoryBudget, AvailableMemoryFollowsTheAddressSpaceLimit) {
    if (sanitized) GTEST_SKIP() << "no address-space limit under the sanitizer";
    const double free_before = available_memory_bytes();
    EXPECT_GT(free_before, 0.0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    // A limit 256 MiB above what the process takes now leaves at most that much room, however
    // much memory the machine has free (a little more only if the process shrank meanwhile).
    const double virtual_bytes = virtual_size_bytes();
    ASSERT_GT(virtual_bytes, 0.0);
    constexpr double room = 256.0 * (1 << 20), margin = 64.0 * (1 << 20);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(virtual_bytes + room);
    if (saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved.rlim_max)
        GTEST_SKIP() << "hard limit";
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    const double below_limit = available_memory_bytes();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_LE(below_limit, room + margin);
    EXPECT_THROW(gorx::driver::require_memory({false, 3, 189812531}), std::bad_alloc);
    EXPECT_NO_THROW(gorx::driver::require_memory({true, 6, 32, 3000, 8}));
}

// Tables of 3 x 25.8 GB and coefficient arrays of 25.6 GB each do not fit below an address-space
// limit of 2 GiB: the program ends after the echo of the bandwidth, at once and silently, with
// status 1, instead of growing until it is killed.
TEST(MemoryBudget, ProgramRefusesACaseBeyondItsMemory) {
    if (sanitized) GTEST_SKIP() << "no address-space limit under the sanitizer";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(2) << 30;
    if (saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved.rlim_max)
        GTEST_SKIP() << "hard limit";
    for (const char* path : {"vexil=0\n", "vexil=1\ngorx=1\ncutoff=6\nfpt=0\n"}) {
        ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
        const auto run = run_reconstruct(std::string("testcases=1\n") + path +
                                         "bandwidth=20000\nnodes=1\n1 1 1 0\nnodes_eval=0\n");
        ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_EQ(run.out, "");
        // The whole case is read (its last echo is the evaluation count), then refused before
        // any table is made.
        EXPECT_EQ(run.err_lines().back(), "0") << path;
    }
}

} // namespace

#if defined(GORX_MEMORY_PEAK_PATH)
namespace {

// Fast-path test cases (cut-off 6, fpt=1, threshold 1000) run with the peak-reporting preload:
// the address space taken beyond the budget's check lies at or below the estimate, and not far
// below it. The grids and polynomial transforms dominate at bandwidth 256 (interpolation of 100
// nodes), the per-node lists at 2 10^5 weighted nodes of bandwidth 32; on four threads the
// workers' stacks and malloc arenas come on top (at most).
TEST(MemoryBudget, EstimateBoundsTheMeasuredPeakClosely) {
    if (sanitized) GTEST_SKIP() << "the sanitizer's shadow memory fills the address space";
    const std::string peak_file =
        ::testing::TempDir() + "gorx_memory_peak_" + std::to_string(::getpid()) + ".txt";
    struct size {
        int N, M, threads;
    };
    for (const auto& [N, M, threads] :
         {size{256, 100, 1}, size{32, 200000, 1}, size{256, 100, 4}}) {
        std::string script = "testcases=1\nvexil=1\ngorx=1\ncutoff=6\nfpt=1\nthreshold=1000\n"
                             "bandwidth=" +
                             std::to_string(N) + "\nnodes=" + std::to_string(M) + "\n";
        char line[96];
        for (int j = 0; j < M; ++j) {
            std::snprintf(line, sizeof line, "%.9g %.9g %.3g 0\n", std::acos(1 - 2 * (j + 0.5) / M),
                          std::fmod(2.399963229728653 * j, 6.283185307179586) - 3.141592653589793,
                          std::cos(0.001 * j));
            script += line;
        }
        script += "nodes_eval=100\n";
        for (int j = 0; j < 100; ++j) script += "1 " + std::to_string(0.06 * j) + "\n";
        std::remove(peak_file.c_str());
        const auto run = gorx::driver::testing::run_reconstruct(
            script, {"--quiet", "--threads", std::to_string(threads)},
            {nullptr, {"LD_PRELOAD=" GORX_MEMORY_PEAK_PATH, "GORX_PEAK_FILE=" + peak_file}});
        ASSERT_EQ(run.status, 0) << run.err;
        std::ifstream peaks(peak_file);
        double check_kb = -1, peak_kb = -1;
        peaks >> check_kb >> peak_kb;
        ASSERT_GT(check_kb, 0.0) << "the preload saw no check";
        const double need = (peak_kb - check_kb) * 1024.0;
        const double estimate = case_memory_bytes({true, 6, N, M, 100, 1000.0, threads});
        EXPECT_GE(estimate, need) << "N = " << N << ", M = " << M << ", threads " << threads;
        // A worker that never allocates reserves no arena: how many do depends on the machine.
        if (threads == 1) {
            EXPECT_LE(estimate, 1.2 * need) << "N = " << N << ", M = " << M;
        }
    }
    std::remove(peak_file.c_str());
}

} // namespace
#endif
