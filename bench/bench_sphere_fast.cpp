// The fast spherical transforms against the direct sums, the two stages of the pipeline on
// their own, and the module precomputation, at the program's settings (cut-off 6,
// PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS).
#include "bench/random_plans.hpp"

#include <gorx/sphere.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

namespace {

using prepared_plan = gorx_bench::random_sphere_plan;

template <bool forward, bool fast> void BM_transform(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    prepared_plan p(N, M, forward ? VEXIL_KEEP_F_HAT : VEXIL_CLEAR_UNUSED);
    for (auto _ : state) {
        if (forward)
            fast ? vexil_trafo(&p.plan) : vexil_trafo_direct(&p.plan);
        else
            fast ? vexil_adjoint(&p.plan) : vexil_adjoint_direct(&p.plan);
        benchmark::DoNotOptimize(forward ? p.plan.f[0] : p.plan.f_hat[0]);
    }
    state.SetItemsProcessed(state.iterations() * M);
}

// The polynomial stage of one forward transform: 2N+1 polynomial transforms of length N+1.
void BM_polynomial_stage(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    prepared_plan p(N, 1, 0);
    const std::int64_t width = 2 * N + 2;
    for (auto _ : state) {
        for (int n = -N; n <= N; ++n) {
            gorx_complex* row = p.plan.f_hat + width * (N + 1 - n) + (N + 1);
            fpt_trafo(gorx::sphere::default_tables()->poly_set(), std::abs(n), row + std::abs(n),
                      row, N, 0);
        }
        benchmark::DoNotOptimize(p.plan.f_hat[0]);
    }
}

// The node stage of one forward transform: the two-dimensional nonequispaced FFT.
void BM_node_stage(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    prepared_plan p(N, M, 0);
    p.plan.node_plan.f_hat = p.plan.f_hat;
    for (auto _ : state) {
        gorx_trafo_2d(&p.plan.node_plan);
        benchmark::DoNotOptimize(p.plan.f[0]);
    }
    state.SetItemsProcessed(state.iterations() * M);
}

// vexil_precompute_x: the node-dependent window data of the node plan (and its tile order), per
// node, with the program's node flags (0x611) and with node ordering (0x1611).
void BM_precompute_x(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    vexil_precompute(N, 1000.0, 0, 0);
    vexil_sphere_plan plan;
    vexil_init_guru(&plan, N, M, prepared_plan::owned, static_cast<std::uint32_t>(state.range(2)),
                    6);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::int64_t j = 0; j < M; ++j) {
        plan.x[2 * j] = u(rng) - 0.5;
        plan.x[2 * j + 1] = std::acos(2 * u(rng) - 1) / (2 * std::numbers::pi);
    }
    for (auto _ : state) {
        vexil_precompute_x(&plan);
        benchmark::DoNotOptimize(plan.node_plan.psi[0]);
    }
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * M,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    vexil_finalize(&plan);
    vexil_forget();
}

void BM_precompute(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    for (auto _ : state) {
        vexil_precompute(N, 1000.0, 0, 0);
        vexil_forget();
    }
}

void fast_sizes(benchmark::internal::Benchmark* b) {
    for (int M : {10000, 100000})
        for (int N : {5, 8, 16, 32, 64, 128, 256, 512}) b->Args({N, M});
}

// The direct sums cost O(M N^2): beyond these sizes a single call takes many seconds.
void direct_sizes(benchmark::internal::Benchmark* b) {
    for (int N : {5, 8, 16, 32, 64, 128, 256}) b->Args({N, 10000});
    for (int N : {5, 8, 16, 32, 64}) b->Args({N, 100000});
}

BENCHMARK(BM_transform<true, true>)
    ->Name("vexil_trafo/fast")
    ->Apply(fast_sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_transform<false, true>)
    ->Name("vexil_adjoint/fast")
    ->Apply(fast_sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_transform<true, false>)
    ->Name("vexil_trafo/direct")
    ->Apply(direct_sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_transform<false, false>)
    ->Name("vexil_adjoint/direct")
    ->Apply(direct_sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_polynomial_stage)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_node_stage)->Apply(fast_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_precompute_x)
    ->ArgNames({"N", "M", "node_flags"})
    ->Args({512, 1000000, 0x611})
    ->Args({512, 1000000, 0x1611})
    ->Args({64, 100000, 0x611})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_precompute)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond);

} // namespace
