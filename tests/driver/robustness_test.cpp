// The program's files and streams under hostile conditions: a wisdom file that is not wisdom,
// output that cannot be written, input that cannot be read, samples at the ends of the double
// range. Each fault used to lose data, hang or abort with a misleading status.
#include "driver/program.hpp"
#include "run_program.hpp"

#include <gorx/nonequispaced.hpp>
#include <gorx/reconstruction.hpp>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using gorx::driver::testing::child_setup;
using gorx::driver::testing::program_run;
using gorx::driver::testing::run_reconstruct;
namespace fs = std::filesystem;

// A scratch directory that disappears with the object.
struct scratch_dir {
    fs::path path;
    scratch_dir() {
        std::string name = (fs::temp_directory_path() / "gorx_robust_XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch directory");
        path = name;
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Twelve nodes spread over the sphere, all with the sample "value", bandwidth 2, the direct
// path: a constant, which the fit reproduces, evaluated at two nodes.
std::string constant_case(const std::string& value, const std::string& switches = "vexil=0\n",
                          int N = 2, int M = 12) {
    std::string text =
        switches + "bandwidth=" + std::to_string(N) + "\nnodes=" + std::to_string(M) + "\n";
    char line[96];
    for (int j = 0; j < M; ++j) {
        std::snprintf(line, sizeof line, "%.17g %.17g ", std::acos(1 - 2 * (j + 0.5) / M),
                      std::fmod(2.399963229728653 * j, 6.283185307179586) - 3.141592653589793);
        text += line + value + "\n";
    }
    return text + "nodes_eval=2\n0.5 0.5\n2 -1\n";
}

const std::string small_script = "testcases=1\n" + constant_case("1 0");

// A script whose coefficients take about 84 kB: bandwidth 40 (1681 lines), ten samples.
const std::string long_coefficients_script =
    "testcases=1\n" + constant_case("1 0", "vexil=0\n", 40, 10);

// An existing file that is not FFTW wisdom is refused before anything runs and stays as it
// is, the input script among them; devices and directories are refused without being read.
TEST(ProgramFiles, WisdomFileThatIsNotWisdomIsRefusedAndKept) {
    const scratch_dir dir;
    const std::string script = dir / "script.txt", notes = dir / "notes.txt";
    write_file(script, small_script);
    write_file(notes, "measurements of 4 January\n");
    struct row {
        std::string file, reason;
    } rows[] = {
        {script, "it is not FFTW wisdom"},     {notes, "it is not FFTW wisdom"},
        {"/dev/zero", "not a regular file"},   {"/dev/full", "not a regular file"},
        {dir.path.string(), "Is a directory"},
    };
    for (const row& r : rows) {
        const std::string before = fs::is_regular_file(r.file) ? read_file(r.file) : "";
        // The script comes on standard input from a copy of the file that is named.
        const program_run run = run_reconstruct(small_script, {"--fft-wisdom", r.file});
        EXPECT_EQ(run.status, 2) << r.file;
        EXPECT_EQ(run.out, "") << r.file;
        ASSERT_EQ(run.err_lines().size(), 1u) << run.err;
        EXPECT_EQ(run.err_lines()[0].rfind("error: cannot use \"" + r.file + "\" as FFT wisdom", 0),
                  0u)
            << run.err;
        EXPECT_NE(run.err.find(r.reason), std::string::npos) << run.err;
        if (fs::is_regular_file(r.file)) {
            EXPECT_EQ(read_file(r.file), before) << r.file;
        }
    }
}

// Wisdom is written through a temporary renamed into place: afterwards the directory holds the
// wisdom file alone, which a second run (and the library) reads back. A file that cannot be
// made is a warning, not a failure of the run.
TEST(ProgramFiles, WisdomIsSavedWholeAndReadBack) {
    const scratch_dir dir;
    const std::string wisdom = dir / "wisdom";
    // The fast path at bandwidth 8: with a wisdom file every FFT plan is measured and saved.
    const std::string script =
        "testcases=1\n" + constant_case("1 0", "vexil=1\ngorx=1\ncutoff=3\nfpt=0\n", 8, 40);
    const program_run first = run_reconstruct(script, {"--quiet", "--fft-wisdom", wisdom});
    ASSERT_EQ(first.status, 0) << first.err;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(read_file(wisdom).rfind("(fftw-3.", 0), 0u);
    const program_run second = run_reconstruct(script, {"--quiet", "--fft-wisdom", wisdom});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    // In this process FFTW may sign otherwise (tests before this one planned): read or stale.
    EXPECT_GE(gorx_fft_wisdom_file(wisdom.c_str()), 0);
    gorx_fft_wisdom_file(nullptr);

    const std::string nowhere = dir / "missing/wisdom";
    const program_run unsaved = run_reconstruct(script, {"--quiet", "--fft-wisdom", nowhere});
    EXPECT_EQ(unsaved.status, 0);
    EXPECT_EQ(unsaved.out, first.out);
    EXPECT_EQ(unsaved.err_lines().back(),
              "warning: cannot save FFT wisdom to \"" + nowhere + "\": No such file or directory");
}

// FFTW signs its wisdom with the solvers it has, in the order they were registered; a run on
// threads registers threaded ones. One wisdom file serves runs of any thread count in any order.
TEST(ProgramFiles, WisdomServesEveryThreadCount) {
    const scratch_dir dir;
    const std::string script =
        "testcases=1\n" + constant_case("1 0", "vexil=1\ngorx=1\ncutoff=3\nfpt=0\n", 8, 40);
    for (const auto& order : {std::vector<std::string>{"4", "1", "4"}, {"1", "4", "1"}}) {
        const std::string wisdom = dir / ("wisdom-" + order[0]);
        for (const std::string& threads : order) {
            const program_run run =
                run_reconstruct(script, {"--quiet", "--threads", threads, "--fft-wisdom", wisdom});
            EXPECT_EQ(run.status, 0) << order[0] << " then " << threads << ": " << run.err;
        }
    }
    // Wisdom of another signature (another FFTW build, or an older gorx) is no use but is
    // wisdom: the run goes on and replaces it.
    const std::string stale = dir / "stale";
    write_file(stale, "(fftw-3.3.10 fftw_wisdom #x00000001 #x00000002 #x00000003 #x00000004\n)\n");
    const program_run run = run_reconstruct(script, {"--quiet", "--fft-wisdom", stale});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(stale).find("#x00000001"), std::string::npos);
    EXPECT_EQ(read_file(stale).rfind("(fftw-3.", 0), 0u);
}

// One file for the coefficients and the wisdom (by name, or by a second name of the same
// inode), or the coefficients over the script being read: refused before either is opened.
TEST(ProgramFiles, OneFileForTwoPurposesIsRefused) {
    const scratch_dir dir;
    const std::string first = dir / "a.txt", second = dir / "b.txt";
    write_file(first, "kept\n");
    fs::create_hard_link(first, second);
    // Two spellings of one file that does not exist yet: the coefficients would be written to
    // it, then the wisdom renamed over them.
    for (const auto& [coefficients, wisdom] : {std::pair{first, first}, std::pair{first, second},
                                               std::pair{dir / "new.txt", dir / "new.txt"},
                                               std::pair{dir / "new.txt", dir / "./new.txt"}}) {
        const program_run run =
            run_reconstruct(small_script, {"--coefficients", coefficients, "--fft-wisdom", wisdom});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "error: --coefficients and --fft-wisdom name the same file \"" +
                               coefficients + "\"\n");
    }
    EXPECT_EQ(read_file(first), "kept\n");
    EXPECT_FALSE(fs::exists(dir / "new.txt"));

    // The script on standard input, named again as the coefficients file.
    write_file(first, small_script);
    const program_run run = run_reconstruct("", {"--coefficients", first},
                                            {[path = first] {
                                                 const int fd = open(path.c_str(), O_RDONLY);
                                                 return fd < 0 || dup2(fd, 0) < 0 ? 125 : 0;
                                             },
                                             {}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "error: --coefficients \"" + first + "\" is the script on standard input\n");
    EXPECT_EQ(read_file(first), small_script);
}

// Standard output or the coefficients file that cannot take what is written: one line naming
// the stream and the reason, status 3. A closed standard output is not taken over by the
// coefficients file, which receives its own lines only.
TEST(ProgramFiles, OutputThatCannotBeWrittenEndsWithStatus3) {
    const scratch_dir dir;
    const std::string coefficients = dir / "c.txt";
    const auto redirect = [](const char* path, int fd) {
        return [path, fd] {
            const int file = open(path, O_WRONLY);
            return file < 0 || dup2(file, fd) < 0 ? 125 : 0;
        };
    };
    struct row {
        const char* what;
        std::string script;
        std::vector<std::string> args;
        std::function<int()> in_child;
        std::string message;
    };
    const row rows[] = {
        {"standard output on /dev/full",
         small_script,
         {},
         redirect("/dev/full", 1),
         "error: cannot write standard output: No space left on device"},
        {"coefficients on /dev/full",
         small_script,
         {"--coefficients", "/dev/full"},
         nullptr,
         "error: cannot write \"/dev/full\": No space left on device"},
        {"standard output closed",
         small_script,
         {"--coefficients", coefficients},
         [] { return close(1) == 0 ? 0 : 125; },
         "error: cannot write standard output: Bad file descriptor"},
        {"a pipe without reader, SIGPIPE ignored",
         small_script,
         {},
         [] {
             int ends[2];
             if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) return 125;
             close(ends[0]);
             close(ends[1]);
             std::signal(SIGPIPE, SIG_IGN);
             return 0;
         },
         "error: cannot write standard output: Broken pipe"},
        {"coefficients beyond the file size limit",
         long_coefficients_script,
         {"--coefficients", coefficients},
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{16384, 16384};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : 125;
         },
         "error: cannot write \"" + coefficients + "\": File too large"},
    };
    for (const row& r : rows) {
        const program_run run = run_reconstruct(r.script, r.args, {r.in_child, {}});
        EXPECT_EQ(run.status, 3) << r.what << "\n" << run.err.substr(0, 2000);
        ASSERT_FALSE(run.err_lines().empty()) << r.what;
        EXPECT_EQ(run.err_lines().back(), r.message) << r.what;
    }
    // The closed standard output's row: the coefficients file holds coefficient lines only.
    const program_run run = run_reconstruct(small_script, {"--coefficients", coefficients},
                                            {[] { return close(1); }, {}});
    EXPECT_EQ(run.status, 3);
    std::istringstream lines(read_file(coefficients));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("1 ", 0), 0u) << line;
    EXPECT_EQ(count, 9); // (N+1)^2 at N = 2
}

// A file system that fills up: a 64 KiB tmpfs in a mount namespace of the child's own.
TEST(ProgramFiles, FullFileSystemEndsWithStatus3) {
    const scratch_dir dir;
    const std::string mount_point = dir.path.string(), coefficients = dir / "c.txt";
    const program_run run = run_reconstruct(
        long_coefficients_script, {"--coefficients", coefficients},
        {[mount_point] {
             if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
             if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
             return mount("gorx", mount_point.c_str(), "tmpfs", 0, "size=64k") == 0 ? 0 : 77;
         },
         {}});
    if (run.status == 77) GTEST_SKIP() << "no tmpfs can be mounted here (needs a mount namespace)";
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err_lines().back(),
              "error: cannot write \"" + coefficients + "\": No space left on device");
}

// A standard input that cannot be read: bad input, status 2, with the reason.
TEST(ProgramFiles, StandardInputThatCannotBeReadIsBadInput) {
    const std::pair<std::function<int()>, const char*> rows[] = {
        {[] { return close(0); }, "Bad file descriptor"},
        {[] {
             const int fd = open("/", O_RDONLY | O_DIRECTORY);
             return fd < 0 || dup2(fd, 0) < 0 ? 125 : 0;
         },
         "Is a directory"},
    };
    for (const auto& [in_child, reason] : rows) {
        const program_run run = run_reconstruct("", {}, {in_child, {}});
        EXPECT_EQ(run.status, 2) << reason;
        EXPECT_EQ(run.err, std::string("error: cannot read standard input: ") + reason + "\n");
    }
}

// Samples at both ends of the double range, huge and subnormal: the constant comes back with
// its magnitude (it used to abort, or to print 0 under flush-to-zero).
TEST(ProgramSamples, ExtremeMagnitudesAreReconstructed) {
    for (const double value : {1e308, 2e-308, 1e-310, 4.9406564584124654e-324}) {
        char sample[64];
        std::snprintf(sample, sizeof sample, "%.17g 0", value);
        const program_run run = run_reconstruct("testcases=1\n" + constant_case(sample));
        ASSERT_EQ(run.status, 0) << value << "\n" << run.err;
        ASSERT_EQ(run.out_lines().size(), 2u);
        for (const std::string& line : run.out_lines()) {
            const double magnitude = std::strtod(line.c_str(), nullptr);
            // Seven digits printed; the smallest subnormal has no digits to spare.
            EXPECT_NEAR(magnitude / value, 1.0, value < 1e-320 ? 0.5 : 1e-6) << line;
        }
    }
}

// What a double cannot hold is refused, not printed as inf: a(0, 0) = sqrt(4 pi) f of a constant
// f = 1e308 for the coefficients file, |f| of f = 1.7e308 (1 + i) on standard output. The values
// themselves, as "re im", are printed.
TEST(ProgramSamples, ResultsBeyondTheDoubleRangeAreRefused) {
    const scratch_dir dir;
    const std::string coefficients = dir / "c.txt";
    const std::string huge = "testcases=1\n" + constant_case("1e308 0");
    const std::string huge_complex = "testcases=1\n" + constant_case("1.7e308 1.7e308");
    struct row {
        std::string script;
        std::vector<std::string> args;
        std::string error; // "": status 0
    } rows[] = {
        {huge,
         {"--coefficients", coefficients},
         "error: test case 1: the coefficients are too large for a double (the samples' magnitude "
         "is near the largest finite one)"},
        {huge_complex,
         {},
         "error: test case 1: |f| at evaluation node 1 is too large for a double"},
        {huge_complex, {"--output", "complex"}, ""},
        {huge, {}, ""},
    };
    for (const row& r : rows) {
        const program_run run = run_reconstruct(r.script, r.args);
        if (r.error.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out.find("inf"), std::string::npos) << run.out;
            EXPECT_EQ(run.out_lines().size(), 2u);
        } else {
            EXPECT_EQ(run.status, 2) << r.error;
            EXPECT_EQ(run.out, "");
            ASSERT_FALSE(run.err_lines().empty());
            EXPECT_EQ(run.err_lines().back(), r.error);
        }
    }
}

// An exception from below the program (here the input's stream buffer throws it in the second
// test case) ends the run with one line, not with an abort; the first test case keeps its
// output. gorx::error is data the reconstruction refuses (status 2), anything else a bug (4).
TEST(ProgramFiles, AnErrorFromBelowIsReportedNotAborted) {
    struct failing_input : std::stringbuf {
        bool library_error;
        failing_input(const std::string& text, bool library)
            : std::stringbuf(text), library_error(library) {}
        int_type underflow() override {
            const int_type c = std::stringbuf::underflow();
            if (c != traits_type::eof()) return c;
            if (library_error) throw gorx::error("gorx::test: the data cannot be used");
            throw std::length_error("vector too long");
        }
    };
    const auto text_of = [](std::FILE* file) {
        std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
        std::rewind(file);
        text.resize(std::fread(text.data(), 1, text.size(), file));
        std::fclose(file);
        return text;
    };
    const std::string script =
        "testcases=2\n" + constant_case("1 0") + "vexil=0\nbandwidth=2\nnodes=12\n";
    struct row {
        bool library;
        int status;
        std::string line;
    } rows[] = {
        {true, 2, "error: test case 2: gorx::test: the data cannot be used\n"},
        {false, 4, "error: test case 2: unexpected failure: vector too long\n"},
    };
    for (const row& r : rows) {
        failing_input input(script, r.library);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        EXPECT_EQ(gorx::driver::run_script(input, out, err), r.status);
        const std::string output = text_of(out), error = text_of(err);
        EXPECT_EQ(output, "1.000000e+000\n1.000000e+000\n");
        EXPECT_EQ(error.substr(error.rfind('\n', error.size() - 2) + 1), r.line);
    }
}

} // namespace
