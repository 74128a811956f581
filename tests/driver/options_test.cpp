// The program's options (--output complex, --coefficients FILE, --quiet) and the test-case flow:
// everything read and checked before the reconstruction, and no nan or abort for input that
// merely is empty, extreme or truncated.
#include "driver/run_program.hpp"
#include "driver/sphere_samples.hpp"

#include <gorx/reconstruction.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace gorx::driver::testing;
using complex = std::complex<double>;

// Two test cases: an oversampled fit on the fast path and an interpolation on the direct one.
struct two_cases {
    // At bandwidth N there are (N+1)^2 coefficients: the 150 samples exceed the 49 of N = 6, while
    // the 12 samples fall short of the 16 of N = 3.
    std::vector<sphere_node> samples = spiral_nodes(150, 0.3), few = spiral_nodes(12, 0.1);
    // Both cases share these 7 nodes, so a run prints 14 result lines.
    std::vector<sphere_node> evaluation = spiral_nodes(7, 1.7);
    // The leading 6 and 3 must match the bandwidths handed to test_case_text below. The damping
    // flag is true where samples outnumber coefficients.
    bump_sum f{6, program_damping(6, true), {{0.4, 1.0}}, {complex(1.0, -0.5)}};
    bump_sum g{3, program_damping(3, false), {{1.0, 2.0}}, {complex(0.0, 1.0)}};
    std::string script() const {
        return "testcases=2\n" +
               test_case_text("vexil=1\ngorx=1\ncutoff=6\nfpt=1\nthreshold=1000\n", 6, f, samples,
                              evaluation) +
               test_case_text("vexil=0\n", 3, g, few, evaluation);
    }
};

// The process id keeps test processes running side by side apart. Within one process the same name
// gives the same path, and the caller removes the file.
std::string temporary_path(const char* name) {
    return ::testing::TempDir() + name + std::to_string(::getpid());
}

TEST(Options, OutputComplexGivesTheValuesWhoseMagnitudesArePrinted) {
    const two_cases c;
    const program_run plain = run_reconstruct(c.script());
    const program_run values = run_reconstruct(c.script(), {"--output", "complex"});
    ASSERT_EQ(values.status, 0) << values.err;
    EXPECT_EQ(values.err, plain.err);
    const auto magnitudes = plain.out_lines(), pairs = values.out_lines();
    // Checked before the loop because magnitudes is indexed by positions in pairs.
    ASSERT_EQ(pairs.size(), magnitudes.size());
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        const auto v = numbers_of(pairs[j]);
        ASSERT_EQ(v.size(), 2u) << pairs[j];
        const double m = numbers_of(magnitudes[j]).at(0);
        // Six printed decimals can alone shift a magnitude by a relative 5e-7, so the bound is
        // relative and leaves room for rounding on both sides. A magnitude of 0 would demand an
        // exact match.
        EXPECT_NEAR(std::hypot(v[0], v[1]), m, 1e-6 * m) << j;
    }
}

TEST(Options, CoefficientsFileHoldsWhatThePrintedValuesCameFrom) {
    const two_cases c;
    const std::string path = temporary_path("coefficients");
    const program_run run = run_reconstruct(c.script(), {"--coefficients", path});
    ASSERT_EQ(run.status, 0) << run.err;
    // The option only adds a file; standard output must equal that of a run without it.
    EXPECT_EQ(run.out, run_reconstruct(c.script()).out);
    std::ifstream file(path);
    // One set per test case, sized by its bandwidth. The file counts cases from 1, hence the index
    // number - 1 below.
    std::vector<gorx::coefficients> fitted = {gorx::coefficients(6), gorx::coefficients(3)};
    std::size_t lines = 0;
    // The loop ends at the first record whose three leading integers cannot be read, normally the
    // end of the file, so lines counts the records.
    for (int number, k, n; file >> number >> k >> n; ++lines) {
        double re = 0, im = 0;
        file >> re >> im;
        // Guards the index into fitted against a stray case number.
        ASSERT_TRUE(number == 1 || number == 2) << number;
        fitted[number - 1](k, n) = {re, im};
    }
    std::remove(path.c_str());
    // One line per coefficient: (6+1)^2 = 49 and (3+1)^2 = 16.
    EXPECT_EQ(lines, 49u + 16u);
    // Each case's coefficients, evaluated anew, give the magnitudes printed for it.
    std::vector<gorx::node> at;
    for (const auto& p : c.evaluation) at.push_back({p.theta, p.phi});
    const auto printed = run.out_lines();
    for (std::size_t t = 0; t < 2; ++t) {
        const auto f = gorx::evaluate(fitted[t], at);
        for (std::size_t j = 0; j < at.size(); ++j) {
            const double m = numbers_of(printed[t * at.size() + j]).at(0);
            EXPECT_NEAR(std::abs(f[j]), m, 1e-6 * m) << t << " " << j;
        }
    }
}

TEST(Options, QuietLeavesOutTheEchoOfNodesAndWeights) {
    const two_cases c;
    const program_run full = run_reconstruct(c.script());
    const program_run quiet = run_reconstruct(c.script(), {"--quiet"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, full.out);
    // Full: count; case 1: 5 switches, N, M, M nodes, E, E nodes, M weights, sum, 2 totals, 29
    // residuals; case 2: switch, N, M, 2 npt lines, M nodes, E, E nodes, 2 totals, 29 residuals.
    const auto lines = full.err_lines();
    // The first 8 lines are the count, 5 switches, N and M. From here i walks the full echo, and
    // only the ranges that quiet mode keeps are copied.
    std::vector<std::string> expected(lines.begin(), lines.begin() + 8);
    std::size_t i = 8 + 150;
    expected.push_back(lines[i]); // E
    // Moves i from 158 to 317, the first total of case 1. The sum of the weights is skipped too,
    // as quiet mode drops it with them.
    i += 1 + 7 + 150 + 1;         // evaluation nodes, weights, sum
    // Copies 36 lines in one go: the totals and residuals of case 1, then the 5 lines of case 2
    // that precede its nodes.
    expected.insert(expected.end(), lines.begin() + i, lines.begin() + i + 2 + 29 + 5);
    i += 2 + 29 + 5;
    i += 12;
    expected.push_back(lines[i]); // E
    i += 1 + 7;
    expected.insert(expected.end(), lines.begin() + i, lines.end());
    // Comparing the whole list catches a line too many as well as one missing.
    EXPECT_EQ(quiet.err_lines(), expected);
}

TEST(Options, BadOptionsExitWithStatusTwo) {
    struct row {
        std::vector<std::string> args;
        const char* message;
    };
    // The last message stops after the colon because what follows, the reason for the failure, is
    // not compared.
    const row rows[] = {
        {{"--output"}, "error: --output needs a value: complex"},
        {{"--output", "polar"}, "error: unknown --output \"polar\" (magnitude or complex)"},
        {{"--coefficients"}, "error: --coefficients needs a file name"},
        {{"--quiet", "--help"}, "error: --help must be the only argument"},
        {{"--quiet", "-q"}, "error: unknown argument \"-q\""},
        {{"--coefficients", "/nonexistent/directory/file"},
         "error: cannot open \"/nonexistent/directory/file\" for writing: "},
    };
    for (const row& r : rows) {
        const program_run run = run_reconstruct("testcases=0\n", r.args);
        EXPECT_EQ(run.status, 2) << r.message;
        EXPECT_EQ(run.out, "") << r.message;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the message must come before anything else on standard error.
        EXPECT_EQ(run.err.rfind(r.message, 0), 0u) << run.err;
    }
}

TEST(TestCaseFlow, EmptyExtremeAndTruncatedInput) {
    struct row {
        const char* what;
        std::string script;
        int status;
        const char* out;         // expected standard output, or null to skip
        const char* error_start; // the beginning of the last line of standard error
    };
    const row rows[] = {
        {"no samples: the estimate stays zero",
         "vexil=0\nbandwidth=2\nnodes=0\nnodes_eval=2\n1 1\n2 2\n", 0,
         "0.000000e+000\n0.000000e+000\n", "Residual ||r||=0.000000e+000,"},
        {"a cut-off far beyond any window, for the direct path",
         "vexil=1\ngorx=1\ncutoff=1073741822\nfpt=0\nbandwidth=3\nnodes=2\n1 1 1 0\n2 2 0 1\n"
         "nodes_eval=1\n1 1\n",
         0, nullptr, "Residual ||r||="},
        {"a node count that the input does not back", "vexil=0\nbandwidth=3\nnodes=1073741823\n", 2,
         "", "error: test case 1, line 4: expected a colatitude"},
        {"junk after a bandwidth whose tables take minutes",
         "vexil=1\ngorx=1\ncutoff=6\nfpt=1\nthreshold=1000\nbandwidth=4000\nnodes=1\n1 1 1 1\n"
         "nodes_eval=junk\n",
         2, "", "error: test case 1, line 10: expected a node count"},
    };
    for (const row& r : rows) {
        const program_run run = run_reconstruct("testcases=1\n" + r.script);
        EXPECT_EQ(run.status, r.status) << r.what << "\n" << run.err;
        if (r.out) {
            EXPECT_EQ(run.out, r.out) << r.what;
        }
        EXPECT_EQ(run.err.find("nan"), std::string::npos) << r.what;
        const auto lines = run.err_lines();
        // back() on an empty vector is undefined, so an empty error stream has to end the test
        // here.
        ASSERT_FALSE(lines.empty()) << r.what;
        EXPECT_EQ(lines.back().rfind(r.error_start, 0), 0u) << r.what << ": " << lines.back();
    }
}

TEST(TestCaseFlow, SamplesOfAnySizeGiveFiniteResults) {
    // Samples of 2^1000 (about 1e301), whose squares overflow, and of 2^-1000, whose squares
    // underflow: the results are those of the same samples at size 1, scaled.
    const auto samples = spiral_nodes(40, 0.2);
    const auto evaluation = spiral_nodes(5, 1.0);
    const bump_sum f{3, program_damping(3, true), {{0.5, 0.5}}, {complex(1.0, 0.25)}};
    const program_run plain =
        run_reconstruct("testcases=1\n" + test_case_text("vexil=0\n", 3, f, samples, evaluation));
    for (const double size : {0x1p1000, 0x1p-1000}) {
        bump_sum big = f;
        // Multiplying by a power of two changes only the exponent, so the scaled weight carries no
        // rounding error of its own.
        big.weights[0] *= size;
        const program_run run = run_reconstruct(
            "testcases=1\n" + test_case_text("vexil=0\n", 3, big, samples, evaluation));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("nan"), std::string::npos);
        EXPECT_EQ(run.err.find("inf"), std::string::npos);
        const auto lines = run.out_lines(), expected = plain.out_lines();
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t j = 0; j < lines.size(); ++j) {
            const double m = numbers_of(expected[j]).at(0);
            // Dividing by size brings the result back to the scale of the plain run. Both numbers
            // were rounded to six decimals, up to 5e-7 each, which leaves about 1e-6 for
            // differences in the computation.
            EXPECT_NEAR(numbers_of(lines[j]).at(0) / size, m, 2e-6 * m) << size << " " << j;
        }
    }
}

} // namespace
