// Delaunay triangulation, Voronoi region lists and the region areas of M random nodes on the
// sphere: trmesh_ + crlist_ + the fan of areas_ per region, exactly as the weight computation
// runs them (its own routines), with the nodes in drawn order or in its insertion order.
#include "reconstruction/voronoi_regions.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Random nodes, either as drawn (range(1) = 0) or, as the weight computation orders them, in
// random rounds of halving size, each round sorted along a space-filling curve (range(1) = 1).
void voronoi_areas(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> x(n), y(n), z(n);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> uz(-1.0, 1.0), uphi(-std::numbers::pi, std::numbers::pi);
    for (int j = 0; j < n; ++j) {
        const double zj = uz(rng), phi = uphi(rng), r = std::sqrt(1.0 - zj * zj);
        x[j] = r * std::cos(phi), y[j] = r * std::sin(phi), z[j] = zj;
    }
    if (state.range(1) == 1) {
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::vector<std::uint64_t> keys(n);
        for (int j = 0; j < n; ++j) keys[j] = gorx::reconstruction::curve_key(x[j], y[j], z[j]);
        gorx::reconstruction::insertion_order(n, order.data(), keys.data(), rng);
        std::vector<double> ox(n), oy(n), oz(n);
        for (int j = 0; j < n; ++j) ox[j] = x[order[j]], oy[j] = y[order[j]], oz[j] = z[order[j]];
        x.swap(ox), y.swap(oy), z.swap(oz);
    }
    std::vector<double> area(n);
    double total = 0.0;
    for (auto _ : state) {
        const std::string failure =
            gorx::reconstruction::region_areas(n, x.data(), y.data(), z.data(), area.data());
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        total = std::accumulate(area.begin(), area.end(), 0.0);
        benchmark::DoNotOptimize(total);
    }
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["sum_minus_4pi"] = total - 4 * std::numbers::pi;
}

} // namespace

BENCHMARK(voronoi_areas)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"M", "rounds"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);
