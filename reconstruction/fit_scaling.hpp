// The powers of two that scale a fit's data and weights into the middle of the double range, so
// that no norm overflows or underflows, and the way back to the caller's units.
#pragma once

#include "reconstruction/normal_operator.hpp"

#include <gorx/reconstruction.hpp>

#include <span>
#include <vector>

namespace gorx::reconstruction {

/// The weights of a fit, w_j = b_j / sigma_j^2 (b_j = 1 when `base` is empty, sigma_j = 1 when
/// `sigma` is empty, one sigma for every sample when it has one value), times 2^shift so that
/// the largest is in [1, 2): formed from mantissas and exponents, so that neither the quotient
/// nor a uniform scale of the b_j (1e-320 ... 1e308) overflows or underflows on the way. Both
/// empty: unweighted, shift 0. The largest weight and the count of non-zero ones are those of
/// all parts of the samples (`reduction`). Throws "the weights must not all be zero".
struct scaled_weights {
    std::vector<double> w; ///< empty: unweighted
    int shift = 0;
    double nonzero = 0.0; ///< samples of non-zero weight
};
scaled_weights scale_weights(const std::vector<double>& base, std::span<const double> sigma,
                             std::size_t M, const sample_reduction& reduction);

/// The largest |Re| and |Im| of the values (0 for none).
double largest_magnitude(std::span<const std::complex<double>> values);
/// gorx::sample_scale for data whose largest magnitude is `largest`.
double scale_for_largest(double largest);

/// x 2^(-data_shift - weight_shift / 2): a norm ||r||_W of the scaled problem in the caller's
/// units.
double unscale_norm(double x, int data_shift, int weight_shift);

/// The coefficients of the caller's data, a 2^-data_shift; throws when that is not finite.
coefficients unscaled(coefficients a, int data_shift);

} // namespace gorx::reconstruction
