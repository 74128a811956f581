// The nodes of the weight block as unit vectors in three parallel arrays, the tolerance under
// which two of them are one point, and the block loops of its stages.
#pragma once

#include <gorx/threads.hpp>
#include <gorx/vec3.hpp>

#include <algorithm>
#include <cstdint>

namespace gorx::voronoi {

// Unit vectors that differ by at most this in every coordinate are one point of the sphere for
// the triangulation (about 1.2e-7 rad, 0.8 m on the Earth). Its determinants decide on which
// side of a plane through nearby nodes a node lies from differences of order d^2 for nodes d
// apart (the sphere bends away from a chord by d^2 / 2), while the unit vectors themselves
// carry rounding of a few eps: below d ~ 1e-8 these tests are noise, point location cycles and
// the regions overlap. At 2^-23 the bend is 2^-47, 32 eps, which the tests resolve, so that the
// areas of the nodes kept are sound; the nodes merged into one share that point's area (the
// coincident-node rule). Converting (theta, phi) costs a few ulps per coordinate, so phi = pi
// and -pi, or a pole reached with different longitudes, always fall together.
constexpr double same_point = 0x1p-23;

/// Unit vectors u_j = (x[j], y[j], z[j]).
struct Vectors {
    const double* x;
    const double* y;
    const double* z;
    vec3 operator[](std::int64_t j) const { return {x[j], y[j], z[j]}; }
};

/// body(j) for j = 0 ... count-1, in blocks on up to `threads` threads (items independent).
template <class Body> void in_blocks(int threads, int count, Body&& body) {
    constexpr int block = 16384;
    parallel_for(threads, (count + block - 1) / block, [&](std::int64_t b, int) {
        const int first = static_cast<int>(b) * block, end = std::min(count, first + block);
        for (int j = first; j < end; ++j) body(j);
    });
}

} // namespace gorx::voronoi
