// The choice of the grid path's node grid: candidates of oversampling about 1.25 ... 2, each with
// the smallest cut-off the error model allows, the cheapest by the cost model.
#include "reconstruction/oversampling.hpp"

#include <gorx/legendre_grid.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace gorx::reconstruction {

namespace {

// Requested oversamplings (each grid rounds its length up to an even product of 2, 3, 5, 7).
constexpr std::array<double, 6> candidates = {1.25, 1.3, 1.4, 1.5, 1.75, 2.0};

// Measured floors of the window error (the best over m, rounding-limited) against sigma; in
// between, log-linear interpolation; below the first, no floor is known and the grid is not used.
struct floor_point {
    double sigma, error;
};
constexpr std::array<floor_point, 6> floors = {{{1.22, 1.5e-10},
                                                {1.317, 3e-12},
                                                {1.366, 7e-13},
                                                {1.537, 7e-14},
                                                {1.756, 2e-14},
                                                {2.05, 1e-14}}};

// Beyond this cut-off the window's dynamic range makes the error grow again on these grids.
constexpr int largest_cutoff = 10;

double error_floor(double sigma) {
    if (sigma < floors.front().sigma) return 1.0;
    for (std::size_t i = 1; i < floors.size(); ++i)
        if (sigma <= floors[i].sigma) {
            const double t =
                (sigma - floors[i - 1].sigma) / (floors[i].sigma - floors[i - 1].sigma);
            return std::exp((1 - t) * std::log(floors[i - 1].error) +
                            t * std::log(floors[i].error));
        }
    return floors.back().error;
}

// Cost of the node transform in units of one gather point: a point of an FFT pass (one point
// of a length-n FFT, per log2 n) costs fft_weight of them, measured on this layer's transforms
// (the deconvolution and the clearing of the grid included).
constexpr double fft_weight = 1.5;

double cost(int N, std::int64_t M, std::int64_t n, int m) {
    const double width = 2.0 * N + 2.0, len = static_cast<double>(n);
    const double window = 2.0 * m + 2.0;
    return fft_weight * len * (len + width) * std::log2(len) +
           static_cast<double>(M) * window * window;
}

int cutoff_for(double sigma, double epsilon) {
    for (int m = 1; m < largest_cutoff; ++m)
        if (window_error(sigma, m) <= epsilon) return m;
    return largest_cutoff;
}

} // namespace

std::int64_t even_friendly_length(std::int64_t n) {
    std::int64_t len = sphere::legendre_grid::friendly_length(std::max<std::int64_t>(n, 2));
    while (len % 2 != 0) len = sphere::legendre_grid::friendly_length(len + 1);
    return len;
}

node_grid choose_node_grid(int N, std::int64_t M, double epsilon, std::optional<int> cutoff,
                           std::optional<int> length) {
    const std::int64_t width = 2 * std::int64_t{N} + 2;
    if (length) {
        const double sigma = static_cast<double>(*length) / static_cast<double>(width);
        return {*length, cutoff.value_or(cutoff_for(sigma, epsilon))};
    }
    node_grid best;
    double best_cost = std::numeric_limits<double>::infinity();
    bool reached = false;
    for (const double requested : candidates) {
        const std::int64_t n =
            even_friendly_length(static_cast<std::int64_t>(std::ceil(requested * width)));
        const double sigma = static_cast<double>(n) / static_cast<double>(width);
        const int m = cutoff.value_or(cutoff_for(sigma, epsilon));
        if (2 * std::int64_t{m} + 2 > n) continue;
        // The error within a factor 2 of the floor counts as reaching it.
        const bool ok = window_error(sigma, m) <= epsilon && 2.0 * error_floor(sigma) <= epsilon;
        // A candidate that reaches epsilon beats every one that does not; among equals, cost.
        const double here = cost(N, M, n, m);
        if ((ok && !reached) || (ok == reached && here < best_cost)) {
            best = {static_cast<int>(n), m};
            best_cost = here;
            reached = reached || ok;
        }
    }
    if (!reached && !cutoff) {
        // Nothing reaches epsilon: the most accurate, the widest oversampling.
        const std::int64_t n = even_friendly_length(2 * width);
        const double sigma = static_cast<double>(n) / static_cast<double>(width);
        best = {static_cast<int>(n), cutoff_for(sigma, 0.0)};
    }
    return best;
}

/// Whether n is a product of 2, 3, 5 and 7.
bool friendly(std::int64_t n) {
    if (n < 1) return false;
    for (const std::int64_t p : {2, 3, 5, 7})
        while (n % p == 0) n /= p;
    return n == 1;
}

} // namespace gorx::reconstruction
