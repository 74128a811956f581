// The program's fit options (--real, --damping, --tolerance, --max-steps, --regularization):
// the library's fit recovers band-limited fields, the options are listed and checked, and a fit
// that cannot be represented is an error, not an abort.
#include "driver/run_program.hpp"
#include "driver/sphere_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace gorx::driver::testing;
using complex = std::complex<double>;

// Y_k^n without the Condon-Shortley phase, from std::sph_legendre (which has it).
complex harmonic(int k, int n, double theta, double phi) {
    const int m = std::abs(n);
    return (m % 2 ? -1.0 : 1.0) * std::sph_legendre(k, m, theta) * std::polar(1.0, n * phi);
}

std::string temporary_path(const char* name) {
    return ::testing::TempDir() + name + std::to_string(::getpid());
}

TEST(FitOptions, RealFitRecoversTheCoefficientsOfARealField) {
    // f = sum_j c_j K(w . v_j) with complex c_j: its real part, a real field of degree N, has
    // the coefficients d_k sum_j Re(c_j) conj(Y_k^n(v_j)). The imaginary parts of the samples
    // must be ignored.
    const int N = 10;
    const bump_sum f{N,
                     program_damping(N, true),
                     {{0.4, 1.0}, {2.0, -2.5}},
                     {complex(1.0, -0.5), complex(-0.7, 2.0)}};
    const auto samples = spiral_nodes(400, 0.3), evaluation = spiral_nodes(9, 1.1);
    for (const char* switches : {"vexil=0\n", "vexil=1\ngorx=1\ncutoff=7\nfpt=1\nthreshold=10\n"}) {
        const std::string path = temporary_path("fit_coefficients");
        const std::string script =
            "testcases=1\n" + test_case_text(switches, N, f, samples, evaluation);
        const program_run run =
            run_reconstruct(script, {"--real", "--damping", "none", "--tolerance", "1e-12",
                                     "--max-steps", "1000", "--coefficients", path, "--quiet"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("stop: converged"), std::string::npos) << run.err;
        std::ifstream file(path);
        double worst = 0.0;
        int lines = 0;
        for (int number, k, n; file >> number >> k >> n; ++lines) {
            double re = 0, im = 0;
            file >> re >> im;
            complex expected = 0.0;
            for (std::size_t j = 0; j < f.centres.size(); ++j)
                expected += f.d[k] * f.weights[j].real() *
                            std::conj(harmonic(k, n, f.centres[j].theta, f.centres[j].phi));
            worst = std::max(worst, std::abs(complex(re, im) - expected));
        }
        std::remove(path.c_str());
        EXPECT_EQ(lines, (N + 1) * (N + 1));
        EXPECT_LT(worst, 1e-8) << switches;
        // The output is the real field itself at the evaluation nodes.
        const auto printed = run.out_lines();
        ASSERT_EQ(printed.size(), evaluation.size());
        for (std::size_t j = 0; j < printed.size(); ++j)
            EXPECT_NEAR(numbers_of(printed[j]).at(0), f(evaluation[j]).real(), 1e-6) << j;
    }
}

TEST(FitOptions, ListedCheckedAndReported) {
    const program_run help = run_reconstruct("", {"--help"});
    for (const char* option : {"--real", "--damping none|S", "--tolerance T", "--max-steps K",
                               "--regularization LAMBDA|gcv"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const std::vector<std::vector<std::string>> bad = {
        {"--tolerance", "-1"},       {"--tolerance", "nan"},      {"--max-steps", "x"},
        {"--max-steps", "-3"},       {"--damping", "some"},       {"--regularization", "-1"},
        {"--regularization", "inf"}, {"--regularization", "gvc"}, {"--tolerance"},
    };
    for (const auto& args : bad) {
        const program_run run = run_reconstruct("testcases=0\n", args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    }
    // gcv on noisy samples: the lambda it chose is reported.
    const bump_sum f{6, program_damping(6, true), {{0.4, 1.0}}, {complex(1.0, 0.0)}};
    const std::string script =
        "testcases=1\n" +
        test_case_text("vexil=0\n", 6, f, spiral_nodes(300, 0.2), spiral_nodes(3, 0.5));
    const program_run gcv = run_reconstruct(script, {"--regularization", "gcv", "--quiet"});
    ASSERT_EQ(gcv.status, 0) << gcv.err;
    EXPECT_NE(gcv.err.find("lambda = "), std::string::npos) << gcv.err;
}

TEST(FitOptions, UnrepresentableCoefficientsAreAnError) {
    // Twelve samples near the largest double: a(0, 0) = sqrt(4 pi) times their mean overflows.
    std::string script = "testcases=1\nvexil=0\nbandwidth=2\nnodes=12\n";
    for (const auto& p : spiral_nodes(12, 0.0))
        script += std::to_string(p.theta) + " " + std::to_string(p.phi) + " 1.5e308 0\n";
    script += "nodes_eval=1\n0.5 0.5\n";
    const program_run run = run_reconstruct(script, {"--real", "--quiet"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.err.find("error: test case 1: "), std::string::npos) << run.err;
}

} // namespace
