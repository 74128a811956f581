// Body of the window polynomials' evaluation, compiled once per instruction set by
// window_values.cpp. No include guard: it is meant to be included more than once.

using vec4 = double __attribute__((vector_size(32)));

/// For the 4V lanes l of A axes at once, with the even-power coefficients c[a][j][l] (rows
/// 0 ... degree/2) and the odd ones (the rows after): E = sum_j c_2j u^j, O = sum_j c_2j+1 u^j at
/// u = s^2 by Horner's rule, then lower = E + s O (the polynomial at s) and upper = E - s O (at
/// -s). The 2 A V chains are interleaved so that their latencies overlap (one register each).
template <int V, int A>
[[gnu::always_inline]] inline void even_odd(const double* const* c, std::int64_t lanes, int degree,
                                            const double* s, double* const* lower,
                                            double* const* upper) {
    const int evens = degree / 2 + 1, odds = (degree + 1) / 2;
    vec4 even[A][V], odd[A][V];
    double u[A];
    for (int a = 0; a < A; ++a) {
        u[a] = s[a] * s[a];
        for (int v = 0; v < V; ++v) {
            __builtin_memcpy(&even[a][v], c[a] + (evens - 1) * lanes + 4 * v, 32);
            __builtin_memcpy(&odd[a][v], c[a] + (evens + odds - 1) * lanes + 4 * v, 32);
        }
    }
    for (int j = evens - 2; j >= 0; --j)
        for (int a = 0; a < A; ++a) {
            const double* even_row = c[a] + j * lanes;
            const double* odd_row = c[a] + (evens + j) * lanes;
            for (int v = 0; v < V; ++v) {
                vec4 ce, co;
                __builtin_memcpy(&ce, even_row + 4 * v, sizeof ce);
                even[a][v] = even[a][v] * u[a] + ce;
                if (j < odds - 1) {
                    __builtin_memcpy(&co, odd_row + 4 * v, sizeof co);
                    odd[a][v] = odd[a][v] * u[a] + co;
                }
            }
        }
    for (int a = 0; a < A; ++a)
        for (int v = 0; v < V; ++v) {
            const vec4 low = even[a][v] + s[a] * odd[a][v];
            const vec4 up = even[a][v] - s[a] * odd[a][v];
            __builtin_memcpy(lower[a] + 4 * v, &low, 32);
            __builtin_memcpy(upper[a] + 4 * v, &up, 32);
        }
}

template <int A>
inline void even_odd_any(const double* const* c, std::int64_t lanes, int degree, const double* s,
                         double* const* lower, double* const* upper) {
    switch (lanes / 4) {
    case 1:
        return even_odd<1, A>(c, lanes, degree, s, lower, upper);
    case 2:
        return even_odd<2, A>(c, lanes, degree, s, lower, upper);
    case 3:
        return even_odd<3, A>(c, lanes, degree, s, lower, upper);
    default:
        return;
    }
}

/// The values of the nodes visits[0 ... count) of a two-dimensional plan in that order, block i
/// of out (2 (2m+2) doubles) those of node visits[i].index: one loop per cut-off m, so that the
/// position, the evaluation and the stores of a node are compiled together, with the window's
/// indices known. The coordinates of the nodes ahead (visits[i + ahead], below available) are
/// fetched early: they are read in tile order, from random places.
template <int m>
void values_2d_in_order(const double* const* c, std::int64_t lanes, int degree,
                        const std::int64_t* n, const double* x, const gorx_tile_visit* visits,
                        std::int64_t count, std::int64_t available, double* out) {
    constexpr int V = (m + 1 + 3) / 4;
    constexpr std::int64_t ahead = 16, width = 2 * m + 2;
    for (std::int64_t i = 0; i < count; ++i, out += 2 * width) {
        if (i + ahead < available) __builtin_prefetch(x + 2 * visits[i + ahead].index);
        const double* node = x + 2 * visits[i].index;
        const double s[2] = {window_position(node[0], n[0]), window_position(node[1], n[1])};
        double lower[2][4 * V], upper[2][4 * V];
        double* low[2] = {lower[0], lower[1]};
        double* up[2] = {upper[0], upper[1]};
        even_odd<V, 2>(c, lanes, degree, s, low, up);
        for (int a = 0; a < 2; ++a) {
            double* w = out + a * width;
            for (int l = 0; l <= m; ++l) {
                w[l] = lower[a][l];
                w[2 * m + 1 - l] = upper[a][l];
            }
        }
    }
}

template <std::size_t... k> constexpr auto values_2d_in_order_table(std::index_sequence<k...>) {
    return std::array{&values_2d_in_order<static_cast<int>(k) + 1>...};
}

/// values_2d_in_order for the compiled cut-offs m = 1 ... 8 (others: nothing).
inline void values_2d_in_order_any(const double* const* c, std::int64_t lanes, int degree,
                                   std::int64_t m, const std::int64_t* n, const double* x,
                                   const gorx_tile_visit* visits, std::int64_t count,
                                   std::int64_t available, double* out) {
    constexpr auto table = values_2d_in_order_table(std::make_index_sequence<8>{});
    if (m < 1 || m > 8) return;
    table[static_cast<std::size_t>(m - 1)](c, lanes, degree, n, x, visits, count, available, out);
}
