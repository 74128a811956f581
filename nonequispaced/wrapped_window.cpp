// Gather and scatter with windows folded onto grids narrower than them.
#include "nonequispaced/wrapped_window.hpp"

#include "nonequispaced/geometry.hpp"
#include "nonequispaced/weights.hpp"
#include "nonequispaced/window.hpp"

#include <algorithm>
#include <cstdint>

namespace gorx::nonequispaced {

bool window_applies(const gorx_plan* p) {
    if (p->d < 1 || p->m < 0) return false;
    for (std::int64_t t = 0; t < p->d; ++t)
        if (p->n[t] < 1 || p->N[t] < 0 || p->N[t] > p->n[t]) return false;
    return true;
}

bool window_wraps(const gorx_plan* p) {
    return window_applies(p) && !window_fits_grid(p);
}

namespace {

/// One node's window on every axis: `length[t]` points with weights w + t * width, the first at
/// grid index start[t] and the next ones following it around the axis (start[t] + l, less n[t]
/// past the end). A folded axis has start 0 and length n[t]; an axis the window fits keeps its
/// 2m+2 points.
struct node_window {
    const double* w;
    const std::int64_t* start;
    const std::int64_t* length;
    const std::int64_t* n;
    std::int64_t width;
    std::int64_t d;
};

/// The plan's scratch for the window of one node (window_scratch_size doubles): the weights of
/// every axis, the exp(-l^2/c) tables of the Gaussian modes, and one axis's unfolded weights;
/// the starts and lengths in window_runs.
struct window_scratch {
    double* weights;
    double* exp_l;
    double* unfolded;
    std::int64_t* start;
    std::int64_t* length;
};

window_scratch scratch_of(gorx_plan* p) {
    const std::int64_t dw = p->d * window_width(p->m);
    return {p->window_scratch, p->window_scratch + dw, p->window_scratch + 2 * dw, p->window_runs,
            p->window_runs + p->d};
}

/// Fills the scratch with node j's window, folded where it is wider than the axis.
void fold_node_window(const gorx_plan* p, const window_scratch& s, std::int64_t j) {
    const std::int64_t width = window_width(p->m);
    const bool gaussian = gaussian_window(active_window_mode(p->flags));
    for (std::int64_t t = 0; t < p->d; ++t) {
        const double x = p->x[j * p->d + t];
        const std::int64_t n = p->n[t];
        if (gaussian)
            fg_weights(fg_seeds(p, t, x), s.exp_l + t * width, width, s.unfolded);
        else
            kaiser_bessel_weights(p, t, x, s.unfolded);
        const std::int64_t first = wrap_index(window_cell(x, n) - p->m, n);
        double* w = s.weights + t * width;
        if (n >= width) {
            std::copy_n(s.unfolded, width, w);
            s.start[t] = first;
            s.length[t] = width;
            continue;
        }
        std::fill_n(w, n, 0.0);
        for (std::int64_t l = 0, g = first; l < width; ++l) {
            w[g] += s.unfolded[l];
            if (++g == n) g = 0;
        }
        s.start[t] = 0;
        s.length[t] = n;
    }
}

/// The grid index of point l of axis t.
inline std::int64_t index_on_axis(const node_window& v, std::int64_t t, std::int64_t l) {
    const std::int64_t g = v.start[t] + l;
    return g < v.n[t] ? g : g - v.n[t];
}

/// sum over the axes t ... d-1 of the window of w_t[l_t] ... grid[offset, g_t, ...].
gorx_complex gather(const node_window& v, std::int64_t t, std::int64_t offset,
                    const gorx_complex* grid) {
    const double* w = v.w + t * v.width;
    gorx_complex sum = 0.0;
    for (std::int64_t l = 0; l < v.length[t]; ++l) {
        const std::int64_t at = offset * v.n[t] + index_on_axis(v, t, l);
        sum += w[l] * (t + 1 == v.d ? grid[at] : gather(v, t + 1, at, grid));
    }
    return sum;
}

/// grid[offset, g_t, ...] += w_t[l_t] ... value over the axes t ... d-1 of the window.
void scatter(const node_window& v, std::int64_t t, std::int64_t offset, gorx_complex value,
             gorx_complex* grid) {
    const double* w = v.w + t * v.width;
    for (std::int64_t l = 0; l < v.length[t]; ++l) {
        const std::int64_t at = offset * v.n[t] + index_on_axis(v, t, l);
        if (t + 1 == v.d)
            grid[at] += w[l] * value;
        else
            scatter(v, t + 1, at, w[l] * value, grid);
    }
}

/// Calls visit(j, window) for every node with its folded window.
template <class Visit> void for_each_folded_window(gorx_plan* p, Visit&& visit) {
    const window_scratch s = scratch_of(p);
    const std::int64_t width = window_width(p->m);
    if (gaussian_window(active_window_mode(p->flags)))
        for (std::int64_t t = 0; t < p->d; ++t)
            gorx_2d_init_fg_exp_l(s.exp_l + t * width, p->m, gaussian_shape(p, t));
    const node_window v{s.weights, s.start, s.length, p->n, width, p->d};
    for (std::int64_t j = 0; j < p->M_total; ++j) {
        fold_node_window(p, s, j);
        visit(j, v);
    }
}

} // namespace

void wrapped_gather(gorx_plan* p) {
    for_each_folded_window(
        p, [p](std::int64_t j, const node_window& v) { p->f[j] = gather(v, 0, 0, p->grid); });
}

void wrapped_scatter(gorx_plan* p) {
    for_each_folded_window(
        p, [p](std::int64_t j, const node_window& v) { scatter(v, 0, 0, p->f[j], p->grid); });
}

} // namespace gorx::nonequispaced
