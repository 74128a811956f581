// Damping factors of the reconstruction.
#include "reconstruction/damping.hpp"

#include <cmath>
#include <cstdint>

namespace gorx::reconstruction {

void fill_damping(double* damping, int N, bool oversampled) {
    const std::int64_t side = 2 * std::int64_t{N} + 2;
    for (std::int64_t i = 0; i < side * side; ++i) damping[i] = 0.0;
    for (std::int64_t k = 0; k <= N; ++k) {
        const double k1 = static_cast<double>(k + 1);
        // (k+1)^(-5/2) as 1 / ((k+1)(k+1) sqrt(k+1)), the root taken once per degree.
        const double value = oversampled ? 1.0 / (k1 * k1 * std::sqrt(k1)) : 1.0 / (k1 * k1);
        for (std::int64_t n = -k; n <= k; ++n) damping[side * (N + 1 - n) + (N + 1 + k)] = value;
    }
}

} // namespace gorx::reconstruction
