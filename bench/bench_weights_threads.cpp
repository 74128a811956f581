// The Voronoi areas of M random nodes on several threads, both ways: the triangulation (trmesh_,
// then crlist_ and the fans on the threads) and the regions clipped one by one
// (clipped_region_areas), on the same distinct unit vectors; and the whole weight block
// (voronoi_weights: unit vectors, coincident nodes, then one of the two), which clips on more
// than one thread for large sets.
#include "voronoi/clipping.hpp"
#include "voronoi/regions.hpp"
#include "voronoi/weights.hpp"

#include <gorx/threads.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

struct NodeSet {
    std::vector<double> x, y, z; // unit vectors in the weight block's insertion order
    std::vector<double> angles;  // (phi, theta) / (2 pi) pairs, as voronoi_weights takes them
};

NodeSet random_nodes(int n) {
    NodeSet s{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
              std::vector<double>(2 * static_cast<std::size_t>(n))};
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> uz(-1.0, 1.0), uphi(-std::numbers::pi, std::numbers::pi);
    std::vector<double> x(n), y(n), z(n);
    for (int j = 0; j < n; ++j) {
        const double zj = uz(rng), phi = uphi(rng), r = std::sqrt(1.0 - zj * zj);
        x[j] = r * std::cos(phi), y[j] = r * std::sin(phi), z[j] = zj;
        s.angles[2 * j] = phi / (2 * std::numbers::pi);
        s.angles[2 * j + 1] = std::acos(zj) / (2 * std::numbers::pi);
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::uint64_t> keys(n);
    for (int j = 0; j < n; ++j) keys[j] = gorx::voronoi::curve_key(x[j], y[j], z[j]);
    gorx::voronoi::insertion_order(n, order.data(), keys.data(), rng);
    for (int j = 0; j < n; ++j) s.x[j] = x[order[j]], s.y[j] = y[order[j]], s.z[j] = z[order[j]];
    return s;
}

const NodeSet& nodes(int n) {
    static int made = -1;
    static NodeSet s;
    if (made != n) s = random_nodes(n), made = n;
    return s;
}

void per_node(benchmark::State& state, int n) {
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// range(0) = M, range(1) = threads.
void BM_triangulated(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const NodeSet& s = nodes(n);
    std::vector<double> area(n);
    for (auto _ : state) {
        const std::string failure = gorx::voronoi::region_areas(n, s.x.data(), s.y.data(),
                                                                s.z.data(), area.data(), threads);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
        benchmark::DoNotOptimize(area.data());
    }
    per_node(state, n);
}

void BM_clipped(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const NodeSet& s = nodes(n);
    std::vector<double> area(n);
    for (auto _ : state) {
        if (!gorx::voronoi::clipped_region_areas(n, s.x.data(), s.y.data(), s.z.data(), area.data(),
                                                 threads))
            state.SkipWithError("the clipping gave up");
        benchmark::DoNotOptimize(area.data());
    }
    per_node(state, n);
}

void BM_voronoi_weights(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const NodeSet& s = nodes(n);
    std::vector<double> weights(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            gorx::voronoi::voronoi_weights(n, s.angles.data(), weights.data(), threads));
        benchmark::DoNotOptimize(weights.data());
    }
    per_node(state, n);
}

void sizes_and_threads(benchmark::internal::Benchmark* b) {
    for (const int n : {1000, 3000, 10000, 30000, 100000, 1000000})
        for (const int t : {1, 2, 4, 8}) b->Args({n, t});
}

} // namespace

BENCHMARK(BM_triangulated)
    ->Apply(sizes_and_threads)
    ->ArgNames({"M", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_clipped)
    ->Apply(sizes_and_threads)
    ->ArgNames({"M", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_voronoi_weights)
    ->Apply(sizes_and_threads)
    ->ArgNames({"M", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
