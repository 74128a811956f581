// Quadrature weights of the sample nodes: the areas of their spherical Voronoi regions.
#pragma once

#include <string>

namespace gorx::driver {

/// Fills weights[0 ... M-1] for the nodes x (pairs phi/(2 pi), theta/(2 pi)) and returns an
/// explanation, to be printed on standard error as one "warning: ..." line, whenever the weights
/// are not plainly the Voronoi areas of the given nodes; an empty string otherwise.
std::string voronoi_weights(int M, const double* x, double* weights);

} // namespace gorx::driver
