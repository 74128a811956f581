// The inner loops of the Legendre grid stage: for one order m, the three-term recurrence of the
// orthonormal associated Legendre functions at the northern grid points, each step applied to
// every point at once (contiguous loops over the points), with the sums over the degrees.
//
//   lambda_m^m     = start value (sin^m theta times the normalisation, scaled, see below)
//   lambda_k^m     = A_k x lambda_{k-1}^m - B_k lambda_{k-2}^m,   x = cos theta,
//   A_k = sqrt((4k^2 - 1) / (k^2 - m^2)),   B_k = A_k / A_{k-1}   (B_{m+1} = 0).
//
// lambda_m^m = c_m sin^m theta underflows for large m near the poles. A point's values are kept
// as v 2^{-600 s}: s > 0 while the true value is below 2^-300 (v in [2^-300, 2^300]); a step
// that takes v above 2^300 scales both kept values by 2^-600 and lowers s. Values below 2^-300
// add nothing to the sums (they are that far below the largest, about sqrt(k)), so a point
// joins the sums once s = 0; from there the recurrence is in range (the functions stay below
// sqrt((2k+1)/(4 pi))). The points with s > 0 form a short leading run (the polar ones): only
// that run takes the checks.
#pragma once

#include <cstdint>

namespace gorx::sphere::legendre_detail {

/// Four real components per order: real and imaginary parts of orders +m and -m.
inline constexpr int components = 4;

/// Length of every per-point array for `half` points: blocks of up to 32 points (four vectors
/// of eight doubles) run past the last point, into zero padding.
constexpr int padded_points(int half) {
    return (half + 31) / 32 * 32;
}

/// Degrees per pass of the adjoint over the points: their partial sums, a vector of up to eight
/// lanes per degree and component, stay in the first-level cache.
inline constexpr int adjoint_chunk = 32;
inline constexpr std::int64_t partial_size = adjoint_chunk * components * 8;

/// Scratch of one order's recurrence over `half` northern points (arrays of padded_points(half),
/// the padding zero on entry to the sums) and degrees up to N.
struct order_scratch {
    double* p0 = nullptr;          ///< half: lambda_{k-1} (rotating with p1)
    double* p1 = nullptr;          ///< half: lambda_k
    double* scale = nullptr;       ///< half: s per point, as a double
    double* even[components] = {}; ///< half each: sums over k = m, m+2, ...; or the adjoint's input
    double* odd[components] = {};  ///< half each: sums over k = m+1, m+3, ...
    double* a_step = nullptr;      ///< N+2: A_k
    double* b_step = nullptr;      ///< N+2: B_k
    double* partial = nullptr;     ///< partial_size: the adjoint's sums per lane
};

/// One order's input to the recurrence.
struct order_problem {
    int m = 0;
    int N = 0;
    int half = 0;                               ///< northern points
    const double* x = nullptr;                  ///< padded: cos theta_j, zero in the padding
    const double* start = nullptr;              ///< half: v of lambda_m^m
    const std::uint16_t* start_scale = nullptr; ///< half: s of lambda_m^m
};

/// Fills a_step and b_step for order m (slots m+1 ... N).
void recurrence_steps(int m, int N, double* a_step, double* b_step);

/// even[c][j] = sum_{k = m, m+2, ...} coef[c][k] lambda_k^m(theta_j), odd[c][j] likewise over
/// k = m+1, m+3, ...; coef[c] holds degrees 0 ... N (only m ... N are read).
void forward_sums(const order_problem& p, const double* const coef[components], order_scratch& w);

/// coef[c][k] = sum_j lambda_k^m(theta_j) (k - m even ? even[c][j] : odd[c][j]), k = m ... N.
void adjoint_sums(const order_problem& p, double* const coef[components], order_scratch& w);

} // namespace gorx::sphere::legendre_detail
