// Modified Bessel function of the first kind and order zero, I0, by two fixed rational Chebyshev
// approximations: P(x^2)/Q(x^2) for |x| <= 15, and e^|x|/sqrt|x| R(z)/S(z) with z = (30-|x|)/|x|
// beyond. Relative error below 4e-15 on [0, 50].
#include <gorx/nonequispaced.hpp>

#include <array>
#include <cmath>
#include <cstddef>

namespace {

constexpr std::array<double, 12> p = {
    1.0068979901433848,    0.24280534148304186,    0.006898486035482687,  8.116506717382207e-05,
    4.958960345649555e-07, 1.7692623247178446e-09, 3.936742942676484e-12, 5.650300979817811e-15,
    5.267856044117588e-18, 3.1111929815288323e-21, 1.071238669051606e-24, 1.6668545502036213e-28};
constexpr std::array<double, 12> q = {
    1.0000137706408865,      -0.007438195256024963,  1.3770655915064255e-05,
    -1.6794623118559898e-08, 1.5028536349199214e-11, -1.0383232801211939e-14,
    5.662331152753075e-18,   -2.440622521624918e-21, 8.154416955139668e-25,
    -2.0111721850395439e-28, 3.2919820158429805e-32, -2.7034304791233143e-36};
constexpr std::array<double, 6> r = {0.4305671332839579,     -0.2897224581554843,
                                     0.029941933018650835,   -0.001075680743799035,
                                     1.1648518563125279e-05, -1.8999513795580674e-08};
constexpr std::array<double, 6> s = {1.0762291019783101,    -0.7279167074883771,
                                     0.07626291422826495,   -0.002834510793847908,
                                     3.381224995478622e-05, -8.288500935122639e-08};

// Clenshaw: b_k = c_k + 2v b_{k+1} - b_{k+2}, value c_0 + v b_1 - b_2.
template <std::size_t L> double chebyshev(const std::array<double, L>& c, double v) {
    double b1 = 0.0, b2 = 0.0;
    for (std::size_t k = L - 1; k >= 1; --k) {
        const double b0 = c[k] + 2.0 * v * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return c[0] + v * b1 - b2;
}

} // namespace

double gorx_bessel_i0(double x) {
    if (x == 0.0) return 1.0;
    const double a = std::fabs(x);
    if (a <= 15.0) {
        const double y = x * x;
        return chebyshev(p, y) / chebyshev(q, y);
    }
    const double z = (30.0 - a) / a;
    return std::exp(a) / std::sqrt(a) * chebyshev(r, z) / chebyshev(s, z);
}
