// What an accuracy request turns into, from measurements of the whole fast spherical transform
// against the direct sums (relative 2-norm error of the forward and the adjoint transform of
// random coefficients / values at 2000-3000 random nodes, bandwidths 16, 32, 64, 128, 256):
//
//   window cut-off m          1       2       3       4       5        6        7
//   error, worst of N      1.7e-2  2.7e-4  3.7e-6  4.7e-8  5.4e-10  5.8e-12  8.1e-14 (N = 16)
//
// about two digits per unit of m, nearly independent of N, until the floor of the polynomial
// stage, which grows with N and falls with the stabilisation threshold t:
//
//   floor                N = 16   32       64       128      256
//   t = 1000            1.0e-14  2.8e-13  1.0e-12  4.1e-12  1.5e-12 ... 4e-12
//   t = 10                       9.4e-15           5.2e-14  2.1e-13
#pragma once

#include <array>
#include <cstddef>

namespace gorx::reconstruction {

/// The window's share of the error for the cut-off m = index + 1, rounded up.
inline constexpr std::array<double, 7> window_error_by_cutoff = {2e-2,  3e-4,  4e-6, 5e-8,
                                                                 6e-10, 6e-12, 1e-13};

/// Below this epsilon the fast path cannot be relied on: automatic takes the direct sums.
inline constexpr double fast_floor = 1e-13;

/// Below this epsilon the polynomial stage stabilises more often (threshold 10 instead of 1000),
/// which lowers its floor to 5e-14 at N = 128 at some cost in speed.
inline constexpr double fine_threshold_below = 1e-10;
inline constexpr double default_threshold = 1000.0;
inline constexpr double fine_threshold = 10.0;

/// The smallest cut-off whose window error is at most epsilon (the largest tabulated one for
/// epsilons below all of them).
constexpr int cutoff_for(double epsilon) {
    for (std::size_t i = 0; i < window_error_by_cutoff.size(); ++i)
        if (window_error_by_cutoff[i] <= epsilon) return static_cast<int>(i) + 1;
    return static_cast<int>(window_error_by_cutoff.size());
}

constexpr double threshold_for(double epsilon) {
    return epsilon < fine_threshold_below ? fine_threshold : default_threshold;
}

} // namespace gorx::reconstruction
