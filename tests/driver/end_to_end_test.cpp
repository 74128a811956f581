// Scripts run through the program with the real solver and spherical transforms: the line
// structure of both streams and the reconstructions they report, on the direct path (N <= 4 or
// vexil=0) and on the fast path.
#include "driver/run_program.hpp"
#include "driver/sphere_samples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace gorx::driver::testing;
using complex = std::complex<double>;

// "%le" keeps 7 significant digits: a printed magnitude is within 5e-7 of its value, relative.
constexpr double printed_precision = 5e-7;

// Consumes one number as the program prints it, "%le" with three exponent digits or inf/nan.
bool consume_number(std::string_view& text) {
    std::size_t i = text.rfind('-', 0) == 0 ? 1 : 0;
    for (std::string_view word : {"inf", "nan"})
        if (text.substr(i, 3) == word) {
            text.remove_prefix(i + 3);
            return true;
        }
    const auto digit = [&](std::size_t at) { return at < text.size() && std::isdigit(text[at]); };
    if (!digit(i) || text.substr(i + 1, 1) != ".") return false;
    for (std::size_t d = i + 2; d < i + 8; ++d)
        if (!digit(d)) return false;
    i += 8;
    if (text.substr(i, 1) != "e" || i + 1 >= text.size() ||
        (text[i + 1] != '+' && text[i + 1] != '-'))
        return false;
    i += 2;
    const std::size_t first_digit = i;
    while (digit(i)) ++i;
    if (i - first_digit < 3) return false;
    text.remove_prefix(i);
    return true;
}

// Whether `line` has the form `pattern`, in which "%n" stands for a printed number and "%*" for
// any non-empty rest of the line.
bool matches(std::string_view line, std::string_view pattern) {
    while (!pattern.empty()) {
        if (pattern.substr(0, 2) == "%n") {
            if (!consume_number(line)) return false;
            pattern.remove_prefix(2);
        } else if (pattern.substr(0, 2) == "%*") {
            return !line.empty();
        } else {
            if (line.empty() || line[0] != pattern[0]) return false;
            line.remove_prefix(1);
            pattern.remove_prefix(1);
        }
    }
    return line.empty();
}

std::vector<double> magnitudes(const program_run& run) {
    std::vector<double> values;
    for (const std::string& line : run.out_lines()) values.push_back(numbers_of(line).at(0));
    return values;
}

// Expects each printed magnitude to be |f| at its evaluation node, to the printed digits.
void expect_reproduced(const program_run& run, const bump_sum& f,
                       const std::vector<sphere_node>& evaluation, const std::string& what) {
    ASSERT_EQ(run.status, 0) << what << "\n" << run.err;
    const std::vector<double> printed = magnitudes(run);
    ASSERT_EQ(printed.size(), evaluation.size()) << what;
    for (std::size_t j = 0; j < evaluation.size(); ++j) {
        const double exact = std::abs(f(evaluation[j]));
        // Print rounding plus a solver error far below it.
        EXPECT_NEAR(printed[j], exact, 2 * printed_precision * exact)
            << what << ", evaluation node " << j;
    }
}

// A function of degree N that the interpolating solver recovers exactly: CGNE's solution is
// the one of the form W^ A^H c, which f is, by the addition theorem, when its bumps sit on
// sample nodes and use the program's damping.
bump_sum recoverable_by_interpolation(int N, const std::vector<sphere_node>& samples) {
    return {N,
            program_damping(N, false),
            {samples[0], samples[samples.size() / 2], samples.back()},
            {complex(1.0, 0.5), complex(-0.25, 1.0), complex(0.5, -0.75)}};
}

TEST(EndToEnd, InterpolationReproducesABandLimitedFunctionAtNewNodes) {
    for (int N = 1; N <= 4; ++N) {
        const int coefficients = (N + 1) * (N + 1);
        for (int M : {coefficients - 1, coefficients / 2 + 1}) {
            const auto samples = spiral_nodes(M);
            const auto evaluation = spiral_nodes(9, 1.0);
            const bump_sum f = recoverable_by_interpolation(N, samples);
            const program_run run =
                run_reconstruct("testcases=1\n" + test_case_text("vexil=1\ngorx=0\nfpt=0\n", N, f,
                                                                 samples, evaluation));
            ASSERT_NE(run.err.find("Optimal interpolation!\n"), std::string::npos);
            expect_reproduced(run, f, evaluation,
                              "N=" + std::to_string(N) + " M=" + std::to_string(M));
        }
    }
}

TEST(EndToEnd, OversampledFitReproducesABandLimitedFunction) {
    // Any function of degree N: consistent samples make the weighted least-squares fit exact.
    // vexil=0 runs the direct transforms at every bandwidth, also beyond the direct dispatch.
    std::vector<std::pair<int, int>> cases;
    for (int N = 0; N <= 4; ++N) {
        cases.emplace_back(N, (N + 1) * (N + 1));
        cases.emplace_back(N, 3 * (N + 1) * (N + 1));
    }
    cases.emplace_back(6, 3 * 49);
    for (const auto& [N, M] : cases) {
        const auto samples = spiral_nodes(M, 0.4);
        const auto evaluation = spiral_nodes(7, 2.0);
        const bump_sum f{N,
                         std::vector<double>(N + 1, 1.0),
                         {{0.3, 1.0}, {2.0, -2.5}},
                         {complex(2.0, -1.0), complex(0.5, 1.5)}};
        const program_run run = run_reconstruct(
            "testcases=1\n" + test_case_text("vexil=0\n", N, f, samples, evaluation));
        ASSERT_EQ(run.err.find("Optimal interpolation!"), std::string::npos);
        expect_reproduced(run, f, evaluation, "N=" + std::to_string(N) + " M=" + std::to_string(M));
    }
}

// The expected standard error of one test case, line by line as patterns for matches(); a
// pattern beginning with "?" is a line that may be absent.
std::vector<std::string> expected_structure(const std::vector<std::string>& echo, int N, int M,
                                            int E, const std::string& npt_line) {
    std::vector<std::string> lines = echo;
    lines.push_back(std::to_string(N));
    lines.push_back(std::to_string(M));
    const bool oversampled = M >= (N + 1) * (N + 1);
    if (!oversampled) {
        lines.push_back(npt_line);
        lines.push_back("Optimal interpolation!");
    }
    for (int j = 0; j < M; ++j) lines.push_back("%n %n %n %n");
    lines.push_back(std::to_string(E));
    for (int j = 0; j < E; ++j) lines.push_back("%n %n");
    if (oversampled) {
        lines.push_back("?warning: %*"); // only when the weights are not Voronoi areas
        for (int j = 0; j < M; ++j) lines.push_back("%n");
        lines.push_back("sum = %n");
    }
    lines.push_back("N_total = " + std::to_string((2 * N + 2) * (2 * N + 2)));
    lines.push_back("M_total = " + std::to_string(M));
    for (int step = 0; step < 29; ++step) lines.push_back("Residual ||r||=%n,");
    return lines;
}

// Matches `lines` against `patterns` one by one.
void expect_lines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns,
                  const std::string& what) {
    std::size_t i = 0;
    for (const std::string& entry : patterns) {
        const bool optional = entry.rfind('?', 0) == 0;
        const std::string_view pattern = std::string_view(entry).substr(optional ? 1 : 0);
        if (i < lines.size() && matches(lines[i], pattern)) {
            ++i;
        } else if (!optional) {
            ADD_FAILURE() << what << ": line " << i + 1 << " is \""
                          << (i < lines.size() ? lines[i] : "<none>") << "\", expected \""
                          << pattern << "\"";
            return;
        }
    }
    EXPECT_EQ(i, lines.size()) << what << ": more lines than expected";
}

TEST(EndToEnd, LinesOfBothStreams) {
    struct row {
        int N, M, E;
        const char* npt_line;
    };
    const row rows[] = {
        {2, 8, 5, "npt = 2, npt_exp = 1"}, // one node short of (N+1)^2: interpolation
        {2, 9, 5, ""},                     // exactly (N+1)^2: weighted fit
        {3, 4, 3, "npt = 4, npt_exp = 2"},
        {0, 1, 2, ""},
        {1, 0, 1, "npt = 1, npt_exp = 0"},
        {4, 30, 0, ""}, // no evaluation nodes: nothing on standard output
    };
    for (const row& r : rows) {
        const std::string what = "N=" + std::to_string(r.N) + " M=" + std::to_string(r.M);
        const auto samples = spiral_nodes(r.M);
        const bump_sum f{
            r.N, std::vector<double>(r.N + 1, 1.0), {{1.0, 0.5}}, {complex(1.0, -2.0)}};
        const program_run run = run_reconstruct(
            "testcases=1\n" + test_case_text("vexil=0\n", r.N, f, samples, spiral_nodes(r.E, 1.0)));
        ASSERT_EQ(run.status, 0) << what << "\n" << run.err;
        const auto lines = run.err_lines();
        expect_lines(lines, expected_structure({"1", "0"}, r.N, r.M, r.E, r.npt_line), what);
        EXPECT_EQ(run.out_lines().size(), static_cast<std::size_t>(r.E)) << what;
        if (r.E > 0) {
            for (const std::string& line : run.out_lines())
                EXPECT_TRUE(matches(line, "%n")) << what << ": " << line;
        }

        // The first residual is ||y||_W, with the printed weights when the fit is weighted.
        if (r.M == 0 || ::testing::Test::HasFailure()) continue;
        const bool oversampled = r.M >= (r.N + 1) * (r.N + 1);
        const std::size_t first_sample = oversampled ? 4 : 6;
        const auto weight_line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("sum = ", 0) == 0;
        });
        double norm2 = 0;
        for (int j = 0; j < r.M; ++j) {
            const auto echo = numbers_of(lines[first_sample + j]);
            const double w = oversampled ? numbers_of(*(weight_line - r.M + j)).at(0) : 1.0;
            norm2 += w * (echo[2] * echo[2] + echo[3] * echo[3]);
        }
        const auto residual = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("Residual", 0) == 0;
        });
        const double first = numbers_of(residual->substr(residual->find('=') + 1)).at(0);
        // Each echoed factor carries the print rounding; the norm's square root halves it.
        EXPECT_NEAR(first, std::sqrt(norm2), 4 * printed_precision * first) << what;
    }
}

TEST(EndToEnd, VexilZeroComputesWhatTheDirectDispatchComputes) {
    // For N <= 4 vexil_trafo takes the direct path whatever the switches, and vexil=0 runs the
    // direct transforms themselves: the same products in the same order, so the same digits.
    for (int M : {15, 40}) {
        const int N = 3;
        const auto samples = spiral_nodes(M, 0.2);
        const auto evaluation = spiral_nodes(6, 1.3);
        const bump_sum f = recoverable_by_interpolation(N, samples);
        const auto run_with = [&](const std::string& switches) {
            return run_reconstruct("testcases=1\n" +
                                   test_case_text(switches, N, f, samples, evaluation));
        };
        const program_run direct = run_with("vexil=0\n");
        ASSERT_EQ(direct.status, 0) << direct.err;
        const auto tail = [](const std::string& err) { return err.substr(err.find("N_total")); };
        for (const char* switches :
             {"vexil=1\ngorx=0\nfpt=0\n", "vexil=1\ngorx=1\ncutoff=6\nfpt=1\nthreshold=1000\n"}) {
            const program_run dispatched = run_with(switches);
            ASSERT_EQ(dispatched.status, 0) << dispatched.err;
            EXPECT_EQ(dispatched.out, direct.out) << switches;
            EXPECT_EQ(tail(dispatched.err), tail(direct.err)) << switches;
        }
        EXPECT_EQ(magnitudes(direct).size(), evaluation.size());
    }
}

TEST(EndToEnd, ConvergedIterationKeepsItsSolution) {
    // Bandwidth 0 is solved exactly by the first step; the next one would divide 0 by 0. The
    // program keeps the exact solution and repeats the last residual norm.
    struct row {
        const char* script;
        std::vector<double> magnitudes;
    };
    const row rows[] = {
        {"vexil=0\nbandwidth=0\nnodes=1\n1 1 3 4\nnodes_eval=2\n0 0\n3 3\n", {5.0, 5.0}},
        {"vexil=0\nbandwidth=0\nnodes=2\n1 1 3 4\n2 2 3 4\nnodes_eval=1\n0.5 -1\n", {5.0}},
    };
    for (const row& r : rows) {
        const program_run run = run_reconstruct(std::string("testcases=1\n") + r.script);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("nan"), std::string::npos) << run.err;
        const std::vector<double> printed = magnitudes(run);
        ASSERT_EQ(printed.size(), r.magnitudes.size());
        for (std::size_t j = 0; j < printed.size(); ++j)
            EXPECT_NEAR(printed[j], r.magnitudes[j], printed_precision * r.magnitudes[j]);
        const auto lines = run.err_lines();
        EXPECT_EQ(lines.back(), lines[lines.size() - 2]); // steps after convergence: none
    }
}

TEST(EndToEnd, TestCasesAreIndependent) {
    // Two different test cases in one run print exactly what each prints alone.
    const auto samples = spiral_nodes(12);
    const std::string first = test_case_text(
        "vexil=0\n", 3, recoverable_by_interpolation(3, samples), samples, spiral_nodes(4, 1.0));
    const auto more = spiral_nodes(20, 0.7);
    const std::string second =
        test_case_text("vexil=1\ngorx=0\nfpt=0\n", 2,
                       bump_sum{2, std::vector<double>(3, 1.0), {{0.5, 0.5}}, {complex(0.0, 1.0)}},
                       more, spiral_nodes(3, 2.0));
    const program_run both = run_reconstruct("testcases=2\n" + first + second);
    const program_run one = run_reconstruct("testcases=1\n" + first);
    const program_run two = run_reconstruct("testcases=1\n" + second);
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, one.out + two.out);
    EXPECT_EQ(both.err, "2\n" + one.err.substr(2) + two.err.substr(2));
}

TEST(EndToEnd, FastPathReproducesABandLimitedFunction) {
    // Bandwidths above 4 run the fast transforms; with either stage direct, or with the direct
    // transforms throughout (vexil=0), the products change by far less than the printed digits.
    // The problems are chosen so that 29 steps converge: every run prints f to 7 digits.
    struct row {
        int N, M;
    };
    const row rows[] = {{6, 30}, {8, 4 * 81}, {12, 3 * 169}};
    for (const row& r : rows) {
        const std::string what = "N=" + std::to_string(r.N) + " M=" + std::to_string(r.M);
        const auto samples = spiral_nodes(r.M, 0.3);
        const auto evaluation = spiral_nodes(11, 1.7);
        const bool oversampled = r.M >= (r.N + 1) * (r.N + 1);
        const bump_sum f = oversampled ? bump_sum{r.N,
                                                  program_damping(r.N, true),
                                                  {{0.4, 1.0}, {2.2, -2.0}},
                                                  {complex(1.0, -0.5), complex(0.5, 1.0)}}
                                       : recoverable_by_interpolation(r.N, samples);
        for (const char* switches : {"vexil=1\ngorx=1\ncutoff=6\nfpt=1\nthreshold=1000\n",
                                     "vexil=1\ngorx=0\nfpt=1\nthreshold=1000\n",
                                     "vexil=1\ngorx=1\ncutoff=6\nfpt=0\n", "vexil=0\n"}) {
            const program_run run = run_reconstruct(
                "testcases=1\n" + test_case_text(switches, r.N, f, samples, evaluation));
            expect_reproduced(run, f, evaluation, what + " " + switches);
        }
    }
}

TEST(Examples, InterpolationScriptReproducesItsFunction) {
    // examples/interpolation_n4.txt samples two bumps of bandwidth 4 centred on its first two
    // nodes (the north pole, weight 1, and a point on the equator, weight i) at 24 < 25 nodes.
    const std::string path = std::string(GORX_EXAMPLES_DIR) + "/interpolation_n4.txt";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::stringstream text;
    text << file.rdbuf();
    const std::string script = text.str();

    std::istringstream items(script);
    std::string item;
    std::vector<std::string> keys;
    while (items >> item && item.rfind("nodes=", 0) != 0) keys.push_back(item);
    EXPECT_EQ(keys.back(), "bandwidth=4");
    const int M = std::stoi(item.substr(6));
    std::vector<sphere_node> samples(M);
    std::vector<complex> values(M);
    for (int j = 0; j < M; ++j) {
        double re = 0, im = 0;
        items >> samples[j].theta >> samples[j].phi >> re >> im;
        values[j] = {re, im};
    }
    items >> item;
    const int E = std::stoi(item.substr(11));
    std::vector<sphere_node> evaluation(E);
    for (auto& node : evaluation) items >> node.theta >> node.phi;
    ASSERT_TRUE(items);
    ASSERT_LT(M, 25);

    const bump_sum f{4, program_damping(4, false), {samples[0], samples[1]}, {1.0, complex(0, 1)}};
    for (int j = 0; j < M; ++j) // the samples are f to the 17 digits written
        EXPECT_LT(std::abs(values[j] - f(samples[j])), 1e-15) << "sample " << j;
    const program_run run = run_reconstruct(script);
    EXPECT_NE(run.err.find("Optimal interpolation!\n"), std::string::npos);
    expect_reproduced(run, f, evaluation, path);
}

} // namespace
