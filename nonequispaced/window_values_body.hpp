// Body of the vectorised window evaluation, compiled once per instruction set by
// window_values.cpp. No include guard: it is meant to be included more than once.
//
// For the 2m inner points (q = m^2 - y^2 > 0) phi(y) = sinh(z) / (pi r), r = sqrt(q), z = b r:
//   z >= 1/2:  (e^z - e^-z) / (2 pi r), e^z = 2^k e^s with k = round(z / ln 2), |s| <= ln(2)/2
//              and e^s by its Taylor polynomial of degree 13 (remainder below 5e-18);
//   z < 1/2:   (b/pi) sinh(z)/z = (b/pi) sum_k z^2k / (2k+1)!, 8 terms (remainder below 5e-17).
// No branch depends on the lane; the points with q <= 0 (the two ends of the window, or all of
// them for a coordinate that is not a number) are redone by the scalar formula afterwards.

using vec4 = double __attribute__((vector_size(32)));
using ivec4 = long long __attribute__((vector_size(32)));

inline vec4 splat(double v) {
    return vec4{v, v, v, v};
}

inline vec4 select(ivec4 mask, vec4 yes, vec4 no) {
    return mask ? yes : no;
}

/// e^z for 0 <= z < 709.
inline vec4 exp4(vec4 z) {
    constexpr double log2e = 1.4426950408889634, shifter = 0x1.8p52;
    constexpr double ln2_hi = 0.6931471805598903, ln2_lo = 5.497923018708371e-14;
    const vec4 t = z * log2e + shifter;
    const vec4 k = t - shifter;
    const vec4 s = (z - k * ln2_hi) - k * ln2_lo;
    constexpr double c[14] = {1.0,
                              1.0,
                              0.5,
                              1.0 / 6,
                              1.0 / 24,
                              1.0 / 120,
                              1.0 / 720,
                              1.0 / 5040,
                              1.0 / 40320,
                              1.0 / 362880,
                              1.0 / 3628800,
                              1.0 / 39916800,
                              1.0 / 479001600,
                              1.0 / 6227020800};
    vec4 e = splat(c[13]);
    for (int i = 12; i >= 0; --i) e = e * s + c[i];
    // 2^k from the integer the shifter left in the low bits of t.
    const ivec4 bits = (__builtin_bit_cast(ivec4, t) - 0x4338000000000000LL + 1023) << 52;
    return e * __builtin_bit_cast(vec4, bits);
}

/// w[l] for l < width, y_l = (x - (first + l)/n) n; q_l = m^2 - y_l^2 into q, y_l into y.
inline void window_lanes(double x, double n, double first, double m, double b, std::int64_t width,
                         double* w, double* y, double* q) {
    constexpr double pi = 3.141592653589793, one_over_pi = 0.3183098861837907;
    constexpr double inv_fact[8] = {
        1.0,          1.0 / 6,        1.0 / 120,        1.0 / 5040,
        1.0 / 362880, 1.0 / 39916800, 1.0 / 6227020800, 1.0 / 1307674368000};
    const vec4 lane{0.0, 1.0, 2.0, 3.0};
    for (std::int64_t l = 0; l < width; l += 4) {
        const vec4 index = splat(first + static_cast<double>(l)) + lane;
        const vec4 yv = (x - index / n) * n;
        const vec4 qv = m * m - yv * yv;
        const ivec4 inner = qv > 0.0;
        const vec4 radicand = select(inner, qv, splat(1.0));
        vec4 root;
        for (int i = 0; i < 4; ++i) root[i] = __builtin_sqrt(radicand[i]);
        const vec4 z = b * root;
        const ivec4 small = z < 0.5;
        const vec4 e = exp4(select(small, splat(1.0), z));
        const vec4 large_value = (e - 1.0 / e) / (2.0 * pi * root);
        const vec4 z2 = z * z;
        vec4 series = splat(inv_fact[7]);
        for (int i = 6; i >= 0; --i) series = series * z2 + inv_fact[i];
        const vec4 small_value = (b * one_over_pi) * series;
        const vec4 value = select(small, small_value, large_value);
        __builtin_memcpy(w + l, &value, sizeof value);
        __builtin_memcpy(y + l, &yv, sizeof yv);
        __builtin_memcpy(q + l, &qv, sizeof qv);
    }
}
