// The fast spherical transforms and the whole program on 1, 2, 4, 8 and every hardware thread.
// The figures to compare are ratios within one run (time on one thread / time on k threads).
//
//   transforms: bandwidth 256, 10^6 random nodes, cut-off 6, threshold 1000 (the program's
//   settings), forward and adjoint;
//   program: one test case of bandwidth 512 and 10^6 sample nodes (least squares, Voronoi
//   weights, 29 steps) and 1000 evaluation nodes, read from memory, output discarded.
#include "driver/program.hpp"

#include <gorx/sphere.hpp>
#include <gorx/threads.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

namespace {

// The transform benchmarks prepare a plan from these settings for a given thread count and time
// repeated calls on it, while the program benchmark feeds a generated script to run_program. Both
// register through thread_counts, which makes the thread count the last argument.
constexpr std::uint32_t owned = VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F;
constexpr std::uint32_t node_flags =
    PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;
constexpr int cutoff = 6;

// Ties the module precomputation to one plan's lifetime: the constructor precomputes before it
// initialises the plan, and the destructor finalizes the plan before dropping the module data.
// That data is global, so two of these should not overlap.
struct threaded_plan {
    vexil_sphere_plan plan;
    threaded_plan(int N, int M, std::uint32_t flags, int threads) {
        vexil_precompute_threads(N, 1000.0, 0, 0, threads);
        vexil_init_guru_threads(&plan, N, M, owned | flags, node_flags, cutoff, threads);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::int64_t j = 0; j < M; ++j) {
            plan.x[2 * j] = u(rng) - 0.5;
            // The arc cosine of a uniform value in [-1, 1) spreads nodes evenly over the sphere's
            // area; dividing by 2 pi maps it to [0, 0.5]. A draw of 0.5 gives pi/2 and so 0.25,
            // the equator.
            plan.x[2 * j + 1] = std::acos(2 * u(rng) - 1) / (2 * std::numbers::pi);
            plan.f[j] = {u(rng), u(rng)};
        }
        for (std::int64_t i = 0; i < plan.N_total; ++i) plan.f_hat[i] = {u(rng), u(rng)};
        // Has to follow the node loop, because the window data is computed from plan.x.
        vexil_precompute_x(&plan);
    }
    ~threaded_plan() {
        vexil_finalize(&plan);
        vexil_forget();
    }
};

template <bool forward> void BM_sphere(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    // The forward case transforms the same coefficients on every iteration, so it asks for f_hat
    // to be kept.
    threaded_plan p(N, M, forward ? VEXIL_KEEP_F_HAT : VEXIL_CLEAR_UNUSED, threads);
    for (auto _ : state) {
        forward ? vexil_trafo(&p.plan) : vexil_adjoint(&p.plan);
        benchmark::DoNotOptimize(forward ? p.plan.f[0] : p.plan.f_hat[0]);
    }
    state.SetItemsProcessed(state.iterations() * M);
}

std::string program_script(int N, int M, int evaluation) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string s = "testcases=1\nvexil=1\ngorx=1\ncutoff=6\nfpt=1\nthreshold=1000\n";
    s += "bandwidth=" + std::to_string(N) + "\nnodes=" + std::to_string(M) + "\n";
    char line[128];
    // Evaluation nodes draw the same two random numbers as sample nodes; re and im are computed
    // from the angles and use up none.
    auto node = [&](bool value) {
        const double theta = std::acos(2 * u(rng) - 1), phi = 2 * std::numbers::pi * u(rng);
        const double re = std::cos(3 * theta) * std::sin(phi), im = std::sin(2 * theta);
        // A "%.17g" number takes at most 24 characters, so four with separators and the terminator
        // need at most 101 of the 128 bytes.
        if (value)
            std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", theta, phi, re, im);
        else
            std::snprintf(line, sizeof line, "%.17g %.17g\n", theta, phi);
        s += line;
    };
    for (int j = 0; j < M; ++j) node(true);
    s += "nodes_eval=" + std::to_string(evaluation) + "\n";
    for (int j = 0; j < evaluation; ++j) node(false);
    return s;
}

void BM_program(benchmark::State& state) {
    // Static, so the million-line script is built once and shared by all thread counts.
    static const std::string script = program_script(512, 1000000, 1000);
    const std::string threads = std::to_string(state.range(0));
    const char* const argv[] = {"gorx-reconstruct", "--quiet", "--threads", threads.c_str()};
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        // Reading consumes the buffer, so each run needs a fresh one.
        std::stringbuf input(script);
        benchmark::DoNotOptimize(gorx::driver::run_program(4, argv, input, sink, sink));
    }
    std::fclose(sink);
}

void thread_counts(benchmark::internal::Benchmark* b, std::vector<std::int64_t> head) {
    for (const int t : {1, 2, 4, 8}) {
        auto args = head;
        args.push_back(t);
        b->Args(args);
    }
    // Adds the machine's own count only if the loop has not: 16 hardware threads give 1, 2, 4, 8,
    // 16, but 8 give just the four.
    if (gorx::hardware_threads() != 1 && gorx::hardware_threads() != 2 &&
        gorx::hardware_threads() != 4 && gorx::hardware_threads() != 8) {
        head.push_back(gorx::hardware_threads());
        b->Args(head);
    }
}

} // namespace

// Wall time is what shows the speedup; the default CPU time covers the main thread alone and would
// miss work done on others.
BENCHMARK(BM_sphere<true>)
    ->Apply([](auto* b) {
        thread_counts(b, {256, 1000000});
    }) -> ArgNames({"N", "M", "threads"}) -> Unit(benchmark::kMillisecond) -> UseRealTime();
BENCHMARK(BM_sphere<false>)
    ->Apply([](auto* b) {
        thread_counts(b, {256, 1000000});
    }) -> ArgNames({"N", "M", "threads"}) -> Unit(benchmark::kMillisecond) -> UseRealTime();
BENCHMARK(BM_program)
    ->Apply([](auto* b) { thread_counts(b, {}); }) -> ArgNames({"threads"})
        -> Unit(benchmark::kSecond) -> Iterations(1) -> UseRealTime();
