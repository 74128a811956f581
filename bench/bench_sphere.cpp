// Direct spherical transforms and one solver step on a spherical plan, for the bandwidths the
// dispatch sends to the direct sums.
#include <gorx/solver.hpp>
#include <gorx/sphere.hpp>

#include <benchmark/benchmark.h>

#include <numbers>
#include <random>

namespace {

// Shared by both benchmarks, which fill a plan with fixed-seed random data before the timed loop
// and release plan and module tables after it. VEXIL_NO_FAST is the one bit that BM_cgnr_step
// strips off again.
constexpr std::uint32_t owned = VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F | VEXIL_NO_FAST;

// Nodes go in as pairs, the first coordinate in [-0.5, 0.5) and the second in [0, 0.5); the fixed
// seed gives equal sizes equal data.
void fill(vexil_sphere_plan* plan) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::int64_t j = 0; j < plan->M_total; ++j) {
        plan->x[2 * j] = u(rng) - 0.5;
        plan->x[2 * j + 1] = 0.5 * u(rng);
        plan->f[j] = {u(rng), u(rng)};
    }
    for (std::int64_t i = 0; i < plan->N_total; ++i) plan->f_hat[i] = {u(rng), u(rng)};
}

template <bool forward> void BM_direct(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    vexil_precompute(N, 1000.0, VEXIL_NO_FAST, 0);
    vexil_sphere_plan plan;
    vexil_init_guru(&plan, N, M, owned, 0, 0);
    fill(&plan);
    for (auto _ : state) {
        forward ? vexil_trafo_direct(&plan) : vexil_adjoint_direct(&plan);
        benchmark::DoNotOptimize(forward ? plan.f[0] : plan.f_hat[0]);
    }
    state.SetItemsProcessed(state.iterations() * M);
    vexil_finalize(&plan);
    vexil_forget();
}

void BM_cgnr_step(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    vexil_precompute(N, 1000.0, 0, 0);
    vexil_sphere_plan plan;
    // Clearing VEXIL_NO_FAST matches the 0 flags of the precomputation above and leaves the choice
    // of algorithm to the library's dispatch.
    vexil_init_guru(&plan, N, M, owned & ~VEXIL_NO_FAST, 0, 0);
    fill(&plan);
    solver_state_complex s;
    solver_init_advanced_complex(&s, &plan, ITER_CGNR | ITER_WEIGHTED | ITER_DAMPED);
    for (std::int64_t j = 0; j < M; ++j) {
        s.samples[j] = plan.f[j];
        // Equal weights that add up to 4 pi, the area of the sphere: about 1.2566e-3 each for M =
        // 10000.
        s.sample_weights[j] = 4 * std::numbers::pi / M;
    }
    for (std::int64_t i = 0; i < plan.N_total; ++i) {
        s.estimate[i] = 0;
        s.damping[i] = 1;
    }
    // Runs after samples, weights, estimate and damping are set, since the iteration starts from
    // them.
    solver_before_loop_complex(&s);
    // The solver state carries over, so the timed steps are successive steps of one solve.
    for (auto _ : state) solver_loop_one_step_complex(&s);
    solver_finalize_complex(&s);
    vexil_finalize(&plan);
    vexil_forget();
}

BENCHMARK(BM_direct<true>)->Name("direct_trafo")->Args({1, 10000})->Args({4, 10000});
BENCHMARK(BM_direct<false>)->Name("direct_adjoint")->Args({1, 10000})->Args({4, 10000});
BENCHMARK(BM_cgnr_step)->Args({4, 10000});

} // namespace
