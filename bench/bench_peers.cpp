// The cases of the comparison with ducc0 (bench/compare_peers.sh), each with its achieved accuracy
// as a counter "relerr", measured the way the peer kit measures its own:
//   node/{trafo,adjoint}/N/M/variant: gorx_trafo_2d / gorx_adjoint_2d, nodes uniform on the
//     torus; variant 0 and 1 with the spherical module's shapes (N = 2B+2 frequencies, FFT length
//     4B, m = 6, PRE_TENSOR_PSI), node flags 0x611 (the program's) or 0x1611 (with ordering);
//     variant 2 with flags 0x611 on the grid length and cut-off that
//     gorx::nonequispaced::choose_node_grid takes for node_epsilon (counters "grid" and "m");
//     relerr of the forward transform on 200 random nodes against the direct sum, of the adjoint
//     of values kept on 200 nodes against the direct sum on all N^2 frequencies;
//   sphere/{trafo,adjoint}/B/M: vexil_trafo / vexil_adjoint with the program's plan flags (cut-off
//     6, threshold 1000), nodes uniform on the sphere; relerr on 100 random nodes against
//     vexil_trafo_direct, of the adjoint of values kept on 100 nodes against vexil_adjoint_direct;
//   layer/{trafo,adjoint}/B/M: gorx::sphere_transform with the automatic method at epsilon
//     layer_epsilon, the same nodes and relerr measured the same way.
// A case's plan is kept across the repetitions of the case. Every case runs on one thread, or on
// the count in GORX_BENCH_THREADS (the node plans by gorx_init_guru_threads, the spherical ones by
// vexil_precompute_threads and vexil_init_guru_threads, the layer by transform_options::threads),
// for comparisons with ducc0 at equal thread counts (bench/compare_peers.sh --threads).
#include <gorx/nonequispaced.hpp>
#include <gorx/reconstruction.hpp>
#include <gorx/sphere.hpp>

#include <gorx/util.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// The instruction set of the vector kernels, in the context of every report.
const bool simd_context = (benchmark::AddCustomContext("simd_target", gorx::simd_target()), true);

/// The thread count of every case: GORX_BENCH_THREADS, 1 when unset or not a positive count.
int case_threads() {
    static const int threads = [] {
        const char* text = std::getenv("GORX_BENCH_THREADS");
        const int t = text ? std::atoi(text) : 1;
        return t >= 1 ? t : 1;
    }();
    return threads;
}

const bool threads_context =
    (benchmark::AddCustomContext("threads", std::to_string(case_threads())), true);

using cvector = std::vector<std::complex<double>>;

double relative_l2(const cvector& a, const cvector& reference) {
    long double diff = 0.0L, norm = 0.0L;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff +=
            std::norm(std::complex<long double>(a[i]) - std::complex<long double>(reference[i]));
        norm += std::norm(std::complex<long double>(reference[i]));
    }
    return static_cast<double>(std::sqrt(diff / norm));
}

std::vector<std::int64_t> sample_indices(std::int64_t M, int count) {
    std::mt19937_64 gen(7);
    std::uniform_int_distribution<std::int64_t> pick(0, M - 1);
    std::vector<std::int64_t> indices(static_cast<std::size_t>(count));
    for (auto& j : indices) j = pick(gen);
    return indices;
}

/// e^{sign 2 pi i k x} for the N frequencies k = -N/2 ... N/2-1, in long double.
std::vector<std::complex<long double>> phases(std::int64_t N, double x, int sign) {
    std::vector<std::complex<long double>> e(static_cast<std::size_t>(N));
    for (std::int64_t i = 0; i < N; ++i) {
        const long double a =
            sign * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(i - N / 2) * x;
        e[static_cast<std::size_t>(i)] = {std::cos(a), std::sin(a)};
    }
    return e;
}

/// The accuracy the chosen grids of the node cases are made for: at least that of ducc0's NUFFT
/// at the tolerance compare_peers.sh gives it (3e-11, which it meets at 2.6e-12 for N = 514 and
/// about 1.2e-11 below), with the window's model error an upper bound of the measured one.
constexpr double node_epsilon = 2e-12;

enum node_variant : int { program_flags = 0, ordered_flags = 1, chosen_grid = 2 };

class node_case {
  public:
    node_case(int N, int M, int variant) : key_{N, M, variant} {
        const int B = (N - 2) / 2;
        gorx::nonequispaced::node_grid g{4 * B, 6};
        if (variant == chosen_grid)
            g = gorx::nonequispaced::choose_node_grid(N, M, node_epsilon,
                                                      gorx::nonequispaced::node_layout::torus);
        grid = g.length;
        cutoff = g.cutoff;
        const int sizes[] = {N, N}, lengths[] = {g.length, g.length};
        const std::uint32_t flags =
            (variant == ordered_flags ? 0x1611u : 0x611u) | OWN_X | OWN_F_HAT | OWN_F;
        gorx_init_guru_threads(&plan_, 2, sizes, M, lengths, g.cutoff, flags,
                               FFTW_ESTIMATE | FFTW_DESTROY_INPUT, case_threads());
        std::mt19937_64 gen(1);
        std::uniform_real_distribution<double> coord(-0.5, 0.5);
        std::normal_distribution<double> normal;
        for (std::int64_t i = 0; i < 2 * plan_.M_total; ++i) plan_.x[i] = coord(gen);
        for (std::int64_t k = 0; k < plan_.N_total; ++k)
            plan_.f_hat[k] = {normal(gen), normal(gen)};
        for (std::int64_t j = 0; j < plan_.M_total; ++j) plan_.f[j] = {normal(gen), normal(gen)};
        gorx_precompute_one_psi(&plan_);
        measure_accuracy();
    }
    node_case(const node_case&) = delete;
    node_case& operator=(const node_case&) = delete;
    ~node_case() { gorx_finalize(&plan_); }

    gorx_plan* get() { return &plan_; }
    bool is(int N, int M, int variant) const {
        return key_[0] == N && key_[1] == M && key_[2] == variant;
    }
    double forward_error = 0.0, adjoint_error = 0.0;
    int grid = 0, cutoff = 0;

  private:
    void measure_accuracy() {
        const std::int64_t N = plan_.N[0], M = plan_.M_total;
        const auto nodes = sample_indices(M, 200);
        gorx_trafo_2d(&plan_);
        cvector fast, direct;
        for (const std::int64_t j : nodes) {
            const auto e0 = phases(N, plan_.x[2 * j], -1), e1 = phases(N, plan_.x[2 * j + 1], -1);
            std::complex<long double> sum = 0.0L;
            for (std::int64_t k0 = 0; k0 < N; ++k0) {
                std::complex<long double> row = 0.0L;
                for (std::int64_t k1 = 0; k1 < N; ++k1)
                    row += std::complex<long double>(plan_.f_hat[k0 * N + k1]) *
                           e1[static_cast<std::size_t>(k1)];
                sum += row * e0[static_cast<std::size_t>(k0)];
            }
            fast.push_back(plan_.f[j]);
            direct.emplace_back(sum);
        }
        forward_error = relative_l2(fast, direct);

        const cvector saved(plan_.f, plan_.f + M);
        std::fill_n(plan_.f, M, gorx_complex{});
        for (const std::int64_t j : nodes) plan_.f[j] = saved[static_cast<std::size_t>(j)];
        gorx_adjoint_2d(&plan_);
        std::vector<std::complex<long double>> sums(static_cast<std::size_t>(N * N), 0.0L);
        for (const std::int64_t j : nodes) {
            const auto e0 = phases(N, plan_.x[2 * j], 1), e1 = phases(N, plan_.x[2 * j + 1], 1);
            const std::complex<long double> f(plan_.f[j]);
            for (std::int64_t k0 = 0; k0 < N; ++k0) {
                const auto a = f * e0[static_cast<std::size_t>(k0)];
                for (std::int64_t k1 = 0; k1 < N; ++k1)
                    sums[static_cast<std::size_t>(k0 * N + k1)] +=
                        a * e1[static_cast<std::size_t>(k1)];
            }
        }
        adjoint_error = relative_l2(cvector(plan_.f_hat, plan_.f_hat + N * N),
                                    cvector(sums.begin(), sums.end()));
        std::copy(saved.begin(), saved.end(), plan_.f);
    }

    gorx_plan plan_{};
    int key_[3];
};

/// The case of the last benchmark, shared by both directions (only one lives at a time).
std::unique_ptr<node_case> kept_node;

node_case& node_for(int N, int M, int variant) {
    if (!kept_node || !kept_node->is(N, M, variant)) {
        kept_node.reset();
        kept_node = std::make_unique<node_case>(N, M, variant);
    }
    return *kept_node;
}

template <bool forward> void BM_node(benchmark::State& state) {
    const auto N = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    node_case* kept = &node_for(N, M, static_cast<int>(state.range(2)));
    for (auto _ : state) {
        if constexpr (forward)
            gorx_trafo_2d(kept->get());
        else
            gorx_adjoint_2d(kept->get());
        benchmark::ClobberMemory();
    }
    state.counters["grid"] = kept->grid;
    state.counters["m"] = kept->cutoff;
    state.counters["relerr"] = forward ? kept->forward_error : kept->adjoint_error;
}

constexpr std::uint32_t program_plan_flags =
    VEXIL_ORTHONORMAL | VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F | VEXIL_CLEAR_UNUSED;

/// Fills the triangle |n| <= k <= B of the coefficient array with normal values, the rest zero.
void fill_coefficients(vexil_sphere_plan* p, std::mt19937_64& gen) {
    std::normal_distribution<double> normal;
    const std::int64_t B = p->N, width = 2 * B + 2;
    std::fill_n(p->f_hat, p->N_total, gorx_complex{});
    for (std::int64_t n = -B; n <= B; ++n)
        for (std::int64_t k = std::abs(n); k <= B; ++k)
            p->f_hat[width * (B + 1 - n) + (B + 1 + k)] = {normal(gen), normal(gen)};
}

cvector triangle(const vexil_sphere_plan* p) {
    const std::int64_t B = p->N, width = 2 * B + 2;
    cvector values;
    for (std::int64_t n = -B; n <= B; ++n)
        for (std::int64_t k = std::abs(n); k <= B; ++k)
            values.push_back(p->f_hat[width * (B + 1 - n) + (B + 1 + k)]);
    return values;
}

class sphere_case {
  public:
    sphere_case(int B, int M) : B_(B), M_(M) {
        vexil_precompute_threads(B, 1000.0, 0, 0, case_threads());
        vexil_init_guru_threads(&plan_, B, M, program_plan_flags, 0x611, 6, case_threads());
        std::mt19937_64 gen(1);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::normal_distribution<double> normal;
        for (std::int64_t j = 0; j < M; ++j) {
            plan_.x[2 * j] = u(gen) - 0.5;
            plan_.x[2 * j + 1] = std::acos(2 * u(gen) - 1) / (2 * std::numbers::pi);
            plan_.f[j] = {normal(gen), normal(gen)};
        }
        fill_coefficients(&plan_, gen);
        vexil_precompute_x(&plan_);
        measure_accuracy(gen);
    }
    sphere_case(const sphere_case&) = delete;
    sphere_case& operator=(const sphere_case&) = delete;
    ~sphere_case() {
        vexil_finalize(&plan_);
        vexil_forget();
    }

    vexil_sphere_plan* get() { return &plan_; }
    bool is(int B, int M) const { return B_ == B && M_ == M; }
    /// The forward transform overwrites its input: a copy restores it before each call.
    cvector coefficients;
    double forward_error = 0.0, adjoint_error = 0.0;

  private:
    void measure_accuracy(std::mt19937_64& gen) {
        const auto nodes = sample_indices(M_, 100);
        vexil_sphere_plan few;
        vexil_init_guru(&few, B_, 100, program_plan_flags | VEXIL_NO_FAST, 0x611, 6);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            few.x[2 * i] = plan_.x[2 * nodes[i]];
            few.x[2 * i + 1] = plan_.x[2 * nodes[i] + 1];
        }
        coefficients.assign(plan_.f_hat, plan_.f_hat + plan_.N_total);
        std::copy(coefficients.begin(), coefficients.end(), few.f_hat);
        vexil_trafo(&plan_);
        vexil_trafo_direct(&few);
        cvector fast;
        for (const std::int64_t j : nodes) fast.push_back(plan_.f[j]);
        forward_error = relative_l2(fast, cvector(few.f, few.f + 100));

        std::normal_distribution<double> normal;
        std::fill_n(plan_.f, M_, gorx_complex{});
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            few.f[i] = {normal(gen), normal(gen)};
            plan_.f[nodes[i]] += few.f[i];
        }
        // A node drawn twice carries the sum of its values in the fast plan: the direct sum
        // over the 100 entries is the same.
        vexil_adjoint(&plan_);
        vexil_adjoint_direct(&few);
        adjoint_error = relative_l2(triangle(&plan_), triangle(&few));
        vexil_finalize(&few);
        std::copy(coefficients.begin(), coefficients.end(), plan_.f_hat);
    }

    vexil_sphere_plan plan_{};
    int B_, M_;
};

/// As for the node cases; one at a time also because the module state serves one bandwidth.
std::unique_ptr<sphere_case> kept_sphere;

sphere_case& sphere_for(int B, int M) {
    if (!kept_sphere || !kept_sphere->is(B, M)) {
        kept_sphere.reset();
        kept_node.reset();
        kept_sphere = std::make_unique<sphere_case>(B, M);
    }
    return *kept_sphere;
}

template <bool forward> void BM_sphere(benchmark::State& state) {
    const auto B = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    sphere_case* kept = &sphere_for(B, M);
    vexil_sphere_plan* p = kept->get();
    for (auto _ : state) {
        if constexpr (forward) {
            state.PauseTiming();
            std::copy(kept->coefficients.begin(), kept->coefficients.end(), p->f_hat);
            state.ResumeTiming();
            vexil_trafo(p);
        } else {
            vexil_adjoint(p);
        }
        benchmark::ClobberMemory();
    }
    state.counters["relerr"] = forward ? kept->forward_error : kept->adjoint_error;
}

/// The layer's requested accuracy: ducc0 asked for 1e-10 errs about 3e-12 ... 3e-11 on these
/// cases, gorx's default epsilon 1e-10 up to 2e-11; asked for 3e-11 gorx errs less than ducc0
/// on every case, so that the two are timed at equal or better accuracy on gorx's side.
constexpr double layer_epsilon = 3e-11;

/// The C++ layer's transform on the nodes of the spherical case.
class layer_case {
  public:
    layer_case(int B, int M) : B_(B), M_(M), a_(B) {
        std::mt19937_64 gen(1);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::normal_distribution<double> normal;
        nodes_.resize(static_cast<std::size_t>(M));
        values_.resize(nodes_.size());
        for (std::size_t j = 0; j < nodes_.size(); ++j) {
            const double phi = 2 * std::numbers::pi * (u(gen) - 0.5);
            nodes_[j] = {std::acos(2 * u(gen) - 1), phi};
            values_[j] = {normal(gen), normal(gen)};
        }
        for (auto& c : a_.data()) c = {normal(gen), normal(gen)};
        gorx::transform_options o;
        o.threads = case_threads();
        o.epsilon = layer_epsilon;
        transform_ = std::make_unique<gorx::sphere_transform>(B, nodes_, o);
        measure_accuracy(gen);
    }
    bool is(int B, int M) const { return B_ == B && M_ == M; }
    void forward() { transform_->forward(a_, values_); }
    void adjoint() { transform_->adjoint(values_, a_); }
    double forward_error = 0.0, adjoint_error = 0.0;

  private:
    void measure_accuracy(std::mt19937_64& gen) {
        const auto picked = sample_indices(M_, 100);
        std::vector<gorx::node> few;
        for (const std::int64_t j : picked) few.push_back(nodes_[static_cast<std::size_t>(j)]);
        gorx::transform_options exact;
        exact.method = gorx::transform_method::direct;
        gorx::sphere_transform direct(B_, few, exact);
        cvector fast(nodes_.size()), reference(few.size());
        transform_->forward(a_, fast);
        direct.forward(a_, reference);
        cvector picked_fast;
        for (const std::int64_t j : picked)
            picked_fast.push_back(fast[static_cast<std::size_t>(j)]);
        forward_error = relative_l2(picked_fast, reference);

        std::normal_distribution<double> normal;
        cvector sparse(nodes_.size()), kept(few.size());
        for (std::size_t i = 0; i < few.size(); ++i) {
            kept[i] = {normal(gen), normal(gen)};
            sparse[static_cast<std::size_t>(picked[i])] += kept[i];
        }
        gorx::coefficients ours(B_), theirs(B_);
        transform_->adjoint(sparse, ours);
        direct.adjoint(kept, theirs);
        adjoint_error = relative_l2(cvector(ours.data().begin(), ours.data().end()),
                                    cvector(theirs.data().begin(), theirs.data().end()));
    }

    int B_, M_;
    std::vector<gorx::node> nodes_;
    cvector values_;
    gorx::coefficients a_;
    std::unique_ptr<gorx::sphere_transform> transform_;
};

std::unique_ptr<layer_case> kept_layer;

template <bool forward> void BM_layer(benchmark::State& state) {
    const auto B = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
    if (!kept_layer || !kept_layer->is(B, M)) {
        kept_layer.reset();
        kept_sphere.reset();
        kept_node.reset();
        kept_layer = std::make_unique<layer_case>(B, M);
    }
    for (auto _ : state) {
        if constexpr (forward)
            kept_layer->forward();
        else
            kept_layer->adjoint();
        benchmark::ClobberMemory();
    }
    state.counters["relerr"] = forward ? kept_layer->forward_error : kept_layer->adjoint_error;
}

void node_shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"N", "M", "variant"});
    for (const int N : {66, 130, 258, 514})
        for (const int M : {100'000, 1'000'000})
            for (const int variant : {program_flags, ordered_flags, chosen_grid})
                b->Args({N, M, variant});
    b->Unit(benchmark::kMillisecond);
}

void sphere_shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"B", "M"});
    for (const int B : {64, 128, 256, 512})
        for (const int M : {100'000, 1'000'000}) b->Args({B, M});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_node<true>)->Name("node/trafo")->Apply(node_shapes);
BENCHMARK(BM_node<false>)->Name("node/adjoint")->Apply(node_shapes);
BENCHMARK(BM_sphere<true>)->Name("sphere/trafo")->Apply(sphere_shapes);
BENCHMARK(BM_sphere<false>)->Name("sphere/adjoint")->Apply(sphere_shapes);
BENCHMARK(BM_layer<true>)->Name("layer/trafo")->Apply(sphere_shapes);
BENCHMARK(BM_layer<false>)->Name("layer/adjoint")->Apply(sphere_shapes);

} // namespace
