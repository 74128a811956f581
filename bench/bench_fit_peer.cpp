// gorx::fit with its defaults on data written by the ducc0 kit (`peer_bench fit B M eps maxiter
// uniform|tracks FILE`): the same points and samples that ducc0's pseudo_analysis_general fits
// in its own run, so that the two times and coefficient errors compare. The files are named in
// GORX_FIT_DATA (colon-separated); one thread (GORX_FIT_THREADS to change). Counters: steps,
// coefficient error relative to the true coefficients (l2), relative normal residual, and 1 when
// the fit converged. bench/compare_fit.sh runs both programs case by case.
#include <gorx/reconstruction.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct peer_data {
    int bandwidth = 0;
    std::vector<gorx::node> nodes;
    std::vector<double> values;
    gorx::coefficients truth;
};

// int64 B, int64 M, M records (theta, phi, value), (B+1)^2 complex coefficients packed at
// k^2 + k + n (orthonormal harmonics without the Condon-Shortley phase).
std::shared_ptr<peer_data> read_peer_data(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    auto d = std::make_shared<peer_data>();
    std::int64_t header[2] = {0, 0};
    bool ok = std::fread(header, sizeof header, 1, f) == 1 && header[0] >= 0 && header[1] >= 0;
    if (ok) {
        d->bandwidth = static_cast<int>(header[0]);
        const auto M = static_cast<std::size_t>(header[1]);
        std::vector<double> records(3 * M);
        ok = std::fread(records.data(), sizeof(double), records.size(), f) == records.size();
        d->nodes.resize(M);
        d->values.resize(M);
        for (std::size_t j = 0; ok && j < M; ++j) {
            d->nodes[j] = {records[3 * j], records[3 * j + 1]};
            d->values[j] = records[3 * j + 2];
        }
        d->truth = gorx::coefficients(d->bandwidth);
        const auto t = d->truth.data();
        ok = ok && std::fread(t.data(), sizeof(std::complex<double>), t.size(), f) == t.size();
    }
    std::fclose(f);
    return ok ? d : nullptr;
}

void fit_defaults(benchmark::State& state, std::shared_ptr<peer_data> d, int threads) {
    gorx::fit_options o;
    o.bandwidth = d->bandwidth;
    o.transform.threads = threads;
    gorx::fit_result r;
    for (auto _ : state) {
        r = gorx::fit(d->nodes, std::span<const double>(d->values), o);
        benchmark::DoNotOptimize(r.coefficients.data()[0]);
    }
    double e = 0, n = 0;
    for (std::size_t i = 0; i < r.coefficients.size(); ++i) {
        e += std::norm(r.coefficients.data()[i] - d->truth.data()[i]);
        n += std::norm(d->truth.data()[i]);
    }
    state.counters["steps"] = r.steps;
    state.counters["coef_relerr"] = std::sqrt(e / n);
    state.counters["rel_residual"] = r.relative_residuals.back();
    state.counters["converged"] = r.converged ? 1 : 0;
}

// The benchmarks, one per file, registered before benchmark_main runs them.
const bool registered = [] {
    const char* files = std::getenv("GORX_FIT_DATA");
    const char* thread_text = std::getenv("GORX_FIT_THREADS");
    const int threads = thread_text ? std::atoi(thread_text) : 1;
    const std::string list = files ? files : "";
    if (list.empty())
        std::fprintf(stderr, "bench_fit_peer: set GORX_FIT_DATA to peer_bench fit files\n");
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string path = list.substr(start, end - start);
        start = end + 1;
        auto d = read_peer_data(path);
        if (!d) {
            std::fprintf(stderr, "bench_fit_peer: cannot read %s\n", path.c_str());
            continue;
        }
        const std::string name = "gorx_fit/" + std::to_string(d->bandwidth) + "/" +
                                 std::to_string(d->nodes.size()) + "/" +
                                 path.substr(path.find_last_of('/') + 1);
        benchmark::RegisterBenchmark(name.c_str(), fit_defaults, d, threads)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    return true;
}();

} // namespace
