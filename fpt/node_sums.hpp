// Stabilised blocks of derived layouts with few coefficients by direct sums at the nodes of
// their grid. Such a block multiplies operands of n coefficients at the Ts >> n nodes of a long
// grid; for small n a sum of n terms per node is cheaper than the pruned transforms of
// fpt/pruned_transform.hpp (R = Ts / (2n) DFTs of length 2n, their twiddles and reorderings)
// and needs no pass of its own between the synthesis and the product. The parities halve the
// work: with x_{Ts-1-i} = -x_i and T_k(-x) = (-1)^k T_k(x), the even and odd parts of a sum at
// node i give the sum at its mirror node as well, and the stored pair (a, b) of a derived block
// lives at the first Ts/2 nodes anyway (fpt/derived_blocks.hpp).
#pragma once

#include <gorx/types.hpp>

#include <cstdint>

namespace gorx::fpt {

/// Largest number of coefficients n (a power of two, n >= 4) served by direct sums; from there on
/// the pruned transforms are as fast.
constexpr std::int32_t node_sum_limit = 16;

/// From this number of coefficients on, the forward sums carry four nodes per vector (real and
/// imaginary parts apart) instead of two complex values: below it the coefficients of the
/// two-node layout fit in the registers and that layout is as fast; at n = 16 they do not, and
/// the four-node layout takes 18% less time.
constexpr std::int32_t node_sum_lanes_from = 16;

/// The table of grid Ts (>= 8) for n coefficients (4, 8 or 16): T_k(x_i) at the first Ts/2
/// nodes x_i = cos(pi (i + 1/2) / Ts), from gorx_malloc. Per node pair (i, i+1) and k the four
/// doubles (T_k(x_i), T_k(x_i), T_k(x_{i+1}), T_k(x_{i+1})) at 4 (n i/2 + k) (Ts n doubles);
/// for n >= node_sum_lanes_from followed by the four-node layout (Ts n / 2 doubles), per four
/// nodes i ... i+3 (i a multiple of 4) and k their values at Ts n + 4 (n i/4 + k).
double* node_sum_table(std::int32_t Ts, std::int32_t n);

/// Forward form: Q[i] += scale (a(x_i) p_u(x_i) + b(x_i) p_v(x_i)) at the Ts nodes, with
/// p_u = sum_{k<n} u_k T_k, p_v likewise, and (a, b) stored at the first Ts/2 nodes, their values
/// at the mirror nodes given by the parities (a even and b odd when `a_even`, else the reverse).
void node_sum_accumulate(const double* table, std::int32_t Ts, std::int32_t n,
                         const gorx_complex* u, const gorx_complex* v, const double* a,
                         const double* b, bool a_even, double scale, gorx_complex* Q);

/// Transposed form: u_k = scale sum_i T_k(x_i) a(x_i) rho_i and v_k = scale sum_i T_k(x_i)
/// b(x_i) rho_i over the Ts nodes, k < n; a, b as above; scratch of 4 Ts doubles.
void node_sum_project(const double* table, std::int32_t Ts, std::int32_t n, const gorx_complex* rho,
                      const double* a, const double* b, bool a_even, double scale, gorx_complex* u,
                      gorx_complex* v, double* scratch);

} // namespace gorx::fpt
