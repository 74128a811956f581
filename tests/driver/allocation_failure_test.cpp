// Out of memory anywhere in the program ends it with status 1 and every line it had written
// intact: one allocation at a time is made to fail by a preloaded library.
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

#ifdef GORX_FAIL_ALLOCATION_PATH

using gorx::driver::testing::program_run;
using gorx::driver::testing::run_reconstruct;

// Two test cases: the direct path interpolating, and the fast path with Voronoi weights.
std::string script() {
    std::string s = "testcases=2\nvexil=0\nbandwidth=2\nnodes=4\n";
    s += "0.5 0 1 0\n1.5 2 0 1\n2.5 -1 1 1\n1 3 2 0\nnodes_eval=2\n1 1\n2 2\n";
    s += "vexil=1\ngorx=1\ncutoff=4\nfpt=1\nthreshold=1000\nbandwidth=6\nnodes=60\n";
    for (int j = 0; j < 60; ++j)
        s += std::to_string(0.05 + 0.05 * j) + " " + std::to_string(0.7 * j - 3.0) + " 1 0.5\n";
    s += "nodes_eval=3\n0.3 0.1\n1.5 2\n2.9 -3\n";
    return s;
}

program_run run_failing(const std::string& text, long at, const std::string& count_file = "") {
    setenv("LD_PRELOAD", GORX_FAIL_ALLOCATION_PATH, 1);
    setenv("GORX_FAIL_AT", std::to_string(at).c_str(), 1);
    if (!count_file.empty()) setenv("GORX_COUNT_FILE", count_file.c_str(), 1);
    program_run run = run_reconstruct(text);
    unsetenv("LD_PRELOAD");
    unsetenv("GORX_FAIL_AT");
    unsetenv("GORX_COUNT_FILE");
    return run;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(AllocationFailure, EveryAllocationOutsideThePlannerEndsWithStatusOne) {
    const std::string text = script();
    const std::string count_file =
        testing::TempDir() + "gorx_allocation_count_" + std::to_string(::getpid());
    const program_run clean = run_failing(text, 0, count_file);
    ASSERT_EQ(clean.status, 0) << clean.err;
    long total = 0;
    std::ifstream(count_file) >> total;
    std::remove(count_file.c_str());
    ASSERT_GT(total, 100);
    // Every site when there are at most 2000; otherwise the first and last 200 and 1600 evenly
    // spaced between, which keeps the run to a few seconds.
    std::vector<long> sites;
    for (long i = 1; i <= total; ++i)
        if (total <= 2000 || i <= 200 || i > total - 200 ||
            (i - 200) % ((total - 400) / 1600 + 1) == 0)
            sites.push_back(i);
    int failed_runs = 0;
    for (const long i : sites) {
        const program_run run = run_failing(text, i);
        ASSERT_EQ(run.signal, 0) << "allocation " << i << " of " << total << ": " << run.err;
        ASSERT_TRUE(run.status == 0 || run.status == 1) << "allocation " << i << ": " << run.status;
        if (run.status == 0) {
            // A failure the libraries absorb (a stream without its buffer) changes nothing.
            EXPECT_EQ(run.out, clean.out) << "allocation " << i;
            EXPECT_EQ(run.err, clean.err) << "allocation " << i;
        } else {
            ++failed_runs;
            EXPECT_TRUE(starts_with(clean.out, run.out)) << "allocation " << i;
            EXPECT_TRUE(starts_with(clean.err, run.err)) << "allocation " << i << ":\n" << run.err;
        }
    }
    EXPECT_GT(failed_runs, static_cast<int>(sites.size()) / 2);
}

#else

TEST(AllocationFailure, EveryAllocationOutsideThePlannerEndsWithStatusOne) {
    GTEST_SKIP() << "needs the preload library, built without the sanitizers";
}

#endif

} // namespace
