// Body of the window polynomials' evaluation, compiled once per instruction set by
// window_values.cpp. No include guard: it is meant to be included more than once.

using vec4 = double __attribute__((vector_size(32)));

/// w[a][l] = sum_k c[a][k][l] s[a]^k for the 4V lanes l of A axes at once, by Horner's rule, the
/// A V chains interleaved so that their latencies overlap (one register each).
template <int V, int A>
void horner(const double* const* c, std::int64_t lanes, int degree, const double* s,
            double* const* w) {
    vec4 sum[A][V];
    for (int a = 0; a < A; ++a)
        for (int v = 0; v < V; ++v) __builtin_memcpy(&sum[a][v], c[a] + degree * lanes + 4 * v, 32);
    for (int k = degree - 1; k >= 0; --k)
        for (int a = 0; a < A; ++a) {
            const double* row = c[a] + k * lanes;
            for (int v = 0; v < V; ++v) {
                vec4 ck;
                __builtin_memcpy(&ck, row + 4 * v, sizeof ck);
                sum[a][v] = sum[a][v] * s[a] + ck;
            }
        }
    for (int a = 0; a < A; ++a)
        for (int v = 0; v < V; ++v) __builtin_memcpy(w[a] + 4 * v, &sum[a][v], 32);
}

template <int A>
inline void horner_any(const double* const* c, std::int64_t lanes, int degree, const double* s,
                       double* const* w) {
    switch (lanes / 4) {
    case 1:
        return horner<1, A>(c, lanes, degree, s, w);
    case 2:
        return horner<2, A>(c, lanes, degree, s, w);
    case 3:
        return horner<3, A>(c, lanes, degree, s, w);
    case 4:
        return horner<4, A>(c, lanes, degree, s, w);
    case 5:
        return horner<5, A>(c, lanes, degree, s, w);
    default:
        return;
    }
}
