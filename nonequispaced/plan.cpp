// Node-transform plans: the initialisers, the common tail that sizes and allocates everything the
// flags ask for, and the release.
#include "nonequispaced/fft_planning.hpp"
#include "nonequispaced/geometry.hpp"
#include "nonequispaced/threaded_fft.hpp"
#include "nonequispaced/tile_order.hpp"
#include "nonequispaced/window.hpp"
#include "nonequispaced/wrapped_window.hpp"

#include <gorx/nonequispaced.hpp>
#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <cstdint>

namespace {

using namespace gorx::nonequispaced;

constexpr std::uint32_t default_planner_flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;
constexpr std::uint32_t default_flags_1d =
    PRE_DECONV | PRE_TENSOR_PSI | OWN_X | OWN_F_HAT | OWN_F | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;
constexpr std::uint32_t default_flags = default_flags_1d | ORDER_NODES;
constexpr int default_cutoff = 8;
constexpr std::uint32_t psi_modes = PRE_LIN_PSI | PRE_FG_SEEDS | PRE_TENSOR_PSI | PRE_PRODUCT_PSI;

void forward_entry(matvec_plan* p) {
    gorx_trafo(static_cast<gorx_plan*>(p));
}
void adjoint_entry(matvec_plan* p) {
    gorx_adjoint(static_cast<gorx_plan*>(p));
}

/// The first part of the record; without n, the grid is twice the next power of two of N.
void init_head(gorx_plan* p, int d, const int* N, int M_total, const int* n, int m, int K,
               std::uint32_t flags, std::uint32_t planner_flags) {
    *p = gorx_plan{};
    p->d = d;
    p->M_total = M_total;
    p->N = gorx_alloc<std::int64_t>(d);
    p->n = gorx_alloc<std::int64_t>(d);
    for (int t = 0; t < d; ++t) {
        p->N[t] = N[t];
        p->n[t] = n ? std::int64_t{n[t]} : 2 * gorx_next_power_of_2(N[t]);
    }
    p->m = m;
    p->K = K;
    p->flags = flags;
    p->planner_flags = planner_flags;
}

/// Size of psi: the largest the set window modes need (one buffer serves all of them, and the
/// precomputation writes the mode of highest precedence last).
std::int64_t psi_size(const gorx_plan* p) {
    const std::int64_t width = window_width(p->m);
    std::int64_t size = 0;
    if (p->flags & PRE_LIN_PSI) size = std::max(size, (p->K + 1) * p->d);
    if (p->flags & PRE_FG_SEEDS) size = std::max(size, 2 * p->d * p->M_total);
    if (p->flags & PRE_TENSOR_PSI) size = std::max(size, width * p->d * p->M_total);
    if (p->flags & PRE_PRODUCT_PSI) size = std::max(size, window_points(p) * p->M_total);
    return size;
}

/// FFTW gets only lengths it can plan: every n[t] >= 1.
void make_fft_plans(gorx_plan* p) {
    const gorx::fftw_planner_lock planning;
    p->fft_in = gorx_alloc<gorx_complex>(p->grid_total);
    p->fft_out =
        (p->flags & SEPARATE_FFT_OUTPUT) ? gorx_alloc<gorx_complex>(p->grid_total) : p->fft_in;
    // The grids of 1024^2 and more come on huge pages (gorx_malloc advises them): a column
    // of such a grid touches a new 4 kB page in every row, more pages than the TLB holds, and
    // the FFT of such a grid is markedly faster on huge pages.
    if (p->d < 1 || std::any_of(p->n, p->n + p->d, [](std::int64_t len) { return len < 1; }))
        return;
    int* lengths = gorx_alloc<int>(p->d);
    for (std::int64_t t = 0; t < p->d; ++t) lengths[t] = static_cast<int>(p->n[t]);
    auto* in = reinterpret_cast<fftw_complex*>(p->fft_in);
    auto* out = reinterpret_cast<fftw_complex*>(p->fft_out);
    const int rank = static_cast<int>(p->d);
    if (fft_passes_serve(p)) {
        // The transforms run the passes of threaded_fft.hpp (their 1-d plans measured on one
        // thread); the 2-d plans stay as requested, unmeasured (an estimate is cheap, measuring
        // a 2048^2 grid takes seconds), for whoever executes them.
        p->fft_forward = fftw_plan_dft(rank, lengths, in, out, FFTW_FORWARD, p->planner_flags);
        p->fft_backward = fftw_plan_dft(rank, lengths, out, in, FFTW_BACKWARD, p->planner_flags);
        make_fft_passes(p);
    } else {
        if (p->threads > 1) {
            gorx::prepare_fftw_threads();
            fftw_plan_with_nthreads(p->threads);
        }
        p->fft_forward = plan_dft(rank, lengths, in, out, FFTW_FORWARD, p->planner_flags);
        p->fft_backward = plan_dft(rank, lengths, out, in, FFTW_BACKWARD, p->planner_flags);
        if (p->threads > 1) fftw_plan_with_nthreads(1);
    }
    gorx_free(lengths);
}

void init_help(gorx_plan* p) {
    if (p->flags & IMPLY_ORDER_NODES) p->flags |= ORDER_NODES;
    const std::int64_t d = p->d, M = p->M_total;
    p->N_total = 1;
    p->grid_total = 1;
    for (std::int64_t t = 0; t < d; ++t) {
        p->N_total *= p->N[t];
        p->grid_total *= p->n[t];
    }
    p->sigma = gorx_alloc<double>(d);
    p->b = gorx_alloc<double>(d);
    for (std::int64_t t = 0; t < d; ++t) {
        // Degenerate sizes (N = 0, n = 0) give sigma = 0 and b = 0 instead of a division by zero.
        p->sigma[t] =
            p->N[t] != 0 ? static_cast<double>(p->n[t]) / static_cast<double>(p->N[t]) : 0.0;
        p->b[t] = p->sigma[t] > 0.0 ? (2.0 - 1.0 / p->sigma[t]) * pi : 0.0;
    }
    // Owned data arrays start cleared: nodes at the origin, zero coefficients and values.
    if (p->flags & OWN_X) {
        p->x = gorx_alloc<double>(d * M);
        std::fill_n(p->x, d * M, 0.0);
    }
    if (p->flags & OWN_F_HAT) {
        p->f_hat = gorx_alloc<gorx_complex>(p->N_total);
        std::fill_n(p->f_hat, p->N_total, gorx_complex{});
    }
    if (p->flags & OWN_F) {
        p->f = gorx_alloc<gorx_complex>(M);
        std::fill_n(p->f, M, gorx_complex{});
    }

    // The factors of every plan a transform may run on, also one whose window wraps.
    const bool applies = window_applies(p);
    if (p->flags & PRE_DECONV) {
        p->deconv = gorx_alloc<double*>(d);
        for (std::int64_t t = 0; t < d; ++t) {
            p->deconv[t] = gorx_alloc<double>(p->N[t]);
            for (std::int64_t i = 0; i < p->N[t]; ++i)
                p->deconv[t][i] = applies ? deconv_factor(p, t, i) : 0.0;
        }
    }
    if (p->flags & PRE_LIN_PSI) {
        // The table must hold a whole number of intervals per grid unit.
        const std::int64_t units = p->m + 2;
        if (p->K <= 0)
            p->K = gorx_m2K(p->m);
        else if (units > 0)
            p->K = (p->K + units - 1) / units * units;
    }
    if (p->flags & psi_modes) p->psi = gorx_alloc<double>(psi_size(p));
    if (p->flags & PRE_PRODUCT_PSI) {
        // Grid index 0 until the precomputation runs: a transform without it stays in the grid.
        const std::int64_t entries = window_points(p) * M;
        p->psi_count = gorx_alloc<std::int64_t>(M);
        p->psi_grid_index = gorx_alloc<std::int64_t>(entries);
        std::fill_n(p->psi_count, M, 0);
        std::fill_n(p->psi_grid_index, entries, 0);
    }
    if (p->flags & MAKE_FFT_PLANS) make_fft_plans(p);
    if (p->flags & ORDER_NODES) {
        // Index order until a precomputation or a transform sorts the nodes.
        p->node_order = gorx_alloc<gorx_node_key>(M);
        p->node_order_scratch = gorx_alloc<gorx_node_key>(M);
        for (std::int64_t j = 0; j < M; ++j) p->node_order[j] = {0, j};
    }
    if (keeps_tile_order(p)) {
        // Index order until the precomputation sorts the nodes.
        p->tile_visits = gorx_alloc<gorx_tile_visit>(M);
        p->tile_counts = gorx_alloc<std::int64_t>(tile_count(p) + 1);
        for (std::int64_t j = 0; j < M; ++j)
            p->tile_visits[j] = {static_cast<std::int32_t>(j), 0, 0};
    }
    p->window_scratch = gorx_alloc<double>(window_scratch_size(d, p->m));
    p->window_runs = gorx_alloc<std::int64_t>(2 * d);
    p->matvec_forward = forward_entry;
    p->matvec_adjoint = adjoint_entry;
}

} // namespace

void gorx_init_guru(gorx_plan* plan, int d, const int* N, int M_total, const int* n, int m,
                    std::uint32_t flags, std::uint32_t planner_flags) {
    init_head(plan, d, N, M_total, n, m, 0, flags, planner_flags);
    init_help(plan);
}

void gorx_init_guru_threads(gorx_plan* plan, int d, const int* N, int M_total, const int* n, int m,
                            std::uint32_t flags, std::uint32_t planner_flags, int threads) {
    init_head(plan, d, N, M_total, n, m, 0, flags, planner_flags);
    plan->threads = std::max(threads, 1);
    init_help(plan);
}

void gorx_init_lin(gorx_plan* plan, int d, const int* N, int M_total, const int* n, int m, int K,
                   std::uint32_t flags, std::uint32_t planner_flags) {
    init_head(plan, d, N, M_total, n, m, K, flags, planner_flags);
    init_help(plan);
}

void gorx_init(gorx_plan* plan, int d, const int* N, int M_total) {
    init_head(plan, d, N, M_total, nullptr, default_cutoff, 0,
              d < 2 ? default_flags_1d : default_flags, default_planner_flags);
    init_help(plan);
}

void gorx_init_1d(gorx_plan* plan, int N0, int M_total) {
    const int N[] = {N0};
    gorx_init(plan, 1, N, M_total);
}

void gorx_init_2d(gorx_plan* plan, int N0, int N1, int M_total) {
    const int N[] = {N0, N1};
    gorx_init(plan, 2, N, M_total);
}

void gorx_init_3d(gorx_plan* plan, int N0, int N1, int N2, int M_total) {
    const int N[] = {N0, N1, N2};
    gorx_init(plan, 3, N, M_total);
}

void gorx_set_threads(gorx_plan* plan, int threads) {
    threads = std::max(threads, 1);
    if (threads == plan->threads) return;
    plan->threads = threads;
    if (!(plan->flags & MAKE_FFT_PLANS) || !plan->fft_in) return;
    // The plans are made anew for the new count.
    const gorx::fftw_planner_lock planning;
    destroy_fft_passes(plan);
    if (plan->fft_backward) fftw_destroy_plan(plan->fft_backward);
    if (plan->fft_forward) fftw_destroy_plan(plan->fft_forward);
    plan->fft_forward = plan->fft_backward = nullptr;
    if (plan->flags & SEPARATE_FFT_OUTPUT) gorx_free(plan->fft_out);
    gorx_free(plan->fft_in);
    make_fft_plans(plan);
}

void gorx_finalize(gorx_plan* plan) {
    if (plan->flags & ORDER_NODES) {
        gorx_free(plan->node_order);
        gorx_free(plan->node_order_scratch);
    }
    if (plan->flags & MAKE_FFT_PLANS) {
        const gorx::fftw_planner_lock planning;
        destroy_fft_passes(plan);
        if (plan->fft_backward) fftw_destroy_plan(plan->fft_backward);
        if (plan->fft_forward) fftw_destroy_plan(plan->fft_forward);
        if (plan->flags & SEPARATE_FFT_OUTPUT) gorx_free(plan->fft_out);
        gorx_free(plan->fft_in);
    }
    if (plan->flags & PRE_PRODUCT_PSI) {
        gorx_free(plan->psi_grid_index);
        gorx_free(plan->psi_count);
    }
    if (plan->flags & psi_modes) gorx_free(plan->psi);
    if (plan->flags & PRE_DECONV) {
        for (std::int64_t t = 0; t < plan->d; ++t) gorx_free(plan->deconv[t]);
        gorx_free(plan->deconv);
    }
    if (plan->flags & OWN_F) gorx_free(plan->f);
    if (plan->flags & OWN_F_HAT) gorx_free(plan->f_hat);
    if (plan->flags & OWN_X) gorx_free(plan->x);
    gorx_free(plan->tile_visits);
    gorx_free(plan->tile_counts);
    gorx_free(plan->window_runs);
    gorx_free(plan->window_scratch);
    gorx_free(plan->b);
    gorx_free(plan->sigma);
    gorx_free(plan->n);
    gorx_free(plan->N);
    // Nothing of the released plan can be freed twice or used by mistake.
    *plan = gorx_plan{};
}
