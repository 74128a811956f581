// The spherical coefficient array: a (2N+2) x (2N+2) row-major array whose row N+1-n holds
// order n and whose column N+1+k holds degree k. Only the triangle |n| <= k <= N carries
// coefficients; the spare entries are workspace of the fast path.
#pragma once

#include <gorx/sphere.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace gorx::sphere {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double one_over_four_pi = 0.25 * std::numbers::inv_pi;
static_assert(two_pi == 6.283185307179586 && one_over_four_pi == 0.07957747154594767);

/// Pointer to coefficient (0, n) of the array, so that row[k] is coefficient (k, n).
inline gorx_complex* order_row(gorx_complex* coeffs, std::int32_t N, std::int32_t n) {
    const std::int64_t width = 2 * static_cast<std::int64_t>(N) + 2;
    return coeffs + width * (N + 1 - n) + (N + 1);
}

/// Steps 1 and 2 of every forward transform: work_coeffs becomes a copy of f_hat
/// (VEXIL_KEEP_F_HAT) or f_hat itself, then with VEXIL_ORTHONORMAL its triangle is scaled.
gorx_complex* prepare_work_coeffs(vexil_sphere_plan* plan);

/// sqrt((2k+1)/(4 pi)), the factor of degree k in orthonormal scaling.
inline double orthonormal_factor(std::int32_t k) {
    return std::sqrt((2.0 * k + 1.0) * one_over_four_pi);
}

/// f_hat(k, n) *= orthonormal_factor(k) for |n| <= k <= N.
void scale_orthonormal(gorx_complex* coeffs, std::int32_t N);

/// Zeroes row N+1-n, columns 0 ... N+|n|, for n = -N ... N+1: everything outside the triangle.
void clear_unused(gorx_complex* coeffs, std::int32_t N);

} // namespace gorx::sphere
