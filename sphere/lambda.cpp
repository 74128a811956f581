// Gamma(z + eps) / Gamma(z + 1) by a Lanczos approximation with g = 6.02468004077673.
#include <gorx/sphere.hpp>

#include <array>
#include <cmath>

namespace {

// Numerator of the Lanczos series, coefficients of y^12 down to y^0.
constexpr std::array<double, 13> lanczos_numerator = {
    0.006061842346248907, 0.5098416655656676, 19.519927882476175, 449.9445569063168,
    6955.999602515376,    75999.29304014542,  601859.6171681099,  3481712.154980646,
    14605578.087685067,   43338889.32467614,  86363131.2881386,   103794043.11634454,
    56906521.913471565};

// R(y) = P(y) / (y (y+1) ... (y+11)). For y > 1 both factors are evaluated in u = 1/y,
// P(y)/y^12 = sum_j c_j u^(12-j) and prod_{i=1}^{11} (1 + i u), which keeps them in range.
double lanczos_ratio(double y) {
    if (y <= 1.0) {
        double p = 0.0;
        for (double c : lanczos_numerator) p = p * y + c;
        double q = y;
        for (int i = 1; i <= 11; ++i) q *= y + i;
        return p / q;
    }
    const double u = 1.0 / y;
    double p = 0.0;
    for (auto it = lanczos_numerator.rbegin(); it != lanczos_numerator.rend(); ++it)
        p = p * u + *it;
    double q = 1.0;
    for (int i = 1; i <= 11; ++i) q *= 1.0 + i * u;
    return p / q;
}

} // namespace

// With a = z + g + eps - 1/2 and b = a + (1 - eps):
//   Gamma(z+eps)/Gamma(z+1) = R(z+eps)/R(z+1) * (a/b)^(z+eps-1/2) * (e/b)^(1-eps).
double gorx_lambda(double z, double eps) {
    constexpr double g = 6.02468004077673;
    constexpr double e = 2.718281828459045;
    const double a = std::exp(-std::log1p((1.0 - eps) / (z + g + (eps - 0.5))) * ((eps - 0.5) + z));
    const double b = std::pow(e / (z + 6.52468004077673), 1.0 - eps);
    return lanczos_ratio(z + eps) / lanczos_ratio(z + 1.0) * a * b;
}
