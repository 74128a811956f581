// The inner loops of the Legendre grid stage: for one order m, the three-term recurrence of the
// orthonormal associated Legendre functions at the northern grid points, each step applied to
// every point at once (contiguous loops over the points), with the sums over the degrees. The
// recurrence runs on q_k = lambda_k^m / norm_k, whose steps need no factor on q_{k-2}:
//
//   q_m     = lambda_m^m = start value (sin^m theta times the normalisation, scaled, see below)
//   q_k     = alpha_k x q_{k-1} - q_{k-2},   x = cos theta   (q_{m-1} = 0),
//
// with alpha_k and norm_k from recurrence_steps; the callers fold norm_k into the coefficients.
//
// lambda_m^m = c_m sin^m theta underflows for large m near the poles. A point's values are kept
// as v 2^{-600 s}: s > 0 while the true value is below 2^-300 (v in [2^-300, 2^300]); a step
// that takes v above 2^300 scales both kept values by 2^-600 and lowers s. Values below 2^-300
// add nothing to the sums (they are that far below the largest, about sqrt(k)), so a point
// joins the sums once s = 0; from there the recurrence is in range (the functions stay below
// sqrt((2k+1)/(4 pi)), and norm_k is within a small factor of 1). The points with s > 0
// form a short leading run (the polar ones): only that run takes the checks.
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

/// Scratch of one order's recurrence over `half` northern points (arrays of padded_points(half),
/// the padding zero on entry to the sums) and degrees up to N.
struct order_scratch {
    double* p0 = nullptr;          ///< half: lambda_{k-1} (rotating with p1)
    double* p1 = nullptr;          ///< half: lambda_k
    double* scale = nullptr;       ///< half: s per point, as a double
    double* even[components] = {}; ///< half each: sums over k = m, m+2, ...; or the adjoint's input
    double* odd[components] = {};  ///< half each: sums over k = m+1, m+3, ...
};

/// One order's input to the recurrence.
struct order_problem {
    int m = 0;
    int N = 0;
    int half = 0;                               ///< northern points
    const double* x = nullptr;                  ///< padded: cos theta_j, zero in the padding
    const double* start = nullptr;              ///< half: v of lambda_m^m
    const std::uint16_t* start_scale = nullptr; ///< half: s of lambda_m^m
    const double* alpha = nullptr;              ///< N+1-m: alpha_{m+i} at i (alpha_m unused)
};

/// Fills alpha[i] = alpha_{m+i} (i = 1 ... N-m) and norm[i] = norm_{m+i} (i = 0 ... N-m) for
/// order m.
void recurrence_steps(int m, int N, double* alpha, double* norm);

/// even[c][j] = sum_{k = m, m+2, ...} coef[c][k] q_k(theta_j), odd[c][j] likewise over
/// k = m+1, m+3, ...; coef[c] holds degrees 0 ... N (only m ... N are read).
/// With coef[c][k] = norm_k a_c(k) these are the sums of a_c(k) lambda_k^m.
void forward_sums(const order_problem& p, const double* const coef[components], order_scratch& w);

/// coef[c][k] = sum_j q_k(theta_j) (k - m even ? even[c][j] : odd[c][j]), k = m ... N
/// (norm_k coef[c][k] are the sums of lambda_k^m).
void adjoint_sums(const order_problem& p, double* const coef[components], order_scratch& w);

} // namespace gorx::sphere::legendre_detail
