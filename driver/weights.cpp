// Placeholder until the triangulation is available: equal weights 4 pi / M.
#include "driver/weights.hpp"

namespace gorx::driver {

std::string voronoi_weights(int M, const double* /*x*/, double* weights) {
    constexpr double four_pi = 12.566370614359172;
    for (int j = 0; j < M; ++j) weights[j] = four_pi / M;
    return "equal weights 4*pi/M are used: Voronoi areas are not available in this build";
}

} // namespace gorx::driver
