// The Kaiser-Bessel window values of one node in one dimension, w[l] = phi_t(y_l) for the grid
// points u-m+l, l = 0 ... 2m+1, evaluated four at a time: the bulk of the window precomputation.
#pragma once

#include <gorx/nonequispaced.hpp>

#include <cstdint>

namespace gorx::nonequispaced {

/// The same values as kaiser_bessel_weights (weights.hpp) to a few units in the last place.
void kaiser_bessel_weights_fast(const gorx_plan* p, std::int64_t t, double x, double* w);

} // namespace gorx::nonequispaced
