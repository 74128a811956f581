// Damping factors of the reconstruction.
#include "reconstruction/damping.hpp"

#include <gorx/reconstruction.hpp>

#include <cmath>
#include <cstdint>
#include <string>

namespace gorx {

// Computes the weight (k+1)^(-exponent) of each degree and spreads such weights over the plans'
// square coefficient array, repeating one degree's weight for its 2k+1 orders. The exponents 2.5,
// 2 and 0 bypass std::pow; with 2.5, degree 3 gets 1 / (4 * 4 * 2) = 1/32. Degree 0 gets 1 for
// every finite exponent.
std::vector<double> damping_by_degree(int bandwidth, double exponent) {
    if (bandwidth < 0 || bandwidth > max_bandwidth)
        throw error("gorx::damping_by_degree: bandwidth " + std::to_string(bandwidth) +
                    " is outside [0, " + std::to_string(max_bandwidth) + "]");
    if (!std::isfinite(exponent))
        throw error("gorx::damping_by_degree: the exponent is not a finite number");
    std::vector<double> factors(static_cast<std::size_t>(bandwidth) + 1);
    for (int k = 0; k <= bandwidth; ++k) {
        const double k1 = static_cast<double>(k + 1);
        // (k+1)^(-5/2) as 1 / ((k+1)(k+1) sqrt(k+1)), the root taken once per degree.
        if (exponent == 2.5)
            factors[k] = 1.0 / (k1 * k1 * std::sqrt(k1));
        else if (exponent == 2.0)
            factors[k] = 1.0 / (k1 * k1);
        else if (exponent == 0.0)
            factors[k] = 1.0;
        else
            factors[k] = std::pow(k1, -exponent);
    }
    return factors;
}

} // namespace gorx

namespace gorx::reconstruction {

void fill_damping(double* damping, std::span<const double> per_degree) {
    // An empty per_degree gives N = -1 and side 0, so nothing is written.
    const std::int64_t N = static_cast<std::int64_t>(per_degree.size()) - 1;
    const std::int64_t side = 2 * N + 2;
    for (std::int64_t i = 0; i < side * side; ++i) damping[i] = 0.0;
    // For N = 1 the side is 4: (0, 0) lands at 4 * 2 + 2 = 10 and (1, -1) at 4 * 3 + 3 = 15, the
    // last entry.
    for (std::int64_t k = 0; k <= N; ++k)
        for (std::int64_t n = -k; n <= k; ++n)
            damping[side * (N + 1 - n) + (N + 1 + k)] = per_degree[k];
}

void fill_damping(double* damping, int N, bool oversampled) {
    fill_damping(damping, damping_by_degree(N, oversampled ? 2.5 : 2.0));
}

} // namespace gorx::reconstruction
