// The node grid of the grid path chosen by accuracy and cost. The Kaiser-Bessel window of the
// node transform, on a grid oversampled by sigma = n / (2N+2) with cut-off m, errs by about
//
//   E(sigma, m) = 3 exp(-2 pi m sqrt(1 - 1/sigma))          (relative 2-norm, forward and adjoint)
//
// (fitted to measurements against the direct sums, N = 16 and 40, 2000 random nodes: within a
// factor 2 for sigma = 1.3 ... 2.05 and m = 2 ... 8) down to a floor set by rounding, which the
// window's dynamic range raises as sigma falls (its deconvolution factors grow like
// e^{m (b - 2 pi sqrt(1 - 1/sigma))}, b = (2 - 1/sigma) pi):
//
//   sigma      1.22     1.32     1.37     1.54     1.76     2.05
//   floor      1.5e-10  3e-12    7e-13    7e-14    2e-14    1e-14   (reached near m = 8 ... 9;
//                                                   larger m make it worse below sigma = 1.7)
//
// Among a few oversamplings (1.25 ... 2) the cheapest that reaches epsilon is taken, by a cost
// model of the node transform: its two FFT passes over a grid of n^2 points (n (n + 2N+2)
// log2 n) and its gather or scatter of (2m+2)^2 points per node. On the sphere the errors come
// out lower than the model's (the coefficients c(l, n) fall off towards |l| = N, where the
// window errs the most): see transform_options in <gorx/reconstruction.hpp>.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace gorx::reconstruction {

struct node_grid {
    int length = 0; ///< n, grid points per dimension (even, a product of 2, 3, 5 and 7)
    int cutoff = 0; ///< m: 2m+2 window points per dimension
};

/// The model's error of cut-off m on a grid oversampled by sigma.
inline double window_error(double sigma, int m) {
    return 3.0 * std::exp(-2.0 * 3.141592653589793 * m * std::sqrt(1.0 - 1.0 / sigma));
}

/// The grid and cut-off for bandwidth N, M nodes and accuracy epsilon; a given cut-off or
/// length is kept and the other chosen for it.
node_grid choose_node_grid(int N, std::int64_t M, double epsilon, std::optional<int> cutoff,
                           std::optional<int> length);

/// The smallest even product of 2, 3, 5 and 7 that is >= n.
std::int64_t even_friendly_length(std::int64_t n);

/// Whether n is a product of 2, 3, 5 and 7 (FFTW plans other lengths slowly: with a factor of
/// 19, measuring a plan of about 1000 points takes a minute).
bool friendly(std::int64_t n);

} // namespace gorx::reconstruction
