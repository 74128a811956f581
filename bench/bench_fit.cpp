// gorx::fit against the program's own loop over the plan-style routines on the same data:
// bandwidth 64 on the fast path (cut-off 6, threshold 1000), 10^5 random nodes, Voronoi
// weights, 29 CGNR steps damped by (k+1)^-5/2 (the fit's defaults differ: bench_fit_peer times
// those). Both include the module precomputation, the plan, the window data and the weights;
// the layer adds its checks and conversions.
#include "reconstruction/damping.hpp"
#include "voronoi/weights.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/solver.hpp>
#include <gorx/sphere.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int bandwidth = 64;
constexpr int node_count = 100000;
constexpr int cutoff = 6;
constexpr int steps = 29;

struct data {
    std::vector<gorx::node> nodes;
    std::vector<std::complex<double>> values;
    data() {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int j = 0; j < node_count; ++j) {
            const gorx::node p{std::acos(2 * u(rng) - 1), 2 * std::numbers::pi * (u(rng) - 0.5)};
            nodes.push_back(p);
            values.emplace_back(std::cos(3 * p.theta) * std::sin(p.phi) + 0.1 * (u(rng) - 0.5),
                                std::sin(2 * p.theta) * std::cos(5 * p.phi));
        }
    }
};

const data& shared_data() {
    static const data d;
    return d;
}

// The program's sequence of calls: precompute, plan, solver, nodes, window data, damping,
// weights, 29 steps, release.
void BM_program_loop(benchmark::State& state) {
    const data& d = shared_data();
    constexpr std::uint32_t plan_flags =
        VEXIL_ORTHONORMAL | VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F | VEXIL_CLEAR_UNUSED;
    constexpr std::uint32_t node_flags =
        PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;
    for (auto _ : state) {
        vexil_precompute(bandwidth, 1000.0, 0, 0);
        vexil_sphere_plan plan;
        vexil_init_guru(&plan, bandwidth, node_count, plan_flags, node_flags, cutoff);
        solver_state_complex s;
        solver_init_advanced_complex(&s, &plan, ITER_CGNR | ITER_WEIGHTED | ITER_DAMPED);
        for (int j = 0; j < node_count; ++j) {
            plan.x[2 * j + 1] = gorx::scaled_colatitude(d.nodes[j].theta);
            plan.x[2 * j] = gorx::scaled_longitude(d.nodes[j].phi);
            s.samples[j] = d.values[j];
        }
        vexil_precompute_x(&plan);
        gorx::reconstruction::fill_damping(s.damping, bandwidth, true);
        gorx::voronoi::voronoi_weights(node_count, plan.x, s.sample_weights);
        for (std::int64_t i = 0; i < plan.N_total; ++i) s.estimate[i] = 0.0;
        solver_before_loop_complex(&s);
        for (int step = 0; step < steps; ++step) solver_loop_one_step_complex(&s);
        benchmark::DoNotOptimize(s.estimate[0]);
        solver_finalize_complex(&s);
        vexil_finalize(&plan);
        vexil_forget();
    }
}

void BM_gorx_fit(benchmark::State& state) {
    const data& d = shared_data();
    gorx::fit_options o;
    o.bandwidth = bandwidth;
    o.max_steps = steps;
    o.patience = steps;
    o.tolerance = 0.0;
    o.damping_exponent = 2.5;
    o.transform.method = gorx::transform_method::fast;
    o.transform.cutoff = cutoff;
    o.transform.threshold = 1000.0;
    for (auto _ : state) {
        const gorx::fit_result r = gorx::fit(d.nodes, d.values, o);
        benchmark::DoNotOptimize(r.coefficients.data()[0]);
        state.counters["steps"] = r.steps;
    }
}

BENCHMARK(BM_program_loop)->Name("program_loop/64/100000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gorx_fit)->Name("gorx_fit/64/100000")->Unit(benchmark::kMillisecond);

} // namespace
