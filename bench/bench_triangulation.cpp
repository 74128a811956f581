// Delaunay triangulation, Voronoi region lists and the region areas of M random nodes on the
// sphere: the mesh + crlist_ + the fan of areas_ per region, exactly as the weight computation
// runs them (its own routines), with the nodes in drawn order or in its insertion order. Then
// the services on a finished triangulation: nearest-node queries (nearnd_, beside the point
// location trfind_ it starts with) and the deletion of a tenth of the nodes (delnod_, beside
// building the whole triangulation).
#include "voronoi/regions.hpp"
#include "voronoi/weights.hpp"

#include <gorx/triangulation.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace {

struct NodeSet {
    std::vector<double> x, y, z;
};

// n random nodes, as drawn or (ordered) as the weight computation orders them: random rounds of
// halving size, each round sorted along a space-filling curve.
NodeSet random_nodes(int n, bool ordered) {
    NodeSet s{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    auto& [x, y, z] = s;
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> uz(-1.0, 1.0), uphi(-std::numbers::pi, std::numbers::pi);
    for (int j = 0; j < n; ++j) {
        const double zj = uz(rng), phi = uphi(rng), r = std::sqrt(1.0 - zj * zj);
        x[j] = r * std::cos(phi), y[j] = r * std::sin(phi), z[j] = zj;
    }
    if (ordered) {
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::vector<std::uint64_t> keys(n);
        for (int j = 0; j < n; ++j) keys[j] = gorx::voronoi::curve_key(x[j], y[j], z[j]);
        gorx::voronoi::insertion_order(n, order.data(), keys.data(), rng);
        std::vector<double> ox(n), oy(n), oz(n);
        for (int j = 0; j < n; ++j) ox[j] = x[order[j]], oy[j] = y[order[j]], oz[j] = z[order[j]];
        x.swap(ox), y.swap(oy), z.swap(oz);
    }
    return s;
}

// Random nodes, either as drawn (range(1) = 0) or in the weight computation's insertion order
// (range(1) = 1).
void voronoi_areas(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto [x, y, z] = random_nodes(n, state.range(1) == 1);
    std::vector<double> area(n);
    double total = 0.0;
    for (auto _ : state) {
        const std::string failure =
            gorx::voronoi::region_areas(n, x.data(), y.data(), z.data(), area.data());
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

// The mesh alone on random nodes in the weight computation's insertion order: the serial part
// of the weights (point location, insertion with its swaps), with trmesh_'s closest-node
// bookkeeping (from_previous false) or with each walk starting at the node before and the arc
// twins kept (true, as the weights build it).
template <bool from_previous> void mesh_only(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    const auto [x, y, z] = random_nodes(n, true);
    std::vector<int> nodes(6 * n), links(6 * n), last(n), closest(n), next(n), twins(6 * n);
    std::vector<double> cost(n);
    for (auto _ : state) {
        int free = 0, status = 0;
        if constexpr (from_previous)
            gorx::trmesh_from_previous(&n, x.data(), y.data(), z.data(), nodes.data(), links.data(),
                                       last.data(), &free, &status, twins.data(), true);
        else
            trmesh_(&n, x.data(), y.data(), z.data(), nodes.data(), links.data(), last.data(),
                    &free, closest.data(), next.data(), cost.data(), &status);
        if (status != 0) {
            state.SkipWithError("the mesh construction failed");
            break;
        }
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Triangulation {
    int n = 0, free = 0;
    std::vector<double> x, y, z;
    std::vector<int> nodes, links, last;

    explicit Triangulation(int count, std::uint64_t seed) : n(count), x(n), y(n), z(n) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> uz(-1.0, 1.0),
            uphi(-std::numbers::pi, std::numbers::pi);
        for (int j = 0; j < n; ++j) {
            const double zj = uz(rng), phi = uphi(rng), r = std::sqrt(1.0 - zj * zj);
            x[j] = r * std::cos(phi), y[j] = r * std::sin(phi), z[j] = zj;
        }
    }
    int build() {
        nodes.assign(6 * n, 0);
        links.assign(6 * n, 0);
        last.assign(n, 0);
        std::vector<int> closest(n), next(n);
        std::vector<double> cost(n);
        int status = 0;
        trmesh_(&n, x.data(), y.data(), z.data(), nodes.data(), links.data(), last.data(), &free,
                closest.data(), next.data(), cost.data(), &status);
        return status;
    }
};

// Random points, or (path = true) points along a random path with steps of about a tenth of a
// triangle's size at 1e5 nodes, each query close to the one before.
std::vector<double> random_queries(int count, bool path) {
    std::vector<double> q(3 * count);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> uz(-1.0, 1.0), uphi(-std::numbers::pi, std::numbers::pi);
    std::normal_distribution<double> step(0.0, 1e-3);
    double px = 0.0, py = 0.0, pz = 1.0;
    for (int j = 0; j < count; ++j) {
        if (path) {
            px += step(rng), py += step(rng), pz += step(rng);
            const double len = std::sqrt(px * px + py * py + pz * pz);
            px /= len, py /= len, pz /= len;
        } else {
            const double zj = uz(rng), phi = uphi(rng), r = std::sqrt(1.0 - zj * zj);
            px = r * std::cos(phi), py = r * std::sin(phi), pz = zj;
        }
        q[3 * j] = px, q[3 * j + 1] = py, q[3 * j + 2] = pz;
    }
    return q;
}

// Queries at random points with each walk starting at node 1 (range(1) = 0) or at the
// previous answer (range(1) = 1: the points are in random order, so the walks stay long), or
// along a path starting at the previous answer (range(1) = 2: short walks); range(2) = 1 runs
// nearnd_, 0 only the trfind_ inside it.
void nearest_node(benchmark::State& state) {
    Triangulation t(static_cast<int>(state.range(0)), 2);
    if (t.build() != 0) {
        state.SkipWithError("trmesh_ failed");
        return;
    }
    constexpr int queries = 4096;
    const std::vector<double> q = random_queries(queries, state.range(1) == 2);
    const bool follow = state.range(1) >= 1, nearest = state.range(2) == 1;
    long long sum = 0;
    for (auto _ : state) {
        int start = 1;
        for (int j = 0; j < queries; ++j) {
            int found;
            if (nearest) {
                double arc;
                found = nearnd_(&q[3 * j], &start, &t.n, t.x.data(), t.y.data(), t.z.data(),
                                t.nodes.data(), t.links.data(), t.last.data(), &arc);
            } else {
                double w1, w2, w3;
                int v2, v3;
                trfind_(&start, &q[3 * j], &t.n, t.x.data(), t.y.data(), t.z.data(), t.nodes.data(),
                        t.links.data(), t.last.data(), &w1, &w2, &w3, &found, &v2, &v3);
            }
            sum += found;
            if (follow) start = found;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["queries_per_s"] = benchmark::Counter(
        static_cast<double>(queries), benchmark::Counter::kIsIterationInvariantRate);
}

// delnod_ of a tenth of the nodes, drawn at random among those left (range(1) = 1), against
// trmesh_ of all of them (range(1) = 0).
void delete_nodes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool deleting = state.range(1) == 1;
    Triangulation base(n, 3);
    if (base.build() != 0) {
        state.SkipWithError("trmesh_ failed");
        return;
    }
    const int deletions = n / 10;
    std::vector<int> order(deletions);
    std::mt19937_64 rng(4);
    for (int j = 0; j < deletions; ++j)
        order[j] = std::uniform_int_distribution<int>(1, n - j)(rng);
    std::vector<int> pairs(2 * 1000);
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Triangulation t = base;
        state.ResumeTiming();
        if (!deleting) {
            benchmark::DoNotOptimize(t.build());
            continue;
        }
        for (const int k : order) {
            int capacity = 1000, status = 0;
            delnod_(&k, &t.n, t.x.data(), t.y.data(), t.z.data(), t.nodes.data(), t.links.data(),
                    t.last.data(), &t.free, &capacity, pairs.data(), &status);
            failures += status != 0;
        }
        benchmark::DoNotOptimize(t.free);
    }
    if (failures != 0) state.SkipWithError("delnod_ failed");
    state.counters["us_per_node"] = benchmark::Counter(
        static_cast<double>(deleting ? deletions : n) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The weights of a satellite track: M - 5 nodes along the equator, evenly spaced and exactly on
// it (range(1) = 0), evenly spaced within 1e-9 rad of it (1), or exactly on it at random
// longitudes (2: pairs closer than the determinants resolve in double precision), and 5 nodes
// off it, whose lists hold a large share of all nodes; on range(2) threads. `fallback` is 1
// when the weights are not the Voronoi areas; `smallest_off_track` the least area of the five.
void track_weights(benchmark::State& state) {
    const int M = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(2));
    const double noise = state.range(1) == 1 ? 1e-9 : 0.0;
    const bool random_longitudes = state.range(1) == 2;
    std::vector<double> x, y, z;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> offset(-1.0, 1.0), off_z(-0.9, 0.9),
        off_phi(-std::numbers::pi, std::numbers::pi);
    auto add = [&](double theta, double phi) {
        x.push_back(std::sin(theta) * std::cos(phi));
        y.push_back(std::sin(theta) * std::sin(phi));
        z.push_back(std::cos(theta));
    };
    for (int j = 0; j < M - 5; ++j)
        add(std::numbers::pi / 2 + noise * offset(rng),
            random_longitudes ? std::numbers::pi * offset(rng)
                              : -std::numbers::pi + 2 * std::numbers::pi * (j + 0.5) / (M - 5));
    for (int j = 0; j < 5; ++j) add(std::acos(off_z(rng)), off_phi(rng));
    std::vector<double> weights(M);
    bool fallback = false;
    for (auto _ : state) {
        const std::string warning = gorx::voronoi::voronoi_weights(M, x.data(), y.data(), z.data(),
                                                                   weights.data(), threads);
        fallback = warning.find("equal weights") != std::string::npos;
        benchmark::DoNotOptimize(weights.data());
    }
    state.counters["fallback"] = fallback;
    state.counters["smallest_off_track"] = *std::min_element(weights.end() - 5, weights.end());
}

} // namespace

BENCHMARK(track_weights)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2}, {1, 8}})
    ->ArgNames({"M", "track", "threads"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(nearest_node)
    ->ArgsProduct({{100000}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"M", "follow", "nearnd"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(delete_nodes)
    ->ArgsProduct({{100000}, {0, 1}})
    ->ArgNames({"M", "delete"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK(mesh_only<false>)->Arg(100000)->Arg(1000000)->ArgName("M")->Unit(benchmark::kMillisecond);
BENCHMARK(mesh_only<true>)->Arg(100000)->Arg(1000000)->ArgName("M")->Unit(benchmark::kMillisecond);

BENCHMARK(voronoi_areas)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"M", "rounds"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);
