// Window precomputation for the current nodes, one routine per mode. Each routine needs its mode
// bit (its storage) and a window that fits the grid; otherwise it leaves the plan untouched.
#include "nonequispaced/geometry.hpp"
#include "nonequispaced/sort.hpp"
#include "nonequispaced/threaded_fft.hpp"
#include "nonequispaced/tile_order.hpp"
#include "nonequispaced/weights.hpp"
#include "nonequispaced/window.hpp"
#include "nonequispaced/window_values.hpp"
#include "nonequispaced/window_walk.hpp"

#include <gorx/nonequispaced.hpp>
#include <gorx/threads.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using namespace gorx::nonequispaced;

bool may_precompute(const gorx_plan* p, std::uint32_t mode_bit) {
    return (p->flags & mode_bit) && p->psi && p->x && window_fits_grid(p);
}

void order_if_asked(gorx_plan* p) {
    if (p->flags & ORDER_NODES) order_nodes(p);
}

/// Records the product weight and the row-major grid index of every window point, row by row of
/// the last axis (the scatter's products, in the scatter's order).
struct product_record {
    double* psi;
    std::int64_t* index;
    const double* w; ///< weights of the last axis
    last_axis axis;

    void operator()(std::int64_t offset, double omega) {
        for (std::int64_t l = 0; l < axis.width; ++l) {
            *psi++ = omega * w[l];
            *index++ = offset + (l < axis.first ? axis.start + l : l - axis.first);
        }
    }
};

} // namespace

void gorx_precompute_one_psi(gorx_plan* plan) {
    if (plan->flags & PRE_LIN_PSI) gorx_precompute_lin_psi(plan);
    if (plan->flags & PRE_FG_SEEDS) gorx_precompute_fg_psi(plan);
    if (plan->flags & PRE_TENSOR_PSI) gorx_precompute_psi(plan);
    if (plan->flags & PRE_PRODUCT_PSI) gorx_precompute_full_psi(plan);
}

// psi[t (K+1) + k] = phi_t(k (m+2)/K), the window on [0, m+2] grid units.
void gorx_precompute_lin_psi(gorx_plan* p) {
    if (!(p->flags & PRE_LIN_PSI) || !p->psi || !window_fits_grid(p) || p->K < 1) return;
    for (std::int64_t t = 0; t < p->d; ++t) {
        const double nd = static_cast<double>(p->n[t]);
        const double step = (static_cast<double>(p->m) + 2.0) / (static_cast<double>(p->K) * nd);
        double* table = p->psi + t * (p->K + 1);
        for (std::int64_t k = 0; k <= p->K; ++k)
            table[k] = window_phi(p, t, static_cast<double>(k) * step * nd);
    }
}

// psi[2 (j d + t)] = phi(y0), psi[2 (j d + t) + 1] = exp(2 y0 / c): the Gaussian's seeds.
void gorx_precompute_fg_psi(gorx_plan* p) {
    if (!may_precompute(p, PRE_FG_SEEDS)) return;
    order_if_asked(p);
    for (std::int64_t j = 0; j < p->M_total; ++j)
        for (std::int64_t t = 0; t < p->d; ++t) {
            const gaussian_seeds s = fg_seeds(p, t, p->x[j * p->d + t]);
            p->psi[2 * (j * p->d + t)] = s.phi0;
            p->psi[2 * (j * p->d + t) + 1] = s.step;
        }
}

// psi[(j d + t)(2m+2) + l] = w_t[l] of node j; with a tile order, of its j-th node.
void gorx_precompute_psi(gorx_plan* p) {
    if (!may_precompute(p, PRE_TENSOR_PSI)) return;
    order_if_asked(p);
    const std::int64_t width = window_width(p->m);
    const window_polynomials window(p);
    if (p->tile_visits && keeps_tile_order(p)) {
        // Entry i belongs to the i-th node of the tile order (tile_order.hpp).
        // psi, written only afterwards and at least 2 * 6 doubles per node, is the scratch of
        // two visits per node.
        static_assert(2 * sizeof(gorx_tile_visit) <= 2 * 6 * sizeof(double));
        order_tiles(p, reinterpret_cast<gorx_tile_visit*>(p->psi));
        // Blocks of nodes on the plan's threads: every entry is one node's own.
        constexpr std::int64_t block = 8192;
        const std::int64_t M = p->M_total;
        gorx::parallel_for(p->threads, (M + block - 1) / block, [&](std::int64_t item, int) {
            const std::int64_t begin = item * block, end = std::min(M, begin + block);
            window.values_2d_in_order(p->x, p->tile_visits + begin, end - begin, M - begin,
                                      p->psi + 2 * begin * width);
        });
    } else {
        for (std::int64_t j = 0; j < p->M_total; ++j)
            for (std::int64_t t = 0; t < p->d; ++t)
                window.values(t, p->x[j * p->d + t], p->psi + (j * p->d + t) * width);
    }
    // The window values are for these nodes alone: so may the FFT passes be.
    fit_fft_passes_to_nodes(p);
}

// Block j of (2m+2)^d entries: the products w_0[l_0] ... w_{d-1}[l_{d-1}] and their grid
// indices, last dimension fastest.
void gorx_precompute_full_psi(gorx_plan* p) {
    if (!may_precompute(p, PRE_PRODUCT_PSI) || !p->psi_grid_index || !p->psi_count) return;
    order_if_asked(p);
    const std::int64_t d = p->d, width = window_width(p->m), L = window_points(p);
    double* weights = p->window_scratch;
    std::int64_t* start = p->window_runs;
    std::int64_t* first = p->window_runs + d;
    const window_view view{weights, start, first, p->n, width, d};
    const window_polynomials window(p);
    for (std::int64_t j = 0; j < p->M_total; ++j) {
        const double* x = p->x + j * d;
        for (std::int64_t t = 0; t < d; ++t) {
            window.values(t, x[t], weights + t * width);
            const axis_run run = window_run(x[t], p->n[t], p->m);
            start[t] = run.start;
            first[t] = run.first;
        }
        product_record record{p->psi + j * L, p->psi_grid_index + j * L, weights + (d - 1) * width,
                              last_axis_of(view)};
        walk_node_rows<0>(view, record);
        p->psi_count[j] = L;
    }
    fit_fft_passes_to_nodes(p);
}

// table[l] = exp(-l^2/b) by E[l] = E[l-1] exp(-1/b) exp(-2(l-1)/b), as l^2 - (l-1)^2 = 2l - 1.
void gorx_2d_init_fg_exp_l(double* table, std::int64_t m, double b) {
    if (window_width(m) < 1) return;
    table[0] = 1.0;
    const double alpha = std::exp(-1.0 / b), beta = std::exp(-2.0 / b);
    double gamma = 1.0;
    for (std::int64_t l = 1; l < window_width(m); ++l) {
        table[l] = table[l - 1] * alpha * gamma;
        gamma *= beta;
    }
}

void gorx_3d_init_fg_exp_l(double* table, std::int64_t m, double b) {
    gorx_2d_init_fg_exp_l(table, m, b);
}
