// Fast node transforms of one, two and three dimensions on problems of the same size as the
// two-dimensional benchmark (bench_nonequispaced.cpp): for its bandwidth B, about the same number
// of coefficients N_total ~ (2B+2)^2, the same node count M, cut-off m = 6, PRE_TENSOR_PSI (flags
// 0x611, with node ordering 0x1611) and per-axis oversampling ~2 (n = 2(N-2) per axis, the
// spherical shape N = 2B'+2, n = 4B'). Per axis:
//   d = 1: N = 4B^2 + 2,                 n = 8B^2
//   d = 2: N = 2B + 2,                   n = 4B
//   d = 3: N = even nearest (2B+2)^(2/3), n = 2(N - 2)
// The window work per node grows as (2m+2)^d = 14, 196, 2744 points; the d = 2 rows of this
// program are the baseline of the same run. Reports nodes per second.
#include "bench/random_plans.hpp"

#include <gorx/nonequispaced.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct axis_sizes {
    int N;
    int n;
};

axis_sizes sizes(int d, int B) {
    if (d == 1) return {4 * B * B + 2, 8 * B * B};
    if (d == 2) return {2 * B + 2, 4 * B};
    const double edge = std::cbrt(static_cast<double>(2 * B + 2) * (2 * B + 2));
    const int N = 2 * static_cast<int>(std::lround(edge / 2));
    return {N, 2 * (N - 2)};
}

/// The plan of d dimensions of the same size as the 2-d one of bandwidth B.
gorx_bench::random_node_plan node_plan(int d, int B, int M, bool ordered) {
    const axis_sizes s = sizes(d, B);
    const std::vector<int> N(static_cast<std::size_t>(d), s.N), n(static_cast<std::size_t>(d), s.n);
    const std::uint32_t flags = PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS |
                                (ordered ? IMPLY_ORDER_NODES : 0u);
    return gorx_bench::random_node_plan(N, n, M, flags);
}

template <bool forward> void BM_transform(benchmark::State& state) {
    const auto d = static_cast<int>(state.range(0)), B = static_cast<int>(state.range(1));
    const auto M = static_cast<int>(state.range(2));
    auto plan = node_plan(d, B, M, state.range(3) != 0);
    for (auto _ : state) {
        if constexpr (forward)
            gorx_trafo(plan.get());
        else
            gorx_adjoint(plan.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * M);
    state.counters["N_total"] = static_cast<double>(plan.get()->N_total);
    state.counters["grid"] = static_cast<double>(plan.get()->grid_total);
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"d", "B", "M", "ordered"});
    for (const int B : {32, 64, 128})
        for (const int M : {10'000, 100'000})
            for (const int ordered : {0, 1})
                for (const int d : {1, 2, 3}) b->Args({d, B, M, ordered});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_transform<true>)->Name("trafo")->Apply(shapes);
BENCHMARK(BM_transform<false>)->Name("adjoint")->Apply(shapes);

} // namespace
