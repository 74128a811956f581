// The program gorx-reconstruct: its command line and the loop over the test cases.
#pragma once

#include <cstdio>
#include <streambuf>

namespace gorx::driver {

/// The short usage with the script format, as --help prints it.
extern const char* const usage_text;

/// Runs the script on `input`: magnitudes to `out`, echo and progress to `err`. Returns the exit
/// status: 0 after the last test case (or a count below 1), 2 after bad input, whose one
/// "error: ..." line is the last thing written.
int run_script(std::streambuf& input, std::FILE* out, std::FILE* err);

/// The whole program: no argument runs the script; --help and --version print to `out`; any
/// other argument is an error (status 2, usage on `err`).
int run_program(int argc, const char* const* argv, std::streambuf& input, std::FILE* out,
                std::FILE* err);

} // namespace gorx::driver
