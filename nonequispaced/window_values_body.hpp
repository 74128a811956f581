// Body of the window polynomials' evaluation, compiled once per instruction set by
// window_values.cpp. No include guard: it is meant to be included more than once.

using vec4 = double __attribute__((vector_size(32)));

/// w[l] = sum_k c[k][l] T_k(s) for the 4V lanes l, by Clenshaw's recurrence
///   b_k = c_k + 2 s b_{k+1} - b_{k+2},  value = c_0 + s b_1 - b_2,
/// the V groups of four lanes interleaved so that their chains overlap.
template <int V>
void clenshaw(const double* c, std::int64_t lanes, int degree, double s, double* w) {
    vec4 b1[V], b2[V];
    for (int v = 0; v < V; ++v) b1[v] = b2[v] = vec4{0.0, 0.0, 0.0, 0.0};
    const double two_s = 2.0 * s;
    for (int k = degree; k >= 1; --k) {
        const double* row = c + k * lanes;
        for (int v = 0; v < V; ++v) {
            vec4 ck;
            __builtin_memcpy(&ck, row + 4 * v, sizeof ck);
            const vec4 b0 = ck + two_s * b1[v] - b2[v];
            b2[v] = b1[v];
            b1[v] = b0;
        }
    }
    for (int v = 0; v < V; ++v) {
        vec4 c0;
        __builtin_memcpy(&c0, c + 4 * v, sizeof c0);
        const vec4 value = c0 + s * b1[v] - b2[v];
        __builtin_memcpy(w + 4 * v, &value, sizeof value);
    }
}

inline void clenshaw_any(const double* c, std::int64_t lanes, int degree, double s, double* w) {
    switch (lanes / 4) {
    case 1:
        return clenshaw<1>(c, lanes, degree, s, w);
    case 2:
        return clenshaw<2>(c, lanes, degree, s, w);
    case 3:
        return clenshaw<3>(c, lanes, degree, s, w);
    case 4:
        return clenshaw<4>(c, lanes, degree, s, w);
    case 5:
        return clenshaw<5>(c, lanes, degree, s, w);
    default:
        return;
    }
}
