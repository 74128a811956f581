// Body of the direct node sums of fpt/node_sums.cpp, compiled once per instruction set (inside a
// namespace of its own, under a target pragma). No include guard: it is meant to be included more
// than once.
//
// Coefficient k goes to the even part E or the odd part O of the sums; the sums at the nodes
// are E + O, at their mirror nodes E - O. The transposed form carries two neighbouring nodes
// i, i+1 in a vector of four doubles (a complex value at each) against table entries
// (T_k(x_i), T_k(x_i), T_k(x_{i+1}), T_k(x_{i+1})); the forward form carries four nodes per
// vector, real and imaginary parts apart (fpt/node_sums.hpp describes both tables).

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
void accumulate_pairs(const double* table, std::int32_t Ts, const gorx_complex* u,
                      const gorx_complex* v, const double* a, const double* b, double scale,
                      gorx_complex* Q) {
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

// As accumulate_pairs, four nodes at a time: Q at the nodes i ... i+3 gets scale (a p_u + b p_v),
// at their mirror nodes Ts-1-i ... Ts-4-i the same with the parities' signs. Real and imaginary
// parts travel in vectors of their own, one node per lane, so a coefficient costs one load of the
// table's four values and four products with the coefficient's parts, broadcast from memory; the
// two-node layout keeps 2n coefficient vectors, which spill for n = 16.
template <std::int32_t n, bool a_even>
void accumulate_lanes(const double* table, std::int32_t Ts, const gorx_complex* u,
                      const gorx_complex* v, const double* a, const double* b, double scale,
                      gorx_complex* Q) {
    double ur[n], ui[n], vr[n], vi[n];
    for (std::int32_t k = 0; k < n; ++k) {
        ur[k] = u[k].real();
        ui[k] = u[k].imag();
        vr[k] = v[k].real();
        vi[k] = v[k].imag();
    }
    const double sa = a_even ? scale : -scale, sb = a_even ? -scale : scale;
    double* q = reinterpret_cast<double*>(Q);
    for (std::int32_t i = 0; i < Ts / 2; i += 4) {
        const double* t = table + i * n;
        const vec4 t1 = load4(t + 4);
        vec4 Eur = vec4{} + ur[0], Eui = vec4{} + ui[0], Evr = vec4{} + vr[0],
             Evi = vec4{} + vi[0]; // T_0 = 1
        vec4 Our = ur[1] * t1, Oui = ui[1] * t1, Ovr = vr[1] * t1, Ovi = vi[1] * t1;
        for (std::int32_t k = 2; k < n; k += 2) {
            const vec4 te = load4(t + 4 * k), to = load4(t + 4 * k + 4);
            Eur += ur[k] * te;
            Eui += ui[k] * te;
            Evr += vr[k] * te;
            Evi += vi[k] * te;
            Our += ur[k + 1] * to;
            Oui += ui[k + 1] * to;
            Ovr += vr[k + 1] * to;
            Ovi += vi[k + 1] * to;
        }
        const vec4 A = load4(a + i), B = load4(b + i);
        const vec4 hr = (A * (Eur + Our) + B * (Evr + Ovr)) * scale;
        const vec4 hi = (A * (Eui + Oui) + B * (Evi + Ovi)) * scale;
        const vec4 mr = A * (Eur - Our) * sa + B * (Evr - Ovr) * sb;
        const vec4 mi = A * (Eui - Oui) * sa + B * (Evi - Ovi) * sb;
        double* here = q + 2 * i;
        store4(here, load4(here) + __builtin_shufflevector(hr, hi, 0, 4, 1, 5));
        store4(here + 4, load4(here + 4) + __builtin_shufflevector(hr, hi, 2, 6, 3, 7));
        // Mirror nodes in ascending order: those of i+3, i+2, then i+1, i.
        double* there = q + 2 * (Ts - 4 - i);
        store4(there, load4(there) + __builtin_shufflevector(mr, mi, 3, 7, 2, 6));
        store4(there + 4, load4(there + 4) + __builtin_shufflevector(mr, mi, 1, 5, 0, 4));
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

// The layout of fpt_node_sum_table for n coefficients (fpt/node_sums.hpp).
template <std::int32_t n, bool a_even>
void accumulate(const double* table, std::int32_t Ts, const gorx_complex* u, const gorx_complex* v,
                const double* a, const double* b, double scale, gorx_complex* Q) {
    if constexpr (n >= fpt_node_sum_lanes_from)
        accumulate_lanes<n, a_even>(table, Ts, u, v, a, b, scale, Q);
    else
        accumulate_pairs<n, a_even>(table, Ts, u, v, a, b, scale, Q);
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
