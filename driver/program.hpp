// The program gorx-reconstruct: its command line and the loop over the test cases.
#pragma once

#include "driver/fit_case.hpp"

#include <cstdio>
#include <streambuf>

namespace gorx::driver {

/// The short usage with the script format, as --help prints it.
extern const char* const usage_text;

/// The options of the command line.
struct program_options {
    bool complex_output = false;            ///< --output complex
    bool quiet = false;                     ///< --quiet
    std::FILE* coefficients_file = nullptr; ///< --coefficients FILE, opened
    int threads = 1;                        ///< --threads N (0: every hardware thread)
    fit_settings fit; ///< --real, --damping, --tolerance, --max-steps, --regularization
};

/// Runs the script on `input`: magnitudes to `out`, echo and progress to `err`. Returns the exit
/// status: 0 after the last test case (or a count below 1), 2 after bad input, whose one
/// "error: ..." line is the last thing written.
int run_script(std::streambuf& input, std::FILE* out, std::FILE* err,
               const program_options& options = {});

/// The whole program: --help and --version (alone) print to `out`; otherwise the options above
/// are read and the script runs. An unknown or malformed argument, or a coefficients file that
/// cannot be opened, is an error (status 2; the usage on `err` for a bad argument).
int run_program(int argc, const char* const* argv, std::streambuf& input, std::FILE* out,
                std::FILE* err);

} // namespace gorx::driver
