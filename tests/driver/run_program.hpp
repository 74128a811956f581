// Runs gorx-reconstruct as a child process on a script and captures what it writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gorx_test {

struct program_run {
    std::string out; ///< standard output
    std::string err; ///< standard error
    int status = -1; ///< exit status, or -1 when the process did not exit normally
    int signal = 0;  ///< the signal that ended it, if any

    /// Standard error split into lines (without their "\n").
    std::vector<std::string> err_lines() const;
    std::vector<std::string> out_lines() const;
};

/// Runs the program with `script` on standard input and the given arguments.
program_run run_reconstruct(std::string_view script, const std::vector<std::string>& args = {});

} // namespace gorx_test

namespace gorx::driver {
namespace testing = ::gorx_test;
}
