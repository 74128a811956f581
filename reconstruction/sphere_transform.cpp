// The spherical transform as an owning, checked object over vexil_sphere_plan.
#include "reconstruction/accuracy.hpp"
#include "reconstruction/nodes.hpp"
#include "reconstruction/oversampling.hpp"
#include "reconstruction/transform_state.hpp"

#include <gorx/nonequispaced.hpp>
#include <gorx/threads.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace gorx {

static_assert(largest_direct_bandwidth == sphere::direct_bandwidth_limit);

int fft_wisdom_file(const char* path) {
    return gorx_fft_wisdom_file(path);
}

namespace {

using reconstruction::fail;

// Turns checked arguments into a ready plan and applies it forward, from coefficients to values at
// the nodes, or adjoint, from values to coefficients. Construction first settles whether the fast
// or the direct path is used and with which cut-off, then initialises the plan, stores the nodes
// and precomputes from them. Both transforms go through the plan's function pointers, which the
// direct path replaces, so callers need not know which path is active. Each call prepares the
// shared state, copies its input into the plan's arrays, runs, and copies the result out.
constexpr const char* where = "gorx::sphere_transform";

// Plans of this layer own their arrays, use orthonormal harmonics and clear the spare entries
// of every adjoint, so that a solver may run on them undamped.
constexpr std::uint32_t plan_flags =
    VEXIL_ORTHONORMAL | VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F | VEXIL_CLEAR_UNUSED;
// The window tabulated per node and dimension; FFT plans made once, at init.
constexpr std::uint32_t node_flags =
    PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;

// Fits the direct routine to the plan's function-pointer type. The downcast is valid only for a
// vexil_sphere_plan, the one type these are installed on.
void direct_forward(matvec_plan* plan) {
    vexil_trafo_direct(static_cast<vexil_sphere_plan*>(plan));
}
void direct_adjoint(matvec_plan* plan) {
    vexil_adjoint_direct(static_cast<vexil_sphere_plan*>(plan));
}

struct resolved {
    transform_method method = transform_method::direct;
    int cutoff = 0;
    double threshold = 1000.0;
    int grid = 0; ///< the grid path's node grid length
};

resolved resolve(int N, std::int64_t M, const transform_options& o) {
    namespace acc = reconstruction;
    if (!(o.epsilon > 0.0) || !std::isfinite(o.epsilon))
        fail(where, "epsilon must be a finite number > 0");
    // |t| bounds the polynomials before a block is stabilised; nan would silently mean never.
    if (o.threshold && std::isnan(*o.threshold)) fail(where, "the threshold must not be nan");
    resolved r;
    r.threshold = o.threshold.value_or(acc::threshold_for(o.epsilon));
    const bool above_direct = N > sphere::direct_bandwidth_limit;
    switch (o.method) {
    case transform_method::direct:
        break;
    case transform_method::fast:
    case transform_method::grid:
        if (above_direct) r.method = o.method;
        break;
    case transform_method::automatic:
        if (above_direct && (o.epsilon >= acc::fast_floor || o.cutoff.has_value()))
            r.method = N <= grid_bandwidth_limit ? transform_method::grid : transform_method::fast;
        break;
    }
    if (r.method == transform_method::direct) return r;
    if (r.method == transform_method::grid) {
        const std::int64_t width = 2 * std::int64_t{N} + 2;
        if (o.grid_size &&
            (*o.grid_size < width || *o.grid_size % 2 != 0 || !acc::friendly(*o.grid_size)))
            fail(where, "the grid size " + std::to_string(*o.grid_size) +
                            " is not an even product of 2, 3, 5 and 7 of at least 2N+2 = " +
                            std::to_string(width));
        const acc::node_grid g = acc::choose_node_grid(N, M, o.epsilon, o.cutoff, o.grid_size);
        r.grid = g.length;
        r.cutoff = g.cutoff;
        if (r.cutoff < 0 || 2 * std::int64_t{r.cutoff} + 2 > r.grid)
            fail(where, "the window cut-off " + std::to_string(r.cutoff) + " is outside [0, " +
                            std::to_string(r.grid / 2 - 1) + "] for the grid size " +
                            std::to_string(r.grid));
    } else {
        r.cutoff = o.cutoff.value_or(o.direct_node_step ? 1 : acc::cutoff_for(o.epsilon));
        // The fast node transform gathers from a window of 2m+2 points of a grid of 4N points
        // per dimension: the window must fit into one period of the grid.
        if (r.cutoff < 0 || 2 * std::int64_t{r.cutoff} + 2 > 4 * std::int64_t{N})
            fail(where, "the window cut-off " + std::to_string(r.cutoff) + " is outside [0, " +
                            std::to_string(2 * N - 1) + "] for bandwidth " + std::to_string(N));
    }
    if (r.cutoff > max_fast_cutoff && !o.direct_node_step)
        fail(where, "the window cut-off " + std::to_string(r.cutoff) + " is above " +
                        std::to_string(max_fast_cutoff) +
                        ", beyond which the window's values overflow double precision");
    return r;
}

/// Entries per block of the threaded copies below; fewer run on the calling thread.
constexpr std::int64_t copy_block = std::int64_t{1} << 15;

/// to[i] = from[i] for i < n, in blocks on `threads` threads.
void copy_values(int threads, const std::complex<double>* from, std::int64_t n,
                 std::complex<double>* to) {
    if (threads <= 1 || n <= copy_block) {
        std::copy(from, from + n, to);
        return;
    }
    parallel_for(threads, (n + copy_block - 1) / copy_block, [&](std::int64_t b, int) {
        const std::int64_t first = b * copy_block;
        std::copy(from + first, from + std::min(n, first + copy_block), to + first);
    });
}

/// a.to_plan_layout(f_hat) with the rows of the layout (one order n each) on the threads: every
/// row zeroed, then its degrees |n| <= k <= N written.
void to_plan_layout(int threads, const coefficients& a, std::span<std::complex<double>> f_hat) {
    const int N = a.bandwidth();
    if (threads <= 1) return a.to_plan_layout(f_hat);
    const std::int64_t width = 2 * std::int64_t{N} + 2;
    const auto packed = a.data();
    parallel_for(threads, width, [&](std::int64_t row, int) {
        std::fill_n(f_hat.data() + row * width, width, std::complex<double>{});
        const int n = N + 1 - static_cast<int>(row);
        for (int k = std::abs(n); k <= N && std::abs(n) <= N; ++k)
            f_hat[coefficients::plan_index(N, k, n)] = packed[coefficients::index(k, n)];
    });
}

// Returns its argument so that the constructor can check and initialise N in one expression.
int checked_bandwidth(int N) {
    if (N < 0 || N > max_bandwidth)
        fail(where, "the bandwidth " + std::to_string(N) + " is outside [0, " +
                        std::to_string(max_bandwidth) + "]");
    return N;
}

} // namespace

sphere_transform::sphere_transform(int bandwidth, std::span<const node> nodes,
                                   transform_options options) {
    const int N = checked_bandwidth(bandwidth);
    reconstruction::check_nodes(nodes, where);
    const resolved r = resolve(N, static_cast<std::int64_t>(nodes.size()), options);
    if (options.threads < 0)
        fail(where, "threads must be >= 0 (0: every hardware thread), not " +
                        std::to_string(options.threads));
    const int threads = options.threads == 0 ? hardware_threads() : options.threads;
    const bool fast = r.method == transform_method::fast;
    const bool grid = r.method == transform_method::grid;
    // The grid path runs on the plan's arrays, without its fast pipeline.
    impl_ = std::make_unique<impl>(N, static_cast<std::int64_t>(nodes.size()), fast, r.cutoff,
                                   r.threshold, fast || grid ? threads : 1);
    vexil_sphere_plan& plan = impl_->plan;
    std::uint32_t flags = plan_flags;
    if (!fast) flags |= VEXIL_NO_FAST;
    if (options.direct_node_step) flags |= VEXIL_DIRECT_NODE_STEP;
    if (options.direct_poly_step) flags |= VEXIL_DIRECT_POLY_STEP;
    vexil_init_guru_threads(&plan, N, static_cast<std::int32_t>(nodes.size()), flags, node_flags,
                            r.cutoff, impl_->threads);
    impl_->plan_ready = true;
    vexil_use_tables(&plan, impl_->tables.get());
    if (fast && !impl_->tables->poly_set())
        fail(where,
             "FFTW could not plan the polynomial transforms of bandwidth " + std::to_string(N));
    if (!fast) {
        plan.matvec_forward = direct_forward;
        plan.matvec_adjoint = direct_adjoint;
    }
    reconstruction::store_nodes(nodes, plan.x, impl_->threads);
    vexil_precompute_x(&plan);
    if (grid)
        impl_->grid = std::make_unique<reconstruction::grid_path>(
            N, plan.M_total, plan.x, r.grid, r.cutoff, impl_->threads, options.direct_node_step,
            plan.f_hat, plan.f, options.measure_fft);
}

// Defaulted here and not in the class, since destroying the owned impl needs its complete type.
sphere_transform::~sphere_transform() = default;
sphere_transform::sphere_transform(sphere_transform&&) noexcept = default;
sphere_transform& sphere_transform::operator=(sphere_transform&&) noexcept = default;

// A moved-from transform has no plan: bandwidth and node count 0, the direct method, no fast
// path, grid size, cut-off and threshold 0.
int sphere_transform::bandwidth() const noexcept {
    return impl_ ? impl_->N : 0;
}
std::size_t sphere_transform::node_count() const noexcept {
    return impl_ ? static_cast<std::size_t>(impl_->M) : 0;
}
transform_method sphere_transform::method() const noexcept {
    if (impl_ && impl_->grid) return transform_method::grid;
    return impl_ && impl_->fast ? transform_method::fast : transform_method::direct;
}
bool sphere_transform::fast() const noexcept {
    return impl_ && (impl_->fast || impl_->grid);
}
int sphere_transform::grid_size() const noexcept {
    return impl_ && impl_->grid ? static_cast<int>(impl_->grid->node.n[0]) : 0;
}
int sphere_transform::cutoff() const noexcept {
    return impl_ ? impl_->cutoff : 0;
}
double sphere_transform::threshold() const noexcept {
    return impl_ ? impl_->threshold : 0.0;
}

void sphere_transform::forward(const coefficients& a, std::span<std::complex<double>> values) {
    if (!impl_) fail(where, "forward on a moved-from transform");
    vexil_sphere_plan& plan = impl_->plan;
    if (a.bandwidth() != plan.N)
        fail(where, "forward: coefficients of bandwidth " + std::to_string(a.bandwidth()) +
                        " for a transform of bandwidth " + std::to_string(plan.N));
    if (static_cast<std::int64_t>(values.size()) != plan.M_total)
        fail(where, "forward: room for " + std::to_string(values.size()) + " values at " +
                        std::to_string(plan.M_total) + " nodes");
    matvec_plan& op = impl_->op();
    // The copies in and out run on the transform's threads: on one thread they would take a
    // tenth of a threaded transform's time.
    const int threads = impl_->threads;
    if (impl_->grid) {
        // The grid path reads the packed coefficients as they are.
        impl_->grid->forward_packed(a.data().data());
    } else {
        to_plan_layout(threads, a, {op.f_hat, static_cast<std::size_t>(op.N_total)});
        op.matvec_forward(&op);
    }
    copy_values(threads, op.f, op.M_total, values.data());
}

void sphere_transform::adjoint(std::span<const std::complex<double>> values, coefficients& a) {
    if (!impl_) fail(where, "adjoint on a moved-from transform");
    vexil_sphere_plan& plan = impl_->plan;
    if (static_cast<std::int64_t>(values.size()) != plan.M_total)
        fail(where, "adjoint: " + std::to_string(values.size()) + " values for " +
                        std::to_string(plan.M_total) + " nodes");
    if (a.bandwidth() != plan.N)
        fail(where, "adjoint: coefficients of bandwidth " + std::to_string(a.bandwidth()) +
                        " for a transform of bandwidth " + std::to_string(plan.N));
    matvec_plan& op = impl_->op();
    const int threads = impl_->threads;
    copy_values(threads, values.data(), op.M_total, op.f);
    if (impl_->grid) return impl_->grid->adjoint_packed(a.data().data());
    op.matvec_adjoint(&op);
    // The triangle of the plan's layout into the packed coefficients, without an allocation,
    // degree by degree on the threads.
    const std::span<std::complex<double>> packed = a.data();
    const int N = plan.N;
    parallel_for(threads, N + 1, [&](std::int64_t degree, int) {
        const int k = static_cast<int>(degree);
        for (int n = -k; n <= k; ++n)
            packed[coefficients::index(k, n)] = op.f_hat[coefficients::plan_index(N, k, n)];
    });
}

} // namespace gorx
