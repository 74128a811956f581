// The 2-d FFT of a node transform, as the transforms run it (execute_fft), on grids n x n with
// the coefficient box N = n/2 of the spherical plans, on 1, 2, 4 and 8 threads; beside it FFTW's
// measured whole 2-d plan of the same problem on one thread. Plan making with the program's
// flags at n = 2048 (1-d pass plans measured, the 2-d plans estimated) is timed once.
#include "nonequispaced/threaded_fft.hpp"

#include <gorx/nonequispaced.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t program_flags =
    PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;
constexpr unsigned program_planner = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;

struct fft_plan {
    gorx_plan plan{};
    std::vector<gorx_complex> box_values; // grid_hat with the box filled, zero elsewhere
    fft_plan(int n, int threads) {
        const int N[2] = {n / 2, n / 2}, sizes[2] = {n, n};
        gorx_init_guru_threads(&plan, 2, N, 1, sizes, 6, program_flags, program_planner, threads);
        plan.grid_hat = plan.fft_in;
        plan.grid = plan.fft_out;
        box_values.assign(static_cast<std::size_t>(plan.grid_total), gorx_complex{});
        for (std::int64_t r = 0; r < n; ++r)
            for (std::int64_t c = 0; c < n; ++c)
                if ((r < n / 4 || r >= n - n / 4) && (c < n / 4 || c >= n - n / 4))
                    box_values[r * n + c] = {static_cast<double>((r * 7 + c) % 5), 1.0};
        refill();
        std::fill_n(plan.fft_out, plan.grid_total, gorx_complex{0.5, 0.25});
    }
    ~fft_plan() { gorx_finalize(&plan); }
    void refill() { std::copy(box_values.begin(), box_values.end(), plan.fft_in); }
};

void BM_node_fft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const bool forward = state.range(2) != 0;
    fft_plan p(n, threads);
    for (auto _ : state) {
        if (forward) {
            state.PauseTiming();
            p.refill();
            state.ResumeTiming();
        }
        gorx::nonequispaced::execute_fft(&p.plan, forward);
        benchmark::DoNotOptimize(p.plan.fft_out[0]);
    }
}

/// FFTW's whole 2-d plan, measured without buffered algorithms, one thread.
void BM_whole_fft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool forward = state.range(2) != 0;
    fft_plan p(n, 1);
    const int sizes[2] = {n, n};
    auto* in = reinterpret_cast<fftw_complex*>(p.plan.fft_in);
    auto* out = reinterpret_cast<fftw_complex*>(p.plan.fft_out);
    fftw_plan whole = fftw_plan_dft(2, sizes, forward ? in : out, forward ? out : in,
                                    forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                    FFTW_MEASURE | FFTW_NO_BUFFERING | FFTW_DESTROY_INPUT);
    p.refill();
    for (auto _ : state) {
        if (forward) {
            state.PauseTiming();
            p.refill();
            state.ResumeTiming();
        }
        fftw_execute(whole);
        benchmark::DoNotOptimize(p.plan.fft_out[0]);
    }
    fftw_destroy_plan(whole);
}

/// Making (and releasing) a node plan of the program's flags, n = 2048 as for bandwidth 512;
/// the first run pays the measuring, later ones reuse FFTW's wisdom.
void BM_plan_making(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        fft_plan p(2048, threads);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void sizes_and_threads(benchmark::internal::Benchmark* b) {
    for (const int n : {128, 256, 512, 1024, 2048})
        for (const int threads : {1, 2, 4, 8})
            for (const int forward : {1, 0}) b->Args({n, threads, forward});
}

} // namespace

BENCHMARK(BM_plan_making)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_node_fft)
    ->Apply(sizes_and_threads)
    ->ArgNames({"n", "threads", "forward"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_whole_fft)
    ->Apply([](auto* b) {
        for (const int n : {128, 256, 512, 1024, 2048})
            for (const int forward : {1, 0}) b->Args({n, 1, forward});
    }) -> ArgNames({"n", "threads", "forward"}) -> Unit(benchmark::kMillisecond) -> UseRealTime();
