// Body of the direct node sums of fpt/node_sums.cpp, compiled once per instruction set (inside a
// namespace of its own, under a target pragma). No include guard: it is meant to be included more
// than once.
//
// Two neighbouring nodes i, i+1 travel together in a vector of four doubles (a complex value at
// each). The table holds (T_k(x_i), T_k(x_i), T_k(x_{i+1}), T_k(x_{i+1})) per pair and k, so a
// coefficient times the table is one product, and coefficient k goes to the even part E or the
// odd part O of the sums; the sums at the nodes are E + O, at their mirror nodes E - O.

using vec4 = double __attribute__((vector_size(32)));
using vec2 = double __attribute__((vector_size(16)));

inline vec4 load4(const double* p) {
    vec4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(double* p, vec4 v) {
    __builtin_memcpy(p, &v, sizeof v);
}
/// (p[0], p[0], p[1], p[1]): one real factor per node of the pair.
inline vec4 spread(const double* p) {
    vec2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return __builtin_shufflevector(v, v, 0, 0, 1, 1);
}
/// The two complex values of a vector in the other order (node i+1 first).
inline vec4 swapped(vec4 v) {
    return __builtin_shufflevector(v, v, 2, 3, 0, 1);
}
inline vec4 twice(const gorx_complex& z) {
    return vec4{z.real(), z.imag(), z.real(), z.imag()};
}

// Q at the node pair (i, i+1) gets scale (a p_u + b p_v), at the mirror pair (Ts-2-i, Ts-1-i)
// the same with the parities' signs.
template <std::int32_t n, bool a_even>
void accumulate(const double* table, std::int32_t Ts, const gorx_complex* u, const gorx_complex* v,
                const double* a, const double* b, double scale, gorx_complex* Q) {
    vec4 U[n], V[n];
    for (std::int32_t k = 0; k < n; ++k) {
        U[k] = twice(u[k]);
        V[k] = twice(v[k]);
    }
    const double sa = a_even ? scale : -scale, sb = a_even ? -scale : scale;
    double* q = reinterpret_cast<double*>(Q);
    for (std::int32_t i = 0; i < Ts / 2; i += 2) {
        const double* t = table + 2 * i * n;
        vec4 Eu = U[0], Ev = V[0]; // T_0 = 1
        vec4 Ou = U[1] * load4(t + 4), Ov = V[1] * load4(t + 4);
        for (std::int32_t k = 2; k < n; k += 2) {
            const vec4 te = load4(t + 4 * k), to = load4(t + 4 * k + 4);
            Eu += U[k] * te;
            Ev += V[k] * te;
            Ou += U[k + 1] * to;
            Ov += V[k + 1] * to;
        }
        const vec4 A = spread(a + i), B = spread(b + i);
        double* here = q + 2 * i;
        double* there = q + 2 * (Ts - 2 - i);
        store4(here, load4(here) + (A * (Eu + Ou) + B * (Ev + Ov)) * scale);
        store4(there, load4(there) + swapped(A * (Eu - Ou) * sa + B * (Ev - Ov) * sb));
    }
}

// Per coefficient k the sums over the node pairs of T_k times the products a rho (u) and b rho
// (v), a node's and its mirror's taken together: (rho_i + s rho_mirror) for even k, the
// difference for odd k (s the parity's sign). The pairs' products are formed once, then the
// coefficients are summed four at a time, in registers.
template <std::int32_t n, bool a_even>
void project(const double* table, std::int32_t Ts, const gorx_complex* rho, const double* a,
             const double* b, double scale, gorx_complex* u, gorx_complex* v, double* scratch) {
    const double* r = reinterpret_cast<const double*>(rho);
    const std::int32_t pairs = Ts / 4;
    const double s = a_even ? 1.0 : -1.0;
    for (std::int32_t p = 0; p < pairs; ++p) {
        const std::int32_t i = 2 * p;
        const vec4 here = load4(r + 2 * i), there = swapped(load4(r + 2 * (Ts - 2 - i)));
        const vec4 A = spread(a + i), B = spread(b + i);
        double* out = scratch + 16 * p;
        store4(out, A * (here + s * there));      // u, even k
        store4(out + 4, A * (here - s * there));  // u, odd k
        store4(out + 8, B * (here - s * there));  // v, even k (b has the other parity)
        store4(out + 12, B * (here + s * there)); // v, odd k
    }
    for (std::int32_t k0 = 0; k0 < n; k0 += 4) {
        vec4 acc_u[4] = {}, acc_v[4] = {};
        for (std::int32_t p = 0; p < pairs; ++p) {
            const double* t = table + 4 * (p * n + k0);
            const double* in = scratch + 16 * p;
            const vec4 ue = load4(in), uo = load4(in + 4), ve = load4(in + 8), vo = load4(in + 12);
            for (std::int32_t k = 0; k < 4; k += 2) {
                const vec4 te = load4(t + 4 * k), to = load4(t + 4 * k + 4);
                acc_u[k] += ue * te;
                acc_v[k] += ve * te;
                acc_u[k + 1] += uo * to;
                acc_v[k + 1] += vo * to;
            }
        }
        for (std::int32_t k = 0; k < 4; ++k) {
            u[k0 + k] = {scale * (acc_u[k][0] + acc_u[k][2]), scale * (acc_u[k][1] + acc_u[k][3])};
            v[k0 + k] = {scale * (acc_v[k][0] + acc_v[k][2]), scale * (acc_v[k][1] + acc_v[k][3])};
        }
    }
}

template <bool a_even>
void accumulate_any(const double* table, std::int32_t Ts, std::int32_t n, const gorx_complex* u,
                    const gorx_complex* v, const double* a, const double* b, double scale,
                    gorx_complex* Q) {
    switch (n) {
    case 4:
        return accumulate<4, a_even>(table, Ts, u, v, a, b, scale, Q);
    case 8:
        return accumulate<8, a_even>(table, Ts, u, v, a, b, scale, Q);
    default:
        return accumulate<16, a_even>(table, Ts, u, v, a, b, scale, Q);
    }
}

template <bool a_even>
void project_any(const double* table, std::int32_t Ts, std::int32_t n, const gorx_complex* rho,
                 const double* a, const double* b, double scale, gorx_complex* u, gorx_complex* v,
                 double* scratch) {
    switch (n) {
    case 4:
        return project<4, a_even>(table, Ts, rho, a, b, scale, u, v, scratch);
    case 8:
        return project<8, a_even>(table, Ts, rho, a, b, scale, u, v, scratch);
    default:
        return project<16, a_even>(table, Ts, rho, a, b, scale, u, v, scratch);
    }
}
