// Cardinal B-splines and the product of an array of doubles.
#include <gorx/util.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// B_k(x), the cardinal B-spline of order k with knots 0 ... k, by the Cox-de Boor recursion
//   N_{i,j+1}(x) = ((x - i) N_{i,j}(x) + (i + j + 1 - x) N_{i+1,j}(x)) / j,
// starting from N_{r,1} = 1 on the knot interval [r, r+1) that holds x and updating only the
// band of entries r - j ... r that can be non-zero. B_k = N_{0,k}.
double gorx_bsplines(std::int64_t k, double x) {
    const double kd = static_cast<double>(k);
    if (!(0.0 < x && x < kd)) return 0.0;
    if (kd - x < x) x = kd - x; // symmetric about k/2
    const std::int64_t r = static_cast<std::int64_t>(std::ceil(x)) - 1;

    std::array<double, 64> small{};
    std::vector<double> large;
    double* b = small.data();
    if (k > static_cast<std::int64_t>(small.size())) {
        large.assign(static_cast<std::size_t>(k) + 1, 0.0);
        b = large.data();
    }
    b[r] = 1.0;
    b[r + 1] = 0.0;
    for (std::int64_t j = 1; j < k; ++j) {
        const double jd = static_cast<double>(j);
        for (std::int64_t i = std::max<std::int64_t>(0, r - j); i <= r; ++i) {
            const double id = static_cast<double>(i);
            b[i] = ((x - id) * b[i] + (id + jd + 1.0 - x) * b[i + 1]) / jd;
        }
    }
    return b[0];
}

double gorx_prod_real(const double* x, std::int64_t n) {
    double p = 1.0;
    for (std::int64_t i = 0; i < n; ++i) p *= x[i];
    return p;
}
