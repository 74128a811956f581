// The module's pseudo-random generator: three multiplicative congruential generators whose
// scaled sum modulo 1 is uniform on [0, 1) (period about 7e12).
#include <gorx/triangulation.hpp>

#include <cmath>

int jrand_(const int* range, int* seed1, int* seed2, int* seed3) {
    // Reciprocals of the three moduli, multiplied in place of dividing.
    constexpr double r1 = 1.0 / 30269.0;
    constexpr double r2 = 1.0 / 30307.0;
    constexpr double r3 = 1.0 / 30323.0;
    *seed1 = 171 * *seed1 % 30269;
    *seed2 = 172 * *seed2 % 30307;
    *seed3 = 170 * *seed3 % 30323;
    double x = *seed1 * r1 + *seed3 * r3;
    x = *seed2 * r2 + x;
    const double u = x - std::trunc(x);
    return static_cast<int>(std::trunc(*range * u + 1.0));
}
