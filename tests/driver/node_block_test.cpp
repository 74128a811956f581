// Node blocks read many nodes at a time on several threads: the same echo, results and messages
// for bad input as one item at a time, wherever in the block the bad item falls.
#include "driver/run_program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using gorx::driver::testing::program_run;
using gorx::driver::testing::run_reconstruct;

constexpr int sample_count = 120000; // past the first view of the input read ahead (8 MiB)
constexpr int evaluation_count = 5000;

// Item `part` of node j as the generator writes it.
std::string item(int j, int part) {
    char text[32];
    // Scattered nodes from a hash of j (a regular pattern would make the weights slow).
    auto unit = [j](int salt) {
        std::uint64_t h = (static_cast<std::uint64_t>(j) * 4 + salt + 1) * 0x9e3779b97f4a7c15u;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9u;
        h ^= h >> 32;
        return static_cast<double>(h >> 11) * 0x1p-53;
    };
    const double values[4] = {std::acos(1.0 - 2.0 * unit(0)), 6.0 * unit(1) - 3.0, unit(2),
                              -unit(3)};
    std::snprintf(text, sizeof text, "%.17g", values[part]);
    return text;
}

// A direct-path script of bandwidth 0; `bad` replaces item `part` of sample (or evaluation)
// node `node` when given; lines end with `eol`; `cut` bytes are dropped from the end.
std::string script(const std::string& eol, int node = -1, int part = 0, const std::string& bad = "",
                   bool evaluation = false, std::size_t cut = 0) {
    std::string s = "testcases=1" + eol + "vexil=0" + eol + "bandwidth=0" + eol +
                    "nodes=" + std::to_string(sample_count) + eol;
    for (int j = 0; j < sample_count; ++j) {
        for (int k = 0; k < 4; ++k) {
            s += !evaluation && j == node && k == part ? bad : item(j, k);
            s += k < 3 ? " " : eol;
        }
    }
    s += "nodes_eval=" + std::to_string(evaluation_count) + eol;
    for (int j = 0; j < evaluation_count; ++j)
        s += (evaluation && j == node && part == 0 ? bad : item(j, 0)) + "\t" +
             (evaluation && j == node && part == 1 ? bad : item(j, 1)) + eol;
    s.resize(s.size() - cut);
    return s;
}

TEST(NodeBlock, ThreadsReadAsOneItemAtATime) {
    struct row {
        const char* what;
        std::string script;
        const char* message; // the start of the error line, empty for good input
    };
    const row rows[] = {
        {"good input", script("\n"), ""},
        {"good input, CR LF", script("\r\n"), ""},
        {"bad theta, first piece", script("\n", 2, 0, "3.5"),
         "error: test case 1, line 7: expected a colatitude theta from 0 to pi (radians) for "
         "sample node 3 of 120000, found \"3.5\""},
        {"nan in the second view", script("\n", 110000, 1, "nan"),
         "error: test case 1, line 110005: expected a finite longitude phi"},
        {"CR LF, bad real part", script("\r\n", 60000, 2, "x"),
         "error: test case 1, line 60005: expected a finite number for the real part"},
        {"lone CR, out of range", script("\r", 90000, 3, "1e400"),
         "error: test case 1, line 90005: expected a finite number for the imaginary part"},
        {"overlong item", script("\n", 30000, 2, std::string(5000, '1')),
         "error: test case 1, line 30005: expected a finite number for the real part"},
        {"missing item at the end", script("\n", 119999, 3, "", false, 0),
         "error: test case 1, line 120005: expected a finite number for the imaginary part"},
        {"bad evaluation node", script("\n", 4500, 1, "-inf", true),
         "error: test case 1, line 124506: expected a finite longitude phi"},
        {"input ends inside the block", script("\n", -1, 0, "", false, 40000 * 50),
         "error: test case 1, line "},
    };
    for (const row& r : rows) {
        const program_run one = run_reconstruct(r.script, {"--threads", "1"});
        const program_run three = run_reconstruct(r.script, {"--threads", "3"});
        EXPECT_EQ(three.status, one.status) << r.what;
        EXPECT_EQ(three.out, one.out) << r.what;
        EXPECT_TRUE(three.err == one.err) << r.what; // megabytes of echo: no dump
        const auto lines = one.err_lines();
        ASSERT_FALSE(lines.empty()) << r.what;
        if (*r.message == '\0') {
            EXPECT_EQ(one.status, 0) << r.what << lines.back();
        } else {
            EXPECT_EQ(one.status, 2) << r.what;
            EXPECT_EQ(lines.back().rfind(r.message, 0), 0u) << r.what << ": " << lines.back();
        }
    }
}

} // namespace
