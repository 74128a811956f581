// The faults found by probing the program as a hostile user would, each as a short script: what
// used to hang or print a wrong result with status 0 now ends as stated. (Malformed items are
// rows of the reader's bad-input table.)
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using gorx::driver::testing::program_run;
using gorx::driver::testing::run_reconstruct;

// "theta phi 1 0" lines of n nodes within `radius` (rad) of (theta0, phi0), after `spread`
// nodes spread over the sphere.
std::string sample_lines(int spread, int n, double radius, double theta0, double phi0) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string lines;
    char line[96];
    for (int j = 0; j < spread; ++j) {
        std::snprintf(line, sizeof line, "%.17g %.17g 1 0\n", std::acos(1 - 2 * (j + 0.5) / spread),
                      std::fmod(2.399963229728653 * j, 6.283185307179586) - 3.141592653589793);
        lines += line;
    }
    for (int j = 0; j < n; ++j) {
        const double rho = radius * std::sqrt(unit(rng)), a = 6.283185307179586 * unit(rng);
        const double theta = theta0 + rho * std::cos(a), phi = phi0 + rho * std::sin(a);
        std::snprintf(line, sizeof line, "%.17g %.17g 1 0\n", std::fabs(theta), phi);
        lines += line;
    }
    return lines;
}

std::string weighted_case(const std::string& lines, int count) {
    return "testcases=1\nvexil=0\nbandwidth=3\nnodes=" + std::to_string(count) + "\n" + lines +
           "nodes_eval=1\n1 0.5\n";
}

std::string fast_case(int cutoff, int bandwidth, bool fast_nodes = true) {
    const int M = 60;
    std::string s = "testcases=1\nvexil=1\n";
    s += fast_nodes ? "gorx=1\ncutoff=" + std::to_string(cutoff) + "\n" : "gorx=0\n";
    s += "fpt=0\nbandwidth=" + std::to_string(bandwidth) + "\nnodes=" + std::to_string(M) + "\n";
    s += sample_lines(M, 0, 0.0, 0.0, 0.0) + "nodes_eval=2\n1 0.5\n2.5 -2\n";
    return s;
}

bool has_line_starting(const program_run& run, const std::string& prefix) {
    for (const auto& line : run.err_lines())
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(Reproducers, ClusteredNodesFinishWithAWarning) {
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {
        // 4 nodes spread, 57 within 1e-8 rad of one point, bandwidth 3: spun for > 10 minutes.
        {"57 nodes within 1e-8 rad", weighted_case(sample_lines(4, 57, 1e-8, 1.0, 0.5), 61)},
        // 2000 nodes in a polar cap of radius 1e-7 rad: likewise.
        {"2000 nodes in a polar cap", weighted_case(sample_lines(0, 2000, 1e-7, 0.0, 0.0), 2000)},
    };
    for (const auto& c : cases) {
        const program_run run = run_reconstruct(c.script);
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_TRUE(has_line_starting(run, "warning: ")) << c.what;
        EXPECT_TRUE(has_line_starting(run, "sum = 1.256637e+001")) << c.what;
        EXPECT_EQ(run.out_lines().size(), 1u) << c.what;
    }
}

// Cut-offs whose window overflows used to print 1.337014 (76 at N = 40), zeros (79) or nan
// (159 at N = 80) with status 0; they are refused now, naming the limit, and the largest one
// accepted agrees with the direct node transform.
TEST(Reproducers, CutoffsBeyondTheWindowsRangeAreRefused) {
    for (const auto& [cutoff, bandwidth] : {std::pair{76, 40}, {79, 40}, {159, 80}, {65, 8}}) {
        const program_run run = run_reconstruct(fast_case(cutoff, bandwidth));
        EXPECT_EQ(run.status, 2) << cutoff;
        ASSERT_FALSE(run.err_lines().empty());
        EXPECT_NE(run.err_lines().back().find("a window cut-off from 0 to 64 for the fast node"),
                  std::string::npos)
            << run.err_lines().back();
        EXPECT_EQ(run.out, "");
    }
    const program_run largest = run_reconstruct(fast_case(64, 33));
    const program_run direct = run_reconstruct(fast_case(0, 33, false));
    ASSERT_EQ(largest.status, 0) << largest.err;
    ASSERT_EQ(direct.status, 0) << direct.err;
    ASSERT_EQ(largest.out_lines().size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        const double fast = std::stod(largest.out_lines()[j]);
        const double exact = std::stod(direct.out_lines()[j]);
        EXPECT_NEAR(fast, exact, 1e-5 * exact) << j;
    }
}

} // namespace
