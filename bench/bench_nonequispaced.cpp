// Two-dimensional fast node transforms in the spherical transform's configuration: N = 2B+2
// frequencies per axis, FFT length n = 4B, cut-off m = 6, PRE_TENSOR_PSI (flags 0x611), with and
// without node ordering (0x1611), nodes uniform on the torus. Reports nodes per second.
#include <gorx/nonequispaced.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

/// A precomputed plan with random nodes and data; released with the benchmark.
class node_plan {
  public:
    node_plan(int N, int M, bool ordered) {
        const int B = (N - 2) / 2;
        const int sizes[] = {N, N}, lengths[] = {4 * B, 4 * B};
        const std::uint32_t flags = PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT |
                                    MAKE_FFT_PLANS | (ordered ? IMPLY_ORDER_NODES : 0u) | OWN_X |
                                    OWN_F_HAT | OWN_F;
        gorx_init_guru(&plan_, 2, sizes, M, lengths, 6, flags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        std::mt19937_64 gen(1);
        std::uniform_real_distribution<double> coord(-0.5, 0.5), part(-1.0, 1.0);
        for (std::int64_t i = 0; i < 2 * plan_.M_total; ++i) plan_.x[i] = coord(gen);
        for (std::int64_t k = 0; k < plan_.N_total; ++k) plan_.f_hat[k] = {part(gen), part(gen)};
        for (std::int64_t j = 0; j < plan_.M_total; ++j) plan_.f[j] = {part(gen), part(gen)};
        gorx_precompute_one_psi(&plan_);
    }
    node_plan(const node_plan&) = delete;
    node_plan& operator=(const node_plan&) = delete;
    ~node_plan() { gorx_finalize(&plan_); }
    gorx_plan* get() { return &plan_; }

  private:
    gorx_plan plan_{};
};

template <bool forward> void BM_transform_2d(benchmark::State& state) {
    const auto N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    node_plan plan(N, M, state.range(2) != 0);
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
