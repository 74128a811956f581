// Two-dimensional fast node transforms in the spherical transform's configuration: N = 2B+2
// frequencies per axis, FFT length n = 4B, cut-off m = 6, PRE_TENSOR_PSI (flags 0x611), with and
// without node ordering (0x1611), nodes uniform on the torus. Reports nodes per second.
#include "bench/random_plans.hpp"

#include <gorx/nonequispaced.hpp>

#include <gorx/util.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The instruction set of the vector kernels, in the context of every report.
const bool simd_context = (benchmark::AddCustomContext("simd_target", gorx::simd_target()), true);

/// The 2-d plan of the spherical transform's node stage for N = 2B+2 frequencies per axis.
gorx_bench::random_node_plan node_plan(int N, int M, bool ordered) {
    const int B = (N - 2) / 2;
    const int sizes[] = {N, N}, lengths[] = {4 * B, 4 * B};
    const std::uint32_t flags = PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS |
                                (ordered ? IMPLY_ORDER_NODES : 0u);
    return gorx_bench::random_node_plan(sizes, lengths, M, flags);
}

template <bool forward> void BM_transform_2d(benchmark::State& state) {
    const auto N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    auto plan = node_plan(N, M, state.range(2) != 0);
    for (auto _ : state) {
        if constexpr (forward)
            gorx_trafo_2d(plan.get());
        else
            gorx_adjoint_2d(plan.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * M);
    state.counters["n"] = static_cast<double>(plan.get()->n[0]);
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"N", "M", "ordered"});
    for (const int N : {66, 130, 258, 514})
        for (const int M : {10'000, 100'000, 1'000'000})
            for (const int ordered : {0, 1}) b->Args({N, M, ordered});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_transform_2d<true>)->Name("trafo_2d")->Apply(shapes);
BENCHMARK(BM_transform_2d<false>)->Name("adjoint_2d")->Apply(shapes);

} // namespace
