// The grid path of the C++ layer's spherical transform against the fast polynomial transforms:
//   grid_stage/{forward,adjoint}/B/threads: the Legendre grid stage alone (coefficients to the 2-d
//     Fourier coefficients and back), on 1 thread (and, at B = 512, on 2 and 3: wall time);
//   layer/{trafo,adjoint}/B/M/method: gorx::sphere_transform with epsilon 1e-10 on one thread,
//     method 1 = fast (polynomial transforms, the plan-style grid of 4B points), 2 = grid;
//     nodes uniform on the sphere; counter relerr of the forward transform on 100 nodes against
//     the direct sums.
// A case's transform is kept across its repetitions. GORX_BENCH_SIMD_TARGET (a name of
// gorx::simd_target(), e.g. "AVX2") runs the vector kernels on that instruction set instead of the
// best one the processor has.
#include <gorx/legendre_grid.hpp>
#include <gorx/reconstruction.hpp>
#include <gorx/util.hpp>

#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

const bool simd_chosen = [] {
    const char* wanted = std::getenv("GORX_BENCH_SIMD_TARGET");
    if (!wanted || !*wanted) return false;
    for (std::int64_t bits = hwy::SupportedTargets(); bits != 0; bits &= bits - 1) {
        hwy::SetSupportedTargetsForTest(bits & -bits);
        if (std::strcmp(gorx::simd_target(), wanted) == 0) return true;
    }
    std::fprintf(stderr, "%s: not run by this processor or this build\n", wanted);
    std::exit(1);
}();

const bool simd_context = (benchmark::AddCustomContext("simd_target", gorx::simd_target()), true);

using cvector = std::vector<std::complex<double>>;

template <bool forward> void BM_grid_stage(benchmark::State& state) {
    const auto B = static_cast<int>(state.range(0));
    gorx::sphere::legendre_grid stage(B, static_cast<int>(state.range(1)));
    const std::size_t size =
        static_cast<std::size_t>(2 * B + 2) * static_cast<std::size_t>(2 * B + 2);
    std::mt19937_64 gen(1);
    std::normal_distribution<double> normal;
    cvector in(size), out(size);
    for (auto& z : in) z = {normal(gen), normal(gen)};
    for (auto _ : state) {
        if constexpr (forward)
            stage.forward(in.data(), out.data());
        else
            stage.adjoint(in.data(), out.data());
        benchmark::ClobberMemory();
    }
}

struct layer_case {
    int B, M, method;
    std::vector<gorx::node> nodes;
    gorx::coefficients a;
    cvector values;
    std::unique_ptr<gorx::sphere_transform> transform;
    double relerr = 0.0;

    layer_case(int b, int m, int which) : B(b), M(m), method(which), a(b) {
        std::mt19937_64 gen(1);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::normal_distribution<double> normal;
        nodes.resize(static_cast<std::size_t>(M));
        for (auto& n : nodes) n = {std::acos(2 * u(gen) - 1), 2 * std::numbers::pi * u(gen)};
        for (auto& z : a.data()) z = {normal(gen), normal(gen)};
        values.resize(nodes.size());
        gorx::transform_options o;
        o.threads = 1;
        o.method = which == 1 ? gorx::transform_method::fast : gorx::transform_method::grid;
        transform = std::make_unique<gorx::sphere_transform>(B, nodes, o);
        transform->forward(a, values);
        const std::vector<gorx::node> few(nodes.begin(), nodes.begin() + 100);
        gorx::transform_options exact;
        exact.method = gorx::transform_method::direct;
        const cvector reference = gorx::evaluate(a, few, exact);
        double diff = 0.0, norm = 0.0;
        for (std::size_t j = 0; j < few.size(); ++j) {
            diff += std::norm(values[j] - reference[j]);
            norm += std::norm(reference[j]);
        }
        relerr = std::sqrt(diff / norm);
    }
};

std::unique_ptr<layer_case> kept;

template <bool forward> void BM_layer(benchmark::State& state) {
    const auto B = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1)),
               method = static_cast<int>(state.range(2));
    if (!kept || kept->B != B || kept->M != M || kept->method != method) {
        kept.reset();
        kept = std::make_unique<layer_case>(B, M, method);
    }
    layer_case& c = *kept;
    for (auto _ : state) {
        if constexpr (forward)
            c.transform->forward(c.a, c.values);
        else
            c.transform->adjoint(c.values, c.a);
        benchmark::ClobberMemory();
    }
    state.counters["relerr"] = c.relerr;
    state.counters["grid"] = c.transform->grid_size();
    state.counters["m"] = c.transform->cutoff();
}

void stage_shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"B", "threads"});
    for (const int B : {64, 128, 256, 512, 1024}) b->Args({B, 1});
    for (const int threads : {2, 3}) b->Args({512, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void layer_shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"B", "M", "method"});
    for (const int M : {100'000, 1'000'000})
        for (const int B : {64, 128, 256, 512, 1024})
            for (const int method : {1, 2}) b->Args({B, M, method});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_grid_stage<true>)->Name("grid_stage/forward")->Apply(stage_shapes);
BENCHMARK(BM_grid_stage<false>)->Name("grid_stage/adjoint")->Apply(stage_shapes);
BENCHMARK(BM_layer<true>)->Name("layer/trafo")->Apply(layer_shapes);
BENCHMARK(BM_layer<false>)->Name("layer/adjoint")->Apply(layer_shapes);

} // namespace
