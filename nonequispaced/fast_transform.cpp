// Fast node transforms. Forward: deconvolve the coefficients into the oversampled grid (D), FFT
// of sign -1, gather each node's value with its window (B): f ~ B F D f_hat. The adjoint runs the
// transposed steps in reverse order (scatter, FFT of sign +1, deconvolve back):
// f_hat ~ D^T F^H B^T f. One template serves d = 1, 2, 3 (fixed loops) and the general d; the
// general form visits the nodes in index order (node_order belongs to the members of d <= 3).
#include "nonequispaced/deconvolve.hpp"
#include "nonequispaced/geometry.hpp"
#include "nonequispaced/sort.hpp"
#include "nonequispaced/tensor_kernel_2d.hpp"
#include "nonequispaced/threaded_fft.hpp"
#include "nonequispaced/weights.hpp"
#include "nonequispaced/window.hpp"
#include "nonequispaced/window_walk.hpp"
#include "nonequispaced/wrapped_window.hpp"

#include <gorx/nonequispaced.hpp>
#include <gorx/threads.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

using namespace gorx::nonequispaced;

/// The deconvolution of a 2-d plan with PRE_DECONV on its threads, row by row: each row of
/// coefficients is scaled as by one thread (the outer factor c_0(i_0) times 1.0 is exact).
template <bool forward> void threaded_deconvolution_2d(gorx_plan* p) {
    const deconv_view v{p->f_hat, p->grid_hat, p->N, p->n, p->d};
    const std::int64_t N0 = p->N[0], half = N0 / 2, N1 = p->N[1], n0 = p->n[0], n1 = p->n[1];
    auto factor = [p](std::int64_t t, std::int64_t i) { return p->deconv[t][i]; };
    constexpr std::int64_t rows_per_item = 16;
    gorx::parallel_for(p->threads, (N0 + rows_per_item - 1) / rows_per_item,
                       [&](std::int64_t item, int) {
                           const std::int64_t end = std::min(N0, (item + 1) * rows_per_item);
                           for (std::int64_t i0 = item * rows_per_item; i0 < end; ++i0) {
                               const std::int64_t g0 = i0 < half ? n0 - half + i0 : i0 - half;
                               deconvolve_level<forward, 2, false>(v, fixed_level<1>{}, i0 * N1,
                                                                   g0 * n1, factor(0, i0), factor);
                           }
                       });
}

template <bool forward, int D> void deconvolution_step(gorx_plan* p) {
    const deconv_view v{p->f_hat, p->grid_hat, p->N, p->n, p->d};
    if (D == 2 && p->threads > 1 && (p->flags & PRE_DECONV))
        return threaded_deconvolution_2d<forward>(p);
    if (p->flags & PRE_DECONV)
        deconvolve<forward, D>(v, [p](std::int64_t t, std::int64_t i) { return p->deconv[t][i]; });
    else if constexpr (D == 1) // one factor per coefficient: divide by phi_hat itself
        deconvolve<forward, D, true>(
            v, [p](std::int64_t t, std::int64_t i) { return deconv_divisor(p, t, i); });
    else
        deconvolve<forward, D>(
            v, [p](std::int64_t t, std::int64_t i) { return deconv_factor(p, t, i); });
}

/// Asks for the cache lines of count objects at a.
template <class T> void prefetch(const T* a, std::int64_t count) {
    constexpr std::int64_t line = 64;
    const auto* bytes = reinterpret_cast<const char*>(a);
    for (std::int64_t offset = 0; offset < count * static_cast<std::int64_t>(sizeof(T));
         offset += line)
        __builtin_prefetch(bytes + offset);
}

/// Whether the member of dimension D (0: the general form) visits the nodes in node_order.
template <int D> bool in_cell_order(const gorx_plan* p) {
    return D > 0 && (p->flags & ORDER_NODES);
}

/// Calls visit(j) for every node, in the order of node_order under ORDER_NODES for d <= 3. That
/// order jumps through the nodes' arrays, so the data of the node a few steps ahead are fetched
/// early (prefetch(j)); in index order the hardware streams them.
template <int D, class Prefetch, class Visit>
void for_each_node(const gorx_plan* p, Prefetch&& prefetch_node, Visit&& visit) {
    const std::int64_t M = p->M_total;
    if (in_cell_order<D>(p)) {
        constexpr std::int64_t ahead = 8;
        const gorx_node_key* order = p->node_order;
        for (std::int64_t i = 0; i < M; ++i) {
            if (i + ahead < M) prefetch_node(order[i + ahead].index);
            visit(order[i].index);
        }
    } else {
        for (std::int64_t j = 0; j < M; ++j) visit(j);
    }
}

/// B (forward) or B^T (adjoint) with the precomputed products and grid indices of every node.
template <bool forward, int D> void product_window_step(gorx_plan* p) {
    const std::int64_t L = window_points(p);
    gorx_complex* grid = p->grid;
    auto fetch = [&](std::int64_t j) {
        prefetch(p->psi + j * L, 1);
        prefetch(p->psi_grid_index + j * L, 1);
    };
    for_each_node<D>(p, fetch, [&](std::int64_t j) {
        const double* w = p->psi + j * L;
        const std::int64_t* g = p->psi_grid_index + j * L;
        if constexpr (forward) {
            gorx_complex sum = 0.0;
            for (std::int64_t r = 0; r < L; ++r) sum += w[r] * grid[g[r]];
            p->f[j] = sum;
        } else {
            const gorx_complex f = p->f[j];
            for (std::int64_t r = 0; r < L; ++r) grid[g[r]] += w[r] * f;
        }
    });
}

/// B or B^T with per-axis window values, obtained as the window mode says.
template <bool forward, int D, window_mode mode> void tensor_window_step(gorx_plan* p) {
    const std::int64_t d = D > 0 ? D : p->d;
    const std::int64_t m = p->m, width = window_width(m);
    double* weights = p->window_scratch;
    double* exp_l = p->window_scratch + d * width;
    double* row_work = p->window_scratch + 2 * d * width;
    // The modes without precomputation order the nodes here; the others rely on the
    // precomputation's order.
    if constexpr (mode == window_mode::live_fg || mode == window_mode::lin ||
                  mode == window_mode::direct)
        if (in_cell_order<D>(p)) order_nodes(p);
    if constexpr (gaussian_window(mode))
        for (std::int64_t t = 0; t < d; ++t)
            (D == 3 ? gorx_3d_init_fg_exp_l : gorx_2d_init_fg_exp_l)(exp_l + t * width, m,
                                                                     gaussian_shape(p, t));

    std::array<std::int64_t, (D > 0 ? 2 * D : 1)> local_runs{};
    std::int64_t* start = D > 0 ? local_runs.data() : p->window_runs;
    std::int64_t* first = start + d;
    const window_view view{weights, start, first, p->n, width, d};

    auto fetch = [&](std::int64_t j) {
        prefetch(p->x + j * d, d);
        if constexpr (mode == window_mode::tensor) prefetch(p->psi + j * d * width, d * width);
        if constexpr (mode == window_mode::fg_seeds) prefetch(p->psi + 2 * j * d, 2 * d);
    };
    for_each_node<D>(p, fetch, [&](std::int64_t j) {
        const double* x = p->x + j * d;
        window_view v = view;
        if constexpr (mode == window_mode::tensor) {
            v.w = p->psi + j * d * width;
        } else {
            for (std::int64_t t = 0; t < d; ++t) {
                double* w = weights + t * width;
                if constexpr (mode == window_mode::fg_seeds) {
                    const double* seed = p->psi + 2 * (j * d + t);
                    fg_weights({seed[0], seed[1]}, exp_l + t * width, width, w);
                } else if constexpr (mode == window_mode::live_fg) {
                    fg_weights(fg_seeds(p, t, x[t]), exp_l + t * width, width, w);
                } else if constexpr (mode == window_mode::lin) {
                    lin_weights(p, t, x[t], w);
                } else {
                    kaiser_bessel_weights(p, t, x[t], w);
                }
            }
        }
        for (std::int64_t t = 0; t < d; ++t) {
            const axis_run run = window_run(x[t], p->n[t], m);
            start[t] = run.start;
            first[t] = run.first;
        }
        if constexpr (forward)
            p->f[j] = gather_window<D>(v, p->grid, row_work);
        else
            scatter_window<D>(v, p->grid, p->f[j], row_work);
    });
}

/// Whether window_step runs the two-dimensional tensor kernels, whose scatter sets the grid
/// without a clearing before.
template <int D> bool runs_tensor_kernels(const gorx_plan* p) {
    return D == 2 && active_window_mode(p->flags) == window_mode::tensor &&
           tensor_kernel_2d_serves(p);
}

template <bool forward, int D> void window_step(gorx_plan* p) {
    if (window_wraps(p)) return forward ? wrapped_gather(p) : wrapped_scatter(p);
    if (runs_tensor_kernels<D>(p)) return forward ? tensor_gather_2d(p) : tensor_scatter_2d(p);
    switch (active_window_mode(p->flags)) {
    case window_mode::product:
        return product_window_step<forward, D>(p);
    case window_mode::tensor:
        return tensor_window_step<forward, D, window_mode::tensor>(p);
    case window_mode::fg_seeds:
        return tensor_window_step<forward, D, window_mode::fg_seeds>(p);
    case window_mode::live_fg:
        return tensor_window_step<forward, D, window_mode::live_fg>(p);
    case window_mode::lin:
        return tensor_window_step<forward, D, window_mode::lin>(p);
    case window_mode::direct:
        return tensor_window_step<forward, D, window_mode::direct>(p);
    }
}

/// Zeroes the grid buffer g, in blocks of the threads.
void clear_grid(const gorx_plan* p, gorx_complex* g) {
    constexpr std::int64_t block = std::int64_t{1} << 15;
    const std::int64_t total = p->grid_total;
    if (p->threads <= 1 || total < 2 * block) {
        std::fill_n(g, total, gorx_complex{});
        return;
    }
    gorx::parallel_for(p->threads, (total + block - 1) / block, [&](std::int64_t i, int) {
        std::fill(g + i * block, g + std::min(total, (i + 1) * block), gorx_complex{});
    });
}

/// A fast transform may run: the window fits its grid or wraps around it (wrapped_window.hpp),
/// the FFT plans and all data arrays exist.
bool may_run(const gorx_plan* p) {
    if (fast_transform_ready(p)) return true;
    return window_wraps(p) && p->fft_forward && p->fft_backward && p->fft_in && p->fft_out &&
           p->x && p->f && p->f_hat;
}

/// D = 1, 2, 3 for the members of that dimension (a plan of another dimension is left alone),
/// D = 0 for the general form.
template <bool forward, int D> void fast_transform(gorx_plan* p) {
    if ((D > 0 && p->d != D) || !may_run(p)) return;
    p->grid_hat = p->fft_in;
    p->grid = p->fft_out;
    if constexpr (D == 2) {
        // The deconvolution inside the FFT's first pass: no grid_hat in between.
        if (fuses_deconvolution(p)) {
            if constexpr (forward) {
                deconvolved_fft(p, true);
                window_step<true, D>(p);
            } else {
                if (!runs_tensor_kernels<D>(p)) clear_grid(p, p->grid);
                window_step<false, D>(p);
                deconvolved_fft(p, false);
            }
            return;
        }
    }
    if constexpr (forward) {
        if (!keeps_clear_input(p)) clear_grid(p, p->grid_hat);
        deconvolution_step<true, D>(p);
        execute_fft(p, true);
        window_step<true, D>(p);
    } else {
        if (!runs_tensor_kernels<D>(p)) clear_grid(p, p->grid);
        window_step<false, D>(p);
        // The passes may leave the result in either buffer: the deconvolution reads it there.
        p->grid_hat = execute_fft(p, false);
        deconvolution_step<false, D>(p);
    }
}

template <bool forward> void fast_transform_any(gorx_plan* p) {
    switch (p->d) {
    case 1:
        return fast_transform<forward, 1>(p);
    case 2:
        return fast_transform<forward, 2>(p);
    case 3:
        return fast_transform<forward, 3>(p);
    default:
        return fast_transform<forward, 0>(p);
    }
}

} // namespace

void gorx_trafo_1d(gorx_plan* plan) {
    fast_transform<true, 1>(plan);
}
void gorx_adjoint_1d(gorx_plan* plan) {
    fast_transform<false, 1>(plan);
}
void gorx_trafo_2d(gorx_plan* plan) {
    fast_transform<true, 2>(plan);
}
void gorx_adjoint_2d(gorx_plan* plan) {
    fast_transform<false, 2>(plan);
}
void gorx_trafo_3d(gorx_plan* plan) {
    fast_transform<true, 3>(plan);
}
void gorx_adjoint_3d(gorx_plan* plan) {
    fast_transform<false, 3>(plan);
}
void gorx_trafo(gorx_plan* plan) {
    fast_transform_any<true>(plan);
}
void gorx_adjoint(gorx_plan* plan) {
    fast_transform_any<false>(plan);
}
