// Runs gorx-reconstruct as a child process on a script and captures what it writes.
#pragma once

#include <functional>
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

/// What a run changes in the child before the program starts.
struct child_setup {
    /// Runs in the child once its standard streams are in place, just before the program is
    /// started: only async-signal-safe calls (open, dup2, close, pipe, signal, setrlimit, ...).
    /// A return value other than 0 ends the child with that status instead.
    std::function<int()> in_child;
    std::vector<std::string> environment; ///< "NAME=value" entries added to the environment
};
program_run run_reconstruct(std::string_view script, const std::vector<std::string>& args,
                            const child_setup& setup);

} // namespace gorx_test

namespace gorx::driver {
namespace testing = ::gorx_test;
}
