// The node transform of the spherical fit at bandwidths B = 900 ... 1100 with 100 nodes, as the
// one-thread program makes and runs it: the plan made from scratch (FFTW's wisdom forgotten
// first, so the FFT planning is paid each time as in a fresh process), then 30 forward and 30
// adjoint transforms, which is what 29 solver steps and the evaluation take. Grid lengths
// 4B with large prime factors (905: 2^2 5 181, 1086: 2^3 3 181) sit beside powers of two (1024)
// and smooth lengths; the time per grid point (counter "ns_per_point") should be level across
// them.
#include "bench/random_plans.hpp"

#include <gorx/nonequispaced.hpp>

#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

template <int transforms> void BM_plan_and_solve(benchmark::State& state) {
    const auto B = static_cast<int>(state.range(0));
    const int sizes[] = {2 * B + 2, 2 * B + 2}, lengths[] = {4 * B, 4 * B};
    constexpr std::uint32_t flags =
        PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS | IMPLY_ORDER_NODES;
    for (auto _ : state) {
        fftw_forget_wisdom();
        gorx_bench::random_node_plan plan(sizes, lengths, 100, flags);
        for (int step = 0; step < transforms / 2; ++step) {
            gorx_trafo_2d(plan.get());
            gorx_adjoint_2d(plan.get());
        }
        benchmark::ClobberMemory();
    }
    // Seconds per 10^9 grid points of (4B)^2, i.e. nanoseconds per point.
    state.counters["ns_per_point"] = benchmark::Counter(
        16e-9 * B * B, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bandwidths(benchmark::internal::Benchmark* b) {
    b->ArgName("B");
    for (const int B : {900, 905, 960, 1000, 1009, 1024, 1050, 1086, 1100}) b->Args({B});
    b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK(BM_plan_and_solve<0>)->Name("node_transform_plan")->Apply(bandwidths);
BENCHMARK(BM_plan_and_solve<60>)->Name("node_transform_plan_and_60_transforms")->Apply(bandwidths);

} // namespace
