// Direct node sums of the stabilised blocks (fpt/node_sums.hpp), compiled once per instruction set
// through Highway (util/simd_inl.hpp): each call runs the version of the best set the processor
// has.
//
// Coefficient k goes to the even part E or the odd part O of the sums; the sums at the nodes
// are E + O, at their mirror nodes E - O. The transposed form carries two neighbouring nodes
// i, i+1 in four doubles (a complex value at each) against table entries (T_k(x_i), T_k(x_i),
// T_k(x_{i+1}), T_k(x_{i+1})); the forward form carries four nodes per four doubles, real and
// imaginary parts apart (fpt/node_sums.hpp describes both tables).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fpt/node_sums.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "fpt/node_sums.hpp"

#include <gorx/util.hpp>

#include <cmath>
#include <numbers>

HWY_BEFORE_NAMESPACE();
namespace gorx::fpt::node_sum_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using namespace gorx::simd::HWY_NAMESPACE;

// Q at the node pair (i, i+1) gets scale (a p_u + b p_v), at the mirror pair (Ts-2-i, Ts-1-i)
// the same with the parities' signs.
template <std::int32_t n, bool a_even>
void accumulate_pairs(const double* table, std::int32_t Ts, const gorx_complex* u,
                      const gorx_complex* v, const double* a, const double* b, double scale,
                      gorx_complex* Q) {
    four U[n], V[n];
    for (std::int32_t k = 0; k < n; ++k) {
        U[k] = twice(doubles(u + k));
        V[k] = twice(doubles(v + k));
    }
    const double sa = a_even ? scale : -scale, sb = a_even ? -scale : scale;
    double* q = reinterpret_cast<double*>(Q);
    for (std::int32_t i = 0; i < Ts / 2; i += 2) {
        const double* t = table + 2 * i * n;
        four Eu = U[0], Ev = V[0]; // T_0 = 1
        four Ou = U[1] * load4(t + 4), Ov = V[1] * load4(t + 4);
        for (std::int32_t k = 2; k < n; k += 2) {
            const four te = load4(t + 4 * k), to = load4(t + 4 * k + 4);
            Eu = mul_add(U[k], te, Eu);
            Ev = mul_add(V[k], te, Ev);
            Ou = mul_add(U[k + 1], to, Ou);
            Ov = mul_add(V[k + 1], to, Ov);
        }
        const four A = spread(a + i), B = spread(b + i);
        double* here = q + 2 * i;
        double* there = q + 2 * (Ts - 2 - i);
        store4(here, load4(here) + (A * (Eu + Ou) + B * (Ev + Ov)) * scale);
        store4(there, load4(there) + swapped(A * (Eu - Ou) * sa + B * (Ev - Ov) * sb));
    }
}

// As accumulate_pairs, four nodes at a time: Q at the nodes i ... i+3 gets scale (a p_u + b p_v),
// at their mirror nodes Ts-1-i ... Ts-4-i the same with the parities' signs. Real and imaginary
// parts travel apart, one node per lane, so a coefficient costs one load of the table's four
// values and four products with the coefficient's parts; the two-node layout keeps 2n
// coefficient vectors, which spill for n = 16.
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
        const four t1 = load4(t + 4);
        four Eur = splat4(ur[0]), Eui = splat4(ui[0]), Evr = splat4(vr[0]),
             Evi = splat4(vi[0]); // T_0 = 1
        four Our = t1 * ur[1], Oui = t1 * ui[1], Ovr = t1 * vr[1], Ovi = t1 * vi[1];
        for (std::int32_t k = 2; k < n; k += 2) {
            const four te = load4(t + 4 * k), to = load4(t + 4 * k + 4);
            Eur = mul_add(te, ur[k], Eur);
            Eui = mul_add(te, ui[k], Eui);
            Evr = mul_add(te, vr[k], Evr);
            Evi = mul_add(te, vi[k], Evi);
            Our = mul_add(to, ur[k + 1], Our);
            Oui = mul_add(to, ui[k + 1], Oui);
            Ovr = mul_add(to, vr[k + 1], Ovr);
            Ovi = mul_add(to, vi[k + 1], Ovi);
        }
        const four A = load4(a + i), B = load4(b + i);
        const four hr = (A * (Eur + Our) + B * (Evr + Ovr)) * scale;
        const four hi = (A * (Eui + Oui) + B * (Evi + Ovi)) * scale;
        const four mr = A * (Eur - Our) * sa + B * (Evr - Ovr) * sb;
        const four mi = A * (Eui - Oui) * sa + B * (Evi - Ovi) * sb;
        four low, high;
        double* here = q + 2 * i;
        zip_complex(hr, hi, low, high);
        store4(here, load4(here) + low);
        store4(here + 4, load4(here + 4) + high);
        // Mirror nodes in ascending order: those of i+3, i+2, then i+1, i.
        double* there = q + 2 * (Ts - 4 - i);
        zip_complex(mr, mi, low, high);
        store4(there, load4(there) + swapped(high));
        store4(there + 4, load4(there + 4) + swapped(low));
    }
}

// Per coefficient k the sums over the node pairs of T_k times the products a rho (u) and b rho
// (v), a node's and its mirror's taken together: (rho_i + s rho_mirror) for even k, the
// difference for odd k (s the parity's sign). The pairs' products are formed once, then the
// coefficients are summed four at a time, in registers.
template <std::int32_t n, bool a_even>
void project(const double* table, std::int32_t Ts, const gorx_complex* rho, const double* a,
             const double* b, double scale, gorx_complex* u, gorx_complex* v, double* scratch) {
    const double* r = doubles(rho);
    const std::int32_t pairs = Ts / 4;
    const double s = a_even ? 1.0 : -1.0;
    for (std::int32_t p = 0; p < pairs; ++p) {
        const std::int32_t i = 2 * p;
        const four here = load4(r + 2 * i), there = swapped(load4(r + 2 * (Ts - 2 - i)));
        const four A = spread(a + i), B = spread(b + i);
        double* out = scratch + 16 * p;
        store4(out, A * (here + s * there));      // u, even k
        store4(out + 4, A * (here - s * there));  // u, odd k
        store4(out + 8, B * (here - s * there));  // v, even k (b has the other parity)
        store4(out + 12, B * (here + s * there)); // v, odd k
    }
    const hn::FixedTag<double, 2> complex;
    const auto scaled = hn::Set(complex, scale);
    for (std::int32_t k0 = 0; k0 < n; k0 += 4) {
        four acc_u[4], acc_v[4];
        for (std::int32_t k = 0; k < 4; ++k) acc_u[k] = acc_v[k] = splat4(0.0);
        for (std::int32_t p = 0; p < pairs; ++p) {
            const double* t = table + 4 * (p * n + k0);
            const double* in = scratch + 16 * p;
            const four ue = load4(in), uo = load4(in + 4), ve = load4(in + 8), vo = load4(in + 12);
            for (std::int32_t k = 0; k < 4; k += 2) {
                const four te = load4(t + 4 * k), to = load4(t + 4 * k + 4);
                acc_u[k] = mul_add(ue, te, acc_u[k]);
                acc_v[k] = mul_add(ve, te, acc_v[k]);
                acc_u[k + 1] = mul_add(uo, to, acc_u[k + 1]);
                acc_v[k + 1] = mul_add(vo, to, acc_v[k + 1]);
            }
        }
        for (std::int32_t k = 0; k < 4; ++k) {
            hn::StoreU(hn::Mul(scaled, fold_pair(acc_u[k])), complex,
                       reinterpret_cast<double*>(u + k0 + k));
            hn::StoreU(hn::Mul(scaled, fold_pair(acc_v[k])), complex,
                       reinterpret_cast<double*>(v + k0 + k));
        }
    }
}

// The layout of node_sum_table for n coefficients (fpt/node_sums.hpp).
template <std::int32_t n, bool a_even>
void accumulate(const double* table, std::int32_t Ts, const gorx_complex* u, const gorx_complex* v,
                const double* a, const double* b, double scale, gorx_complex* Q) {
    if constexpr (n >= node_sum_lanes_from)
        accumulate_lanes<n, a_even>(table, Ts, u, v, a, b, scale, Q);
    else
        accumulate_pairs<n, a_even>(table, Ts, u, v, a, b, scale, Q);
}

template <bool a_even>
void accumulate_of(const double* table, std::int32_t Ts, std::int32_t n, const gorx_complex* u,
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
void project_of(const double* table, std::int32_t Ts, std::int32_t n, const gorx_complex* rho,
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

void accumulate_any(const double* table, std::int32_t Ts, std::int32_t n, const gorx_complex* u,
                    const gorx_complex* v, const double* a, const double* b, bool a_even,
                    double scale, gorx_complex* Q) {
    if (a_even) return accumulate_of<true>(table, Ts, n, u, v, a, b, scale, Q);
    accumulate_of<false>(table, Ts, n, u, v, a, b, scale, Q);
}

void project_any(const double* table, std::int32_t Ts, std::int32_t n, const gorx_complex* rho,
                 const double* a, const double* b, bool a_even, double scale, gorx_complex* u,
                 gorx_complex* v, double* scratch) {
    if (a_even) return project_of<true>(table, Ts, n, rho, a, b, scale, u, v, scratch);
    project_of<false>(table, Ts, n, rho, a, b, scale, u, v, scratch);
}

} // namespace gorx::fpt::node_sum_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::fpt::node_sum_kernels {
HWY_EXPORT(accumulate_any);
HWY_EXPORT(project_any);
} // namespace gorx::fpt::node_sum_kernels

namespace gorx::fpt {

double* node_sum_table(std::int32_t Ts, std::int32_t n) {
    const bool lanes = n >= node_sum_lanes_from;
    const std::int64_t pair_part = std::int64_t{Ts} * n;
    double* table = gorx_alloc<double>(pair_part + (lanes ? pair_part / 2 : 0));
    for (std::int32_t i = 0; i < Ts / 2; ++i)
        for (std::int32_t k = 0; k < n; ++k) {
            // cos(pi k (2i + 1) / (2 Ts)) with the multiple of pi / (2 Ts) reduced modulo 4 Ts.
            const std::int64_t m = (std::int64_t{k} * (2 * i + 1)) % (4 * std::int64_t{Ts});
            const double value = std::cos(std::numbers::pi * static_cast<double>(m) / (2.0 * Ts));
            double* entry = table + 4 * (std::int64_t{i / 2} * n + k) + 2 * (i % 2);
            entry[0] = entry[1] = value;
            if (lanes) table[pair_part + 4 * (std::int64_t{i / 4} * n + k) + i % 4] = value;
        }
    return table;
}

void node_sum_accumulate(const double* table, std::int32_t Ts, std::int32_t n,
                         const gorx_complex* u, const gorx_complex* v, const double* a,
                         const double* b, bool a_even, double scale, gorx_complex* Q) {
    if (n >= node_sum_lanes_from) table += std::int64_t{Ts} * n; // the four-node layout
    HWY_DYNAMIC_DISPATCH(node_sum_kernels::accumulate_any)
    (table, Ts, n, u, v, a, b, a_even, scale, Q);
}

void node_sum_project(const double* table, std::int32_t Ts, std::int32_t n, const gorx_complex* rho,
                      const double* a, const double* b, bool a_even, double scale, gorx_complex* u,
                      gorx_complex* v, double* scratch) {
    HWY_DYNAMIC_DISPATCH(node_sum_kernels::project_any)
    (table, Ts, n, rho, a, b, a_even, scale, u, v, scratch);
}
} // namespace gorx::fpt
#endif // HWY_ONCE
