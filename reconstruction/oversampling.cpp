// The choice of the grid path's node grid: candidates of oversampling about 1.25 ... 2, each with
// the smallest cut-off the error model allows, the cheapest by the cost model.
#include "reconstruction/oversampling.hpp"

#include <gorx/legendre_grid.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace gorx::reconstruction {

namespace {

struct candidate {
    double sigma;   ///< requested oversampling (the grid rounds it up)
    double floor;   ///< the error the window cannot go below on such a grid
    int max_cutoff; ///< beyond it rounding makes the window worse
};

// The floors of the header's table, rounded up and held for sigma up to the next candidate.
constexpr std::array<candidate, 5> candidates = {{{1.25, 2e-10, 9},
                                                  {1.33, 5e-12, 9},
                                                  {1.5, 1.5e-13, 9},
                                                  {1.75, 5e-14, 10},
                                                  {2.0, 3e-14, 10}}};

// Cost of the node transform in units of one gather point: an FFT point-pass (one point of a
// length-n FFT, per log2 n) costs fft_weight of them, measured on this layer's transforms.
constexpr double fft_weight = 0.25;

double cost(int N, std::int64_t M, std::int64_t n, int m) {
    const double width = 2.0 * N + 2.0, len = static_cast<double>(n);
    const double window = 2.0 * m + 2.0;
    return fft_weight * len * (len + width) * std::log2(len) +
           static_cast<double>(M) * window * window;
}

int cutoff_for(double sigma, double epsilon, int largest) {
    for (int m = 1; m < largest; ++m)
        if (window_error(sigma, m) <= epsilon) return m;
    return largest;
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
        return {*length, cutoff.value_or(cutoff_for(sigma, epsilon, 10))};
    }
    node_grid best;
    double best_cost = std::numeric_limits<double>::infinity();
    bool reached = false;
    for (const candidate& c : candidates) {
        const std::int64_t n =
            even_friendly_length(static_cast<std::int64_t>(std::ceil(c.sigma * width)));
        const double sigma = static_cast<double>(n) / static_cast<double>(width);
        const int m = cutoff.value_or(cutoff_for(sigma, epsilon, c.max_cutoff));
        if (2 * std::int64_t{m} + 2 > n) continue;
        const bool ok = window_error(sigma, m) <= epsilon && c.floor <= epsilon;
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
        best = {static_cast<int>(n), candidates.back().max_cutoff};
    }
    return best;
}

} // namespace gorx::reconstruction
