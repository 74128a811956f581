// Delaunay triangulation, Voronoi region lists and the region areas of M random nodes on the
// sphere: trmesh_ + crlist_ + the fan of areas_ per region, as the weight computation runs them.
#include <gorx/triangulation.hpp>
#include <gorx/util.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

struct Release {
    void operator()(void* p) const { gorx_free(p); }
};
template <class T> using Array = std::unique_ptr<T[], Release>;
template <class T> Array<T> array(std::int64_t n) {
    return Array<T>(gorx_alloc<T>(n));
}

// Morton position of a unit vector in [-1, 1]^3 (21 bits per coordinate, interleaved).
std::uint64_t curve_key(double x, double y, double z) {
    auto spread = [](double c) {
        std::uint64_t v = 0, q = static_cast<std::uint64_t>((c + 1.0) * 0.5 * 0x1fffff);
        for (int b = 0; b < 21; ++b) v |= ((q >> b) & 1u) << (3 * b);
        return v;
    };
    return spread(x) | spread(y) << 1 | spread(z) << 2;
}

// Random nodes, either as drawn (range(1) = 0) or, as the weight computation orders them, in
// random rounds of halving size, each round sorted along the curve (range(1) = 1).
void voronoi_areas(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto x = array<double>(n), y = array<double>(n), z = array<double>(n);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> uz(-1.0, 1.0), uphi(-std::numbers::pi, std::numbers::pi);
    for (int j = 0; j < n; ++j) {
        const double zj = uz(rng), phi = uphi(rng), r = std::sqrt(1.0 - zj * zj);
        x[j] = r * std::cos(phi), y[j] = r * std::sin(phi), z[j] = zj;
    }
    if (state.range(1) == 1) {
        std::vector<std::array<double, 4>> p(n);
        for (int j = 0; j < n; ++j)
            p[j] = {static_cast<double>(curve_key(x[j], y[j], z[j])), x[j], y[j], z[j]};
        for (int high = n; high - 3 > 64;) {
            const int low = 3 + (high - 3) / 2;
            std::sort(p.begin() + low, p.begin() + high);
            high = low;
        }
        for (int j = 0; j < n; ++j) x[j] = p[j][1], y[j] = p[j][2], z[j] = p[j][3];
    }
    const std::int64_t slots = 6 * std::int64_t{n} - 11, triangles = 2 * std::int64_t{n} - 3;
    auto adj_nodes = array<int>(slots), adj_links = array<int>(slots), adj_tri = array<int>(slots);
    auto adj_last = array<int>(n + 1), closest = array<int>(n + 1), next = array<int>(n + 1);
    auto cost = array<double>(n + 1);
    auto pseudo = array<int>(6 * std::int64_t{n} + 1);
    auto cx = array<double>(triangles), cy = array<double>(triangles),
         cz = array<double>(triangles), radius = array<double>(triangles);
    auto corners = array<double>(3 * triangles);
    double total = 0.0;
    for (auto _ : state) {
        int adj_free = 0, boundary = 0, status = 0;
        trmesh_(&n, x.get(), y.get(), z.get(), adj_nodes.get(), adj_links.get(), adj_last.get(),
                &adj_free, closest.get(), next.get(), cost.get(), &status);
        crlist_(&n, &n, x.get(), y.get(), z.get(), adj_nodes.get(), adj_last.get(), adj_links.get(),
                &adj_free, pseudo.get(), adj_tri.get(), &boundary, cx.get(), cy.get(), cz.get(),
                radius.get(), &status);
        total = 0.0;
        double* p = corners.get();
        for (int k = 1; k <= n; ++k) {
            p[0] = x[k - 1], p[1] = y[k - 1], p[2] = z[k - 1];
            const int last = adj_last[k - 1];
            int s = last, c = 0;
            do {
                s = adj_links[s - 1];
                const int t = adj_tri[s - 1];
                ++c;
                p[3 * c] = cx[t - 1], p[3 * c + 1] = cy[t - 1], p[3 * c + 2] = cz[t - 1];
            } while (s != last);
            for (int i = 1; i <= c; ++i) total += areas_(p, p + 3 * i, p + 3 * (i % c + 1));
        }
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
