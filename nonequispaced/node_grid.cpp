// The choice of a two-dimensional node transform's grid by accuracy and cost (declared in
// <gorx/nonequispaced.hpp>): every even length of factors 2, 3, 5 and 7 with oversampling from
// 1.22 to about 2, each with the smallest cut-off the error model allows, the cheapest by the
// cost model.
#include "nonequispaced/fft_line_costs.hpp"

#include <gorx/nonequispaced.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace gorx::nonequispaced {

namespace {

constexpr double pi = 3.141592653589793;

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

// The oversampling of the widest candidate grid: beyond it the floor no longer falls, and the
// FFT costs more.
constexpr double widest_oversampling = 2.0;

// The cost model's weights, fitted (least squares in the relative error) to forward plus adjoint
// transforms on one thread of this layer's plans as the sphere's grid path makes them: N = 130 ...
// 2050, M = 1e5 and 1e6, 25 grid lengths of sigma 1.22 ... 2.1, m = 4 ... 10; a fixed cost per
// node and coefficient, the same for every grid of one N and M, needs no term. In nanoseconds:
// a tabulated FFT line counts fft_weight times its time, a window point of a node and a grid
// point (cleared, copied) the others.
constexpr double fft_weight = 1.0;
constexpr double window_point_ns = 0.19;
constexpr double grid_point_ns = 1.0;

// Lines per block of the FFT passes (threaded_fft.cpp): a pass runs over whole blocks.
constexpr std::int64_t row_block = 8, column_block = 16;

std::int64_t round_up(std::int64_t x, std::int64_t block) {
    return (x + block - 1) / block * block;
}

/// The FFT passes' cost in the cheaper of their two orders: the box columns, then every row (all
/// are reached), or the box rows (in pairs, one FFT a pair, for the sphere), then the reached
/// columns (all of them on the torus; with the second coordinate in [0, 1/2] those from -m-1 to
/// n/2 + m + 1, about half).
double fft_cost(std::int64_t N, std::int64_t n, std::int64_t m, node_layout layout) {
    const fft_line_cost line = line_cost(n);
    const std::int64_t reached_columns =
        layout == node_layout::torus
            ? n
            : std::min(n, round_up(n / 2 + 2 * m + 2, column_block) + column_block);
    const double box_rows =
        layout == node_layout::sphere
            ? static_cast<double>((N + 1) / 2) * line.paired_row
            : static_cast<double>(std::min(n, round_up(N, row_block))) * line.row;
    const double columns_first =
        static_cast<double>(std::min(n, round_up(N, column_block))) * line.column +
        static_cast<double>(n) * line.row;
    const double rows_first = box_rows + static_cast<double>(reached_columns) * line.column;
    return std::min(columns_first, rows_first);
}

} // namespace

double window_error(double sigma, int m) {
    return 3.0 * std::exp(-2.0 * pi * m * std::sqrt(1.0 - 1.0 / sigma));
}

double window_error_floor(double sigma) {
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

int cutoff_for(double sigma, double epsilon) {
    for (int m = 1; m < largest_chosen_cutoff; ++m)
        if (window_error(sigma, m) <= epsilon) return m;
    return largest_chosen_cutoff;
}

double node_transform_cost(int N, std::int64_t M, int n, int m, node_layout layout) {
    const double window = 2.0 * m + 2.0, grid = static_cast<double>(n);
    return fft_weight * fft_cost(N, n, m, layout) +
           window_point_ns * static_cast<double>(M) * window * window + grid_point_ns * grid * grid;
}

node_grid choose_node_grid(int N, std::int64_t M, double epsilon, node_layout layout,
                           std::optional<int> cutoff, std::optional<int> length) {
    const double width = static_cast<double>(N);
    if (length) {
        const double sigma = static_cast<double>(*length) / width;
        return {*length, cutoff.value_or(cutoff_for(sigma, epsilon))};
    }
    node_grid best;
    double best_cost = std::numeric_limits<double>::infinity();
    bool reached = false;
    const std::int64_t shortest =
        even_friendly_length(static_cast<std::int64_t>(std::ceil(floors.front().sigma * width)));
    const std::int64_t longest =
        even_friendly_length(static_cast<std::int64_t>(std::ceil(widest_oversampling * width)));
    for (std::int64_t n = shortest; n <= longest; n = even_friendly_length(n + 2)) {
        const double sigma = static_cast<double>(n) / width;
        const int m = cutoff.value_or(cutoff_for(sigma, epsilon));
        if (2 * std::int64_t{m} + 2 > n) continue;
        // The error within a factor 2 of the floor counts as reaching it.
        const bool ok =
            window_error(sigma, m) <= epsilon && 2.0 * window_error_floor(sigma) <= epsilon;
        // A candidate that reaches epsilon beats every one that does not; among equals, cost.
        const double here = node_transform_cost(N, M, static_cast<int>(n), m, layout);
        if ((ok && !reached) || (ok == reached && here < best_cost)) {
            best = {static_cast<int>(n), m};
            best_cost = here;
            reached = reached || ok;
        }
    }
    if (!reached && !cutoff) {
        // Nothing reaches epsilon: the most accurate, the widest oversampling.
        const double sigma = static_cast<double>(longest) / width;
        best = {static_cast<int>(longest), cutoff_for(sigma, 0.0)};
    }
    return best;
}

bool friendly_length(std::int64_t n) {
    if (n < 1) return false;
    for (const std::int64_t p : {2, 3, 5, 7})
        while (n % p == 0) n /= p;
    return n == 1;
}

std::int64_t even_friendly_length(std::int64_t n) {
    std::int64_t len = std::max<std::int64_t>(n, 2);
    len += len % 2;
    while (!friendly_length(len)) len += 2;
    return len;
}

} // namespace gorx::nonequispaced
