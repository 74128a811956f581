// The program gorx-reconstruct: its command line and the loop over the test cases.
#pragma once

#include "driver/fit_case.hpp"

#include <cstdio>
#include <streambuf>
#include <string>

namespace gorx::driver {

/// The short usage with the script format, as --help prints it.
extern const char* const usage_text;

/// The exit statuses of the program.
constexpr int exit_done = 0;          ///< every test case done
constexpr int exit_out_of_memory = 1; ///< silent
constexpr int exit_bad_input = 2;     ///< the script, its data, an argument or a named file
constexpr int exit_write_failure = 3; ///< output could not be written
constexpr int exit_internal = 4;      ///< an unexpected failure (a bug)

/// The options of the command line.
struct program_options {
    bool complex_output = false;            ///< --output complex
    bool quiet = false;                     ///< --quiet
    std::FILE* coefficients_file = nullptr; ///< --coefficients FILE, opened
    std::string coefficients_name;          ///< its FILE, for messages
    int threads = 1;                        ///< --threads N (0: every hardware thread)
    fit_settings fit; ///< --real, --damping, --tolerance, --max-steps, --regularization
};

/// Runs the script on `input`: magnitudes to `out`, echo and progress to `err`. Returns the exit
/// status (exit_...): done after the last test case (or a count below 1); otherwise one
/// "error: ..." line on `err` is the last thing written (none when out of memory): bad input
/// (also a read error of `input`, and data the reconstruction refuses, gorx::error), a write
/// that failed, or an unexpected exception.
int run_script(std::streambuf& input, std::FILE* out, std::FILE* err,
               const program_options& options = {});

/// The whole program: --help and --version (alone) print to `out`; otherwise the options above
/// are read and the script runs. An unknown or malformed argument, a coefficients file that
/// cannot be opened, a wisdom file that is not FFTW wisdom, or one file named by both is an error
/// (bad input; the usage on `err` for a bad argument).
int run_program(int argc, const char* const* argv, std::streambuf& input, std::FILE* out,
                std::FILE* err);

} // namespace gorx::driver
