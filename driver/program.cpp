// The command line and the loop over the test cases.
#include "driver/program.hpp"

#include "driver/format.hpp"
#include "driver/script_reader.hpp"
#include "driver/test_case.hpp"
#include "driver/text_sink.hpp"

#include <gorx/threads.hpp>

#include <sys/stat.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace gorx::driver {

// Turns the command line into program_options, runs the script's test cases with them and maps
// each outcome to an exit status. run_program first checks the arguments, then that the files
// named do not clash, then the wisdom file, and only after that opens the coefficients file, since
// opening it for writing empties it. run_script wraps the C streams in text sinks, reads the case
// count and hands each case to run_test_case; exceptions thrown in its try block end there as one
// message and a status. Back in run_program, the wisdom is saved and the coefficients file closed,
// and a close that fails can still turn success into a write failure.
const char* const usage_text =
    "Usage: gorx-reconstruct [--output complex] [--coefficients FILE] [--quiet] [--threads N]\n"
    "                        [--fft-wisdom FILE] [--real] [--damping none|S] [--tolerance T]\n"
    "                        [--max-steps K] [--regularization LAMBDA|gcv] < script\n"
    "       gorx-reconstruct --help | --version\n"
    "\n"
    "Reconstructs functions on the unit sphere from complex samples at scattered nodes: fits\n"
    "spherical harmonics up to a bandwidth N by 29 damped conjugate-gradient steps, then writes\n"
    "the magnitude of the reconstruction at each evaluation node to standard output, one \"%le\"\n"
    "line each. What was read and the progress go to standard error.\n"
    "\n"
    "Script on standard input (white-space-separated items, angles in radians):\n"
    "  testcases=T         then T test cases, each:\n"
    "  vexil=V             0: direct spherical transforms; otherwise the fast path (N > 4)\n"
    "  gorx=G              only if V != 0; 0: direct node transform\n"
    "  cutoff=m            only if V != 0 and G != 0; window cut-off of the node transform\n"
    "                      (for N > 4: at most 64, and 2m+2 <= 4N)\n"
    "  fpt=P               only if V != 0; 0: direct polynomial transforms\n"
    "  threshold=t         only if V != 0 and P != 0; stabilisation threshold\n"
    "  bandwidth=N         maximal degree of the reconstruction\n"
    "  nodes=M             then M lines: theta phi re im (sample nodes and values)\n"
    "  nodes_eval=E        then E lines: theta phi (evaluation nodes)\n"
    "M >= (N+1)^2 fits in the least-squares sense with Voronoi-area weights; M < (N+1)^2\n"
    "interpolates.\n"
    "\n"
    "\n"
    "Options:\n"
    "  --output complex    write \"re im\" of the reconstruction per evaluation node, not |f|\n"
    "  --coefficients FILE write each test case's fitted coefficients a(k, n) of the\n"
    "                      orthonormal harmonics to FILE, lines \"case k n re im\"\n"
    "  --quiet             leave out the echo of the nodes and weights on standard error\n"
    "  --threads N         run the fast transforms, the Voronoi weights and the reading of\n"
    "                      large node blocks on N threads (default 1; 0: every hardware\n"
    "                      thread); the results agree with one thread's to rounding\n"
    "  --fft-wisdom FILE   read FFTW wisdom from FILE (when it exists) and save the FFT plans\n"
    "                      measured for the node transforms there: measuring is paid once per\n"
    "                      machine, and later runs use the same FFT algorithms, hence give\n"
    "                      bit-identical results (grids of 512^2 and more are otherwise\n"
    "                      measured anew in every run); a FILE that is not wisdom is refused\n"
    "                      and left as it is\n"
    "\n"
    "Fit options: any of them replaces the 29 damped steps by the library's fit, which stops\n"
    "on the relative normal-equation residual ||A^H W r|| / ||A^H W y|| (least squares) or on\n"
    "||r|| / ||y|| (interpolation), and prints its residuals, stop reason and lambda:\n"
    "  --real              fit the real parts of the samples as a real field; write the real\n"
    "                      value of the reconstruction per evaluation node\n"
    "  --damping none|S    damp degree k by (k+1)^-S (default: none for least squares and\n"
    "                      regularised fits, S = 2 when interpolating)\n"
    "  --tolerance T       stop at a relative residual <= T (default 10 times the transform\n"
    "                      accuracy)\n"
    "  --max-steps K       at most K steps (default 10 N + 100)\n"
    "  --regularization LAMBDA|gcv\n"
    "                      Tikhonov regularisation, min ||y - A a||_W^2 + LAMBDA ||D a||^2 with\n"
    "                      D = diag(1 + k(k+1)) per degree; gcv chooses LAMBDA by generalised\n"
    "                      cross-validation\n"
    "\n"
    "Exit status: 0 done; 1 out of memory; 2 bad input (also data the reconstruction refuses),\n"
    "unknown argument or unusable file; 3 output cannot be written; 4 unexpected failure.\n";

// Runs the whole script and returns the exit status. The streams and the coefficients file are
// borrowed: nothing is closed here, so run_program can close the file after the sinks made here
// are gone.
int run_script(std::streambuf& input, std::FILE* out_stream, std::FILE* err_stream,
               const program_options& options) {
    text_sink out(out_stream, "standard output");
    text_sink err(err_stream, "standard error");
    // Stays null when no coefficients file was given; the code below tests for that before each
    // flush.
    std::unique_ptr<text_sink> coefficients;
    if (options.coefficients_file)
        coefficients = std::make_unique<text_sink>(options.coefficients_file,
                                                   "\"" + options.coefficients_name + "\"");
    // Holds plain pointers to the coefficients sink and to options.fit, so both must outlive the
    // loop over the cases.
    const case_options per_case{options.complex_output, options.quiet, coefficients.get(),
                                options.threads, &options.fit};
    // What was produced is written (as far as it can be), then the one line that ends the run.
    auto stop = [&](const std::string& message, int status) {
        // Results are flushed before the message is put, and the error stream last. An empty
        // message adds no line at all, which the out-of-memory exit relies on. The status is
        // passed through so that a handler can end with a single return.
        out.flush_quietly();
        if (coefficients) coefficients->flush_quietly();
        if (!message.empty()) err.put(message + "\n");
        err.flush_quietly();
        return status;
    };
    script_reader in(input);
    // Declared outside the try block because the handlers below name the failing case from it. It
    // is 64 bits wide so that the loop can step past the largest count: with count = 2147483647
    // the last increment gives 2147483648, which an int could not hold.
    std::int64_t number = 0; // the test case running, 0 before the first
    try {
        in.set_test_case(1); // the count belongs to the script's first test case
        // The accepted range is that of int, which makes the casts of number to int in the loop
        // lossless. Negative counts are accepted too: -3 is echoed and then no case runs, as with
        // 0.
        const std::int64_t count = in.read_key_integer(
            "testcases=", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
            "a test-case count from -2147483648 to 2147483647");
        std::string line;
        append_d(line, count);
        line += '\n';
        // The count is echoed before the first case starts, so it precedes whatever the cases put
        // on the error sink.
        err.put(line);
        for (number = 1; number <= count; ++number) {
            in.set_test_case(static_cast<int>(number));
            run_test_case(in, out, err, per_case, static_cast<int>(number));
        }
        // These flushes stay inside the try block so that a write_failure thrown by one of them
        // still ends in exit_write_failure instead of leaving the function.
        out.flush();
        if (coefficients) coefficients->flush();
        err.flush();
    } catch (const bad_input& e) {
        // The text is passed on as it is, without the "error: " that other handlers put in front,
        // so the exception must carry the complete line.
        return stop(e.what(), exit_bad_input);
    } catch (const write_failure& e) {
        return stop(e.what(), exit_write_failure);
    } catch (const std::ios_base::failure& e) {
        // The input's stream buffer throws on a read error (a closed descriptor, a directory).
        const std::error_code code = e.code();
        // A failure built without a specific code carries the generic iostream one, whose message
        // says nothing about the cause; what() is used then. A code of another category, such as
        // an errno value, gives the system's own description.
        const std::string reason = code.value() != 0 && code.category() != std::iostream_category()
                                       ? code.message()
                                       : e.what();
        return stop("error: cannot read standard input: " + reason, exit_bad_input);
    } catch (const std::bad_alloc&) {
        // Out of memory, in the program's own strings or by the memory budget: what was
        // written stays, nothing is added.
        return stop("", exit_out_of_memory);
    } catch (const gorx::error& e) {
        // The reconstruction refused the case's data: its message says why.
        return stop("error: test case " + std::to_string(number) + ": " + e.what(), exit_bad_input);
    } catch (const std::exception& e) {
        // This handler has to come last: std::bad_alloc and std::ios_base::failure also derive
        // from std::exception and would be caught here first. While number is 0, that is while the
        // count is being read, no test case is named.
        std::string message = "error: ";
        if (number > 0) message += "test case " + std::to_string(number) + ": ";
        return stop(message + "unexpected failure: " + e.what(), exit_internal);
    }
    return exit_done;
}

namespace {

// "error: ..." with the usage, status 2.
int usage_error(std::FILE* err, const std::string& message) {
    // The usage goes through "%s" and never serves as the format itself, because it contains
    // "%le", which fprintf would take for a conversion.
    std::fprintf(err, "error: %s\n%s", message.c_str(), usage_text);
    return exit_bad_input;
}

// Whether two names are one file: the same name, the same device and inode, or (for files that
// do not exist yet, which the run would create) the same path once the directories that exist
// are resolved and "." and ".." are taken out.
bool same_file(const char* a, const char* b) {
    // Settles equal names without touching the file system, so it works whether or not the file
    // exists.
    if (std::string_view(a) == b) return true;
    struct stat first = {};
    struct stat second = {};
    // stat follows symbolic links, so a link and its target, or two hard links to one file, count
    // as the same. If either call fails, the comparison falls through to the paths.
    if (::stat(a, &first) == 0 && ::stat(b, &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    std::error_code ea, eb;
    // With an existing directory d and no file new in it, "d/./new" and "d/new" resolve to the
    // same path. The error_code overloads keep a failed resolution from throwing; the names then
    // count as different.
    const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ea);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && pa == pb;
}

// Whether `path` is the regular file that standard input reads (opening it for writing would
// truncate the script being read).
bool is_standard_input(const char* path) {
    // Looks at descriptor 0 itself, not at the stream buffer given to run_program. A pipe or
    // terminal is not a regular file and yields false, and so does a path that does not exist yet,
    // since its stat fails.
    struct stat input = {};
    struct stat file = {};
    return ::fstat(0, &input) == 0 && S_ISREG(input.st_mode) && ::stat(path, &file) == 0 &&
           input.st_dev == file.st_dev && input.st_ino == file.st_ino;
}

} // namespace

// Returns the process's exit status. Argument errors return before any file is opened or changed.
// The streams belong to the caller; the coefficients file is opened and closed here.
int run_program(int argc, const char* const* argv, std::streambuf& input, std::FILE* out,
                std::FILE* err) {
    // Handled only as the sole argument; in any other combination the option loop below refuses
    // both options.
    if (argc == 2 &&
        (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version")) {
        std::fputs(std::string_view(argv[1]) == "--help" ? usage_text
                                                         : "gorx-reconstruct " GORX_VERSION "\n",
                   out);
        // The text may still sit in the stdio buffer, so success is known only after the flush,
        // and ferror also catches an fputs that failed earlier. errno is cleared first so that a
        // stale value is not reported; if it is still 0, EIO stands in.
        errno = 0;
        if (std::fflush(out) == 0 && !std::ferror(out)) return exit_done;
        std::fprintf(err, "error: cannot write standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return exit_write_failure;
    }
    program_options options;
    // Both paths point into argv and are not copied, so argv must stay valid until the end of the
    // run.
    const char* coefficients_path = nullptr;
    const char* wisdom_path = nullptr;
    // An option with a value takes the next argument whatever it looks like: "--coefficients
    // --quiet" names a file "--quiet". When --output, --threads or a file option is repeated, the
    // last one wins.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Two messages for one mistake: "--help --quiet" complains about the argument that
        // follows, while "--quiet --help", where nothing follows, says that --help must stand
        // alone.
        if ((option == "--help" || option == "--version") && i + 1 < argc)
            return usage_error(err, "unexpected argument \"" + std::string(argv[i + 1]) +
                                        "\" after " + std::string(option));
        if (option == "--help" || option == "--version")
            return usage_error(err, std::string(option) + " must be the only argument");
        if (option == "--quiet") {
            options.quiet = true;
        } else if (option == "--output") {
            if (i + 1 >= argc) return usage_error(err, "--output needs a value: complex");
            const std::string_view value = argv[++i];
            if (value == "complex")
                options.complex_output = true;
            else if (value == "magnitude")
                options.complex_output = false;
            else
                return usage_error(err, "unknown --output \"" + std::string(value) +
                                            "\" (magnitude or complex)");
        } else if (option == "--threads") {
            if (i + 1 >= argc) return usage_error(err, "--threads needs a count");
            const std::string value = argv[++i];
            char* end = nullptr;
            errno = 0;
            const long count = std::strtol(value.c_str(), &end, 10);
            // The empty string needs its own test, because strtol then leaves end at the
            // terminator as if all had been read. "8x" stops at the x and is refused. The upper
            // bound also makes the cast to int below lossless.
            if (value.empty() || *end != '\0' || errno == ERANGE || count < 0 || count > 4096)
                return usage_error(err,
                                   "--threads needs a count from 0 to 4096, not \"" + value + "\"");
            options.threads = static_cast<int>(count);
        } else if (option == "--fft-wisdom") {
            if (i + 1 >= argc) return usage_error(err, "--fft-wisdom needs a file name");
            wisdom_path = argv[++i];
        } else if (option == "--real") {
            options.fit.real = true;
        } else if (is_fit_option_with_value(option)) {
            if (i + 1 >= argc) return usage_error(err, std::string(option) + " needs a value");
            // An empty message means that the value was accepted; otherwise the text becomes the
            // usage error.
            const std::string message = parse_fit_option(option, argv[++i], options.fit);
            if (!message.empty()) return usage_error(err, message);
        } else if (option == "--coefficients") {
            if (i + 1 >= argc) return usage_error(err, "--coefficients needs a file name");
            coefficients_path = argv[++i];
        } else {
            return usage_error(err, "unknown argument \"" + std::string(option) + "\"");
        }
    }
    // Must run before the coefficients file is opened, since mode "w" would empty the wisdom file
    // if both names led to it.
    if (coefficients_path && wisdom_path && same_file(coefficients_path, wisdom_path)) {
        std::fprintf(err, "error: --coefficients and --fft-wisdom name the same file \"%s\"\n",
                     coefficients_path);
        return exit_bad_input;
    }
    if (coefficients_path && is_standard_input(coefficients_path)) {
        std::fprintf(err, "error: --coefficients \"%s\" is the script on standard input\n",
                     coefficients_path);
        return exit_bad_input;
    }
    // An existing wisdom file must be wisdom: anything else is left as it is. A missing (or
    // empty) one is made when the first plan is measured.
    if (wisdom_path && gorx::fft_wisdom_file(wisdom_path) < 0) {
        // errno is copied at once, because later library calls may change it before the message is
        // built.
        const int error = errno;
        std::fprintf(err, "error: cannot use \"%s\" as FFT wisdom (it is left as it is): %s\n",
                     wisdom_path,
                     error == EINVAL   ? "it is not FFTW wisdom"
                     : error == ENODEV ? "it is not a regular file"
                                       : std::strerror(error));
        return exit_bad_input;
    }
    std::FILE* file = nullptr;
    if (coefficients_path) {
        // Opened after all the checks above, so a refused command line or wisdom file leaves
        // existing coefficients untouched.
        file = std::fopen(coefficients_path, "w");
        if (!file) {
            const int error = errno;
            // This return skips the closing wisdom call at the end of the function, so it is made
            // here. It may change errno, hence the copy taken before it.
            if (wisdom_path) gorx::fft_wisdom_file(nullptr);
            std::fprintf(err, "error: cannot open \"%s\" for writing: %s\n", coefficients_path,
                         std::strerror(error));
            return exit_bad_input;
        }
        options.coefficients_file = file;
        options.coefficients_name = coefficients_path;
    }
#if defined(__GLIBC__)
    // At most one malloc arena per thread, as the memory budget counts them: glibc would add
    // arenas under contention (up to 8 per core), each reserving 64 MiB of address space.
    mallopt(M_ARENA_MAX, options.threads == 0 ? hardware_threads() : options.threads);
#endif
    // The sinks are destroyed when this returns, so nothing writes through file when it is closed
    // below. In both checks that follow, the call stands before the test of status, so the wisdom
    // is saved and the file closed after a failed run too.
    int status = run_script(input, out, err, options);
    // The wisdom only saves time later: a failed save is a warning (after a complete run; an
    // error line stays the last one).
    if (wisdom_path && gorx::fft_wisdom_file(nullptr) < 0 && status == exit_done)
        std::fprintf(err, "warning: cannot save FFT wisdom to \"%s\": %s\n", wisdom_path,
                     std::strerror(errno));
    // Closing reports what no flush saw (some file systems fail only then).
    if (file && std::fclose(file) != 0 && status == exit_done) {
        std::fprintf(err, "error: cannot write \"%s\": %s\n", coefficients_path,
                     std::strerror(errno));
        // Replaces only exit_done: a run that had already failed keeps its first status and
        // message.
        status = exit_write_failure;
    }
    return status;
}

} // namespace gorx::driver
