// Independent evaluation of the normalised associated Legendre functions in long double:
// the unnormalised recurrence (k-m+1) P_{k+1}^m = (2k+1) t P_k^m - (k+m) P_{k-1}^m from
// P_m^m = (2m-1)!! (1-t^2)^{m/2} (no Condon-Shortley sign), then
// P~_k^m = sqrt((k-m)!/(k+m)!) P_k^m.
#pragma once

#include <cmath>

namespace gorx_test {

inline long double legendre_normalised(int k, int m, long double t) {
    if (k < m) return 0.0L;
    const long double s = std::sqrt(1.0L - t * t);
    long double p_prev = 0.0L, p = 1.0L;
    for (int i = 1; i <= m; ++i) p *= (2.0L * i - 1.0L) * s;
    for (int d = m; d < k; ++d) {
        const long double next = ((2.0L * d + 1.0L) * t * p - (d + m) * p_prev) / (d - m + 1.0L);
        p_prev = p;
        p = next;
    }
    return p * std::exp(0.5L * (std::lgamma(k - m + 1.0L) - std::lgamma(k + m + 1.0L)));
}

} // namespace gorx_test
