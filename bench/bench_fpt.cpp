// Polynomial transforms on the associated Legendre recurrences, as the spherical module uses
// them: one set of degree bound N with a transform per order m = 0 ... N (first degree m,
// threshold 1000, flags 0x50), every transform called with last degree N. The transform
// benchmarks run all orders per iteration and report the mean time per order ("per_order");
// the polynomial stage runs the 2N + 1 calls of one spherical transform (orders -N ... N).
// The precomputations report the growth of the resident set they cause ("peak_MB", from the
// kernel's high-water mark, reset before each run). The cosine transforms of a set run per
// length L next to FFTW's REDFT plans of the same maps.
#include "fpt/set.hpp"

#include <gorx/fpt.hpp>
#include <gorx/sphere.hpp>
#include <gorx/util.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double threshold = 1000.0;
constexpr std::uint32_t set_flags = FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS;

int exponent_of(int N) {
    int t = 0;
    while ((1 << t) < N) ++t;
    return t;
}

// Whole recurrence tables of bandwidth N, row m at m (N + 2).
struct tables {
    explicit tables(int N)
        : N(N), alpha((N + 1) * (N + 2)), beta((N + 1) * (N + 2)), gamma((N + 1) * (N + 2)) {
        alpha_al_all(alpha.data(), N);
        beta_al_all(beta.data(), N);
        gamma_al_all(gamma.data(), N);
    }
    fpt_transform_set* make_set() {
        fpt_transform_set* set = fpt_init(N + 1, exponent_of(N), set_flags);
        for (int m = 0; m <= N; ++m)
            fpt_precompute(set, m, &alpha[m * (N + 2)], &beta[m * (N + 2)], &gamma[m * (N + 2)], m,
                           threshold);
        return set;
    }
    int N;
    std::vector<double> alpha, beta, gamma;
};

// One precomputed set per N, kept for the whole run (the N = 1024 precomputation takes seconds).
struct prepared {
    explicit prepared(int N) : rec(N), set(rec.make_set(), &fpt_finalize) {
        std::mt19937_64 rng(17);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        rows.resize((N + 1) * (N + 1));
        for (auto& z : rows) z = {u(rng), u(rng)};
    }
    tables rec;
    std::unique_ptr<fpt_transform_set, void (*)(fpt_transform_set*)> set;
    std::vector<gorx_complex> rows; // row m at m (N + 1), the layout of one coefficient row
};

prepared& prepared_for(int N) {
    static std::map<int, std::unique_ptr<prepared>> cache;
    auto& p = cache[N];
    if (!p) p = std::make_unique<prepared>(N);
    return *p;
}

// Resident-set figures of this process in MB (10^6 bytes): "VmRSS" now, "VmHWM" the peak since the
// last reset_peak().
double status_mb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key) + 1) * 1024.0 / 1e6;
    return 0.0;
}
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
// Hands the heap's free memory back, so that the resident set is the live data.
void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Runs `prepare` (timed) and `release` (not timed) per iteration and reports the largest growth
// of the resident set above its level before `prepare`.
template <class Prepare, class Release>
void measure_precompute(benchmark::State& state, Prepare prepare, Release release) {
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        release_free_memory();
        const double before = status_mb("VmRSS:");
        reset_peak();
        state.ResumeTiming();
        prepare();
        state.PauseTiming();
        peak = std::max(peak, status_mb("VmHWM:") - before);
        release();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
}

// MB of the block vectors a set stores (ordinary, stabilised) and of its block records: the part
// of the memory the cascade's layout fixes (values at the nodes of each block's grid, half of
// them where a parity gives the rest).
struct stored_mb {
    double ordinary = 0.0, stabilised = 0.0, records = 0.0;
};
stored_mb stored_by(const fpt_transform_set& set) {
    stored_mb s;
    for (int m = 0; m < set.transform_count; ++m)
        for (int tau = 1; tau < set.t; ++tau) {
            const int L = 2 << tau, count = set.N / L;
            s.records += count * sizeof(fpt_block) / 1e6;
            for (int l = 0; l < count; ++l) {
                const fpt_block& b = set.transforms[m].blocks[tau][l];
                const bool full = b.layout == gorx::fpt::block_layout::full;
                const double vectors = (b.m11 != nullptr) * 2 + (b.m21 != nullptr) * 2;
                const int G = b.is_stable ? L : b.stab_length;
                (b.is_stable ? s.ordinary : s.stabilised) +=
                    vectors * (full ? G : G / 2) * sizeof(double) / 1e6;
            }
        }
    return s;
}

void BM_fpt_precompute(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    tables rec(N);
    fpt_transform_set* set = nullptr;
    stored_mb stored;
    measure_precompute(
        state, [&] { set = rec.make_set(); },
        [&] {
            stored = stored_by(*set);
            fpt_finalize(set);
        });
    state.counters["ordinary_MB"] = stored.ordinary;
    state.counters["stabilised_MB"] = stored.stabilised;
    state.counters["records_MB"] = stored.records;
}

// The module precomputation as the program makes it: recurrence tables and the set.
void BM_vexil_precompute(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    measure_precompute(
        state, [&] { vexil_precompute(N, threshold, 0, 0); }, [] { vexil_forget(); });
}

// The polynomial stage of one spherical transform: the forward (or transposed) form for the
// orders -N ... N, transform |n| on its own row of the coefficient array, last degree N.
template <bool forward> void BM_polynomial_stage(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    prepared& p = prepared_for(N);
    std::vector<gorx_complex> rows(static_cast<std::size_t>(2 * N + 1) * (N + 1));
    for (auto _ : state) {
        state.PauseTiming();
        for (int n = -N; n <= N; ++n)
            std::copy(p.rows.begin() + std::abs(n) * (N + 1),
                      p.rows.begin() + (std::abs(n) + 1) * (N + 1),
                      rows.begin() + (n + N) * (N + 1));
        state.ResumeTiming();
        for (int n = -N; n <= N; ++n) {
            const int m = std::abs(n);
            gorx_complex* row = &rows[static_cast<std::size_t>(n + N) * (N + 1)];
            if (forward)
                fpt_trafo(p.set.get(), m, row + m, row, N, 0);
            else
                fpt_transposed(p.set.get(), m, row + m, row, N, 0);
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
}

// One call on a coefficient row of order m: forward forms read x = &row[m] and write
// y = &row[0], transposed forms the other way round, with last degree N.
using row_call = void (*)(fpt_transform_set*, std::int32_t m, gorx_complex* row, std::int32_t N);

void trafo(fpt_transform_set* s, std::int32_t m, gorx_complex* row, std::int32_t N) {
    fpt_trafo(s, m, row + m, row, N, 0);
}
void trafo_direct(fpt_transform_set* s, std::int32_t m, gorx_complex* row, std::int32_t N) {
    fpt_trafo_direct(s, m, row + m, row, N, 0);
}
void transposed(fpt_transform_set* s, std::int32_t m, gorx_complex* row, std::int32_t N) {
    fpt_transposed(s, m, row + m, row, N, 0);
}
void transposed_direct(fpt_transform_set* s, std::int32_t m, gorx_complex* row, std::int32_t N) {
    fpt_transposed_direct(s, m, row + m, row, N, 0);
}

template <row_call run> void BM_orders(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    prepared& p = prepared_for(N);
    std::vector<gorx_complex> rows = p.rows;
    for (auto _ : state) {
        // Fresh inputs each time, so that repeated transforms neither grow nor decay.
        state.PauseTiming();
        rows = p.rows;
        state.ResumeTiming();
        for (int m = 0; m <= N; ++m) run(p.set.get(), m, &rows[m * (N + 1)], N);
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_order"] = benchmark::Counter(static_cast<double>(N + 1),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The synthesis (range 1 = 0) or analysis (1) of length L = range 0 on a fresh copy of one input
// per iteration, by the reordered DFT (range 2 = 0) or by FFTW's REDFT (1): the two routes the
// set chooses between per length, the first planned as the set plans it, the second by FFTW's
// timed choice (its fastest).
void BM_cosine(benchmark::State& state) {
    const int L = static_cast<int>(state.range(0));
    const bool analysis = state.range(1) != 0, redft = state.range(2) != 0;
    gorx_complex* data = gorx_alloc<gorx_complex>(L);
    gorx_complex* scratch = gorx_alloc<gorx_complex>(L);
    fftw_plan plan = gorx::fpt::cosine_plan(analysis, redft, L, data, scratch,
                                            redft ? FFTW_MEASURE : gorx::fpt::cosine_planner);
    gorx_complex* twiddles = redft ? nullptr : gorx::fpt::cosine_twiddles(L);
    std::vector<gorx_complex> input(L);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& z : input) z = {u(rng), u(rng)};
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data);
        (analysis ? gorx::fpt::cosine_analysis : gorx::fpt::cosine_synthesis)(plan, twiddles, L,
                                                                              data, scratch);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    gorx_free(twiddles);
    gorx_free(scratch);
    gorx_free(data);
}

} // namespace

BENCHMARK(BM_cosine)
    ->Name("BM_fpt_cosine")
    ->ArgNames({"L", "analysis", "redft"})
    ->ArgsProduct({benchmark::CreateRange(4, 2048, 2), {0, 1}, {0, 1}});
BENCHMARK(BM_fpt_precompute)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_vexil_precompute)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_polynomial_stage<true>)
    ->Name("BM_fpt_polynomial_stage/trafo")
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_polynomial_stage<false>)
    ->Name("BM_fpt_polynomial_stage/transposed")
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_orders<trafo>)
    ->Name("BM_fpt_trafo")
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_orders<trafo_direct>)
    ->Name("BM_fpt_trafo_direct")
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_orders<transposed>)
    ->Name("BM_fpt_transposed")
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_orders<transposed_direct>)
    ->Name("BM_fpt_transposed_direct")
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
