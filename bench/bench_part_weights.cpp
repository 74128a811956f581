// The Voronoi areas of one rank's part of a distributed set, both ways: the regions clipped one
// by one (fit_parts::clipped_regions) and the triangulation of the part with its halo
// (fit_parts::triangulated_regions). The part is the band z in [0, 2/P) of M random nodes split
// into P bands of equal count (one next to the equator, the widest halo), with the halo the MPI
// layer gathers first: every node within twelve mean spacings of the band.
#include <gorx/fit_parts.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

struct Part {
    std::vector<gorx::vec3> own, halo;
};

// Random nodes of density M / (4 pi) with z in [low, high).
void add_random(std::vector<gorx::vec3>& to, double M, double low, double high,
                std::mt19937_64& rng) {
    const auto count = static_cast<std::size_t>(std::llround(0.5 * M * (high - low)));
    std::uniform_real_distribution<double> uz(low, high), uphi(-pi, pi);
    for (std::size_t j = 0; j < count; ++j) {
        const double z = uz(rng), phi = uphi(rng), s = std::sqrt(1.0 - z * z);
        to.push_back({s * std::cos(phi), s * std::sin(phi), z});
    }
}

const Part& band(double M, int P) {
    static double made_M = 0;
    static int made_P = 0;
    static Part part;
    if (made_M == M && made_P == P) return part;
    std::mt19937_64 rng(1);
    const double high = 2.0 / P, angle = 12.0 * std::sqrt(4 * pi / M);
    part = {};
    add_random(part.own, M, 0.0, high, rng);
    add_random(part.halo, M, std::cos(pi / 2 + angle), 0.0, rng);
    add_random(part.halo, M, high, std::cos(std::acos(high) - angle), rng);
    made_M = M, made_P = P;
    return part;
}

// range(0) = M, range(1) = P, range(2) = threads.
template <auto regions> void BM_part(benchmark::State& state) {
    const Part& p = band(static_cast<double>(state.range(0)), static_cast<int>(state.range(1)));
    const int threads = static_cast<int>(state.range(2));
    const std::size_t n = p.own.size();
    std::vector<double> area(n), reach(n);
    std::vector<char> certified(n);
    for (auto _ : state) {
        regions(p.own, p.halo, area, reach, certified, threads);
        benchmark::DoNotOptimize(area.data());
    }
    std::size_t failed = 0;
    for (const char c : certified) failed += c ? 0 : 1;
    if (failed > 0) state.SkipWithError("a region was not certified");
    state.counters["own"] = static_cast<double>(n);
    state.counters["halo"] = static_cast<double>(p.halo.size());
    state.counters["ns_per_own_node"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void parts(benchmark::internal::Benchmark* b) {
    for (const int threads : {1, 2})
        for (const int P : {8, 4}) b->Args({10000000, P, threads});
}

} // namespace

BENCHMARK(BM_part<gorx::fit_parts::clipped_regions>)
    ->Name("BM_part_clipped")
    ->Apply(parts)
    ->ArgNames({"M", "P", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_part<gorx::fit_parts::triangulated_regions>)
    ->Name("BM_part_triangulated")
    ->Apply(parts)
    ->ArgNames({"M", "P", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
