// Prepared plans on random data for the benchmarks (seed 1): a node-transform plan with nodes
// uniform on the torus [-1/2, 1/2)^d, and a spherical plan with nodes uniform on the sphere
// (theta = acos(u), u uniform in (-1, 1)); values and coefficients uniform in the unit square.
// Each owns its plan (and, for the sphere, the module state precomputed for it) until it dies.
#pragma once

#include <gorx/nonequispaced.hpp>
#include <gorx/sphere.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>

namespace gorx_bench {

/// d = N.size() dimensions with N[t] frequencies and FFT length n[t] per axis, cut-off m, the
/// given node flags (OWN_X | OWN_F_HAT | OWN_F added), planned with FFTW_ESTIMATE and the window
/// data precomputed.
class random_node_plan {
  public:
    random_node_plan(std::span<const int> N, std::span<const int> n, int M, std::uint32_t flags,
                     int m = 6) {
        const int d = static_cast<int>(N.size());
        gorx_init_guru(&plan_, d, N.data(), M, n.data(), m, flags | OWN_X | OWN_F_HAT | OWN_F,
                       FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        std::mt19937_64 gen(1);
        std::uniform_real_distribution<double> coord(-0.5, 0.5), part(-1.0, 1.0);
        for (std::int64_t i = 0; i < d * plan_.M_total; ++i) plan_.x[i] = coord(gen);
        for (std::int64_t k = 0; k < plan_.N_total; ++k) plan_.f_hat[k] = {part(gen), part(gen)};
        for (std::int64_t j = 0; j < plan_.M_total; ++j) plan_.f[j] = {part(gen), part(gen)};
        gorx_precompute_one_psi(&plan_);
    }
    random_node_plan(const random_node_plan&) = delete;
    random_node_plan& operator=(const random_node_plan&) = delete;
    ~random_node_plan() { gorx_finalize(&plan_); }
    gorx_plan* get() { return &plan_; }

  private:
    gorx_plan plan_{};
};

/// A spherical plan of bandwidth N at M nodes on `threads` threads, with the program's node flags
/// and the given plan flags (the arrays owned), the module precomputed for N at threshold 1000,
/// the window data ready.
struct random_sphere_plan {
    static constexpr std::uint32_t owned = VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F;
    static constexpr std::uint32_t node_flags =
        PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;

    vexil_sphere_plan plan;
    random_sphere_plan(int N, int M, std::uint32_t flags, int cutoff = 6, int threads = 1) {
        vexil_precompute_threads(N, 1000.0, 0, 0, threads);
        vexil_init_guru_threads(&plan, N, M, owned | flags, node_flags, cutoff, threads);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::int64_t j = 0; j < M; ++j) {
            plan.x[2 * j] = u(rng) - 0.5;
            plan.x[2 * j + 1] = std::acos(2 * u(rng) - 1) / (2 * std::numbers::pi);
            plan.f[j] = {u(rng), u(rng)};
        }
        for (std::int64_t i = 0; i < plan.N_total; ++i) plan.f_hat[i] = {u(rng), u(rng)};
        vexil_precompute_x(&plan);
    }
    random_sphere_plan(const random_sphere_plan&) = delete;
    random_sphere_plan& operator=(const random_sphere_plan&) = delete;
    ~random_sphere_plan() {
        vexil_finalize(&plan);
        vexil_forget();
    }
};

} // namespace gorx_bench
