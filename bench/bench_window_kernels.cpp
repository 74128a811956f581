// The window stage alone of the spherical node transform (bandwidth 256, 10^6 random nodes,
// cut-off 6: a 1024 x 1024 grid, nodes in half its columns): the gather of the forward transform
// and the scatter of the adjoint on 1, 2, 4 and 8 threads, and on one thread for the cut-offs
// 8 ... 12, whose time should grow with the (2m+2)^2 window points. The figures to compare are
// ratios within one run (time on one thread / time on k threads, scatter / gather, cut-off m /
// cut-off 6).
#include "bench/random_plans.hpp"
#include "nonequispaced/tensor_kernel_2d.hpp"

#include <gorx/util.hpp>

#include <benchmark/benchmark.h>

namespace {

// The instruction set of the vector kernels, in the context of every report.
const bool simd_context = (benchmark::AddCustomContext("simd_target", gorx::simd_target()), true);

template <bool forward> void BM_window(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const int m = static_cast<int>(state.range(3));
    gorx_bench::random_sphere_plan p(N, M, VEXIL_KEEP_F_HAT, m, threads);
    gorx_plan* node = &p.plan.node_plan;
    if (!gorx::nonequispaced::tensor_kernel_2d_serves(node)) {
        state.SkipWithError("the tensor kernels do not serve the plan");
        return;
    }
    node->grid_hat = node->fft_in; // as the transforms set them
    node->grid = node->fft_out;
    for (auto _ : state) {
        forward ? gorx::nonequispaced::tensor_gather_2d(node)
                : gorx::nonequispaced::tensor_scatter_2d(node);
        benchmark::DoNotOptimize(forward ? node->f[0] : node->grid[0]);
    }
    state.SetItemsProcessed(state.iterations() * M);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const int threads : {1, 2, 4, 8}) b->Args({256, 1000000, threads, 6});
    for (const int m : {8, 9, 10, 12}) b->Args({256, 1000000, 1, m});
}

} // namespace

BENCHMARK(BM_window<true>)
    ->Apply(sizes)
    ->ArgNames({"N", "M", "threads", "m"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_window<false>)
    ->Apply(sizes)
    ->ArgNames({"N", "M", "threads", "m"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
