// Fast polynomial transforms: conversion of an expansion in polynomials of a three-term
// recurrence into Chebyshev coefficients (and the exact transpose), by a cascade of cosine
// transforms with stabilisation.
//
//   P_0 = gamma[0],  P_1 = (alpha[1] x + beta[1]) P_0,
//   P_k = (alpha[k] x + beta[k]) P_{k-1} + gamma[k] P_{k-2}   (k >= 2)
//
// A set holds transform_count such transforms sharing the degree bound N = 2^t. A transform m
// is prepared once by fpt_precompute and then converts sum_{k=k_start}^{k_end} x[k-k_start] P_k
// (k_end <= N) into y[0 ... k_end], the coefficients of T_0 ... T_{k_end} (or, with the call
// flag FPT_NODE_VALUES, the values at cos(pi (j + 1/2) / (k_end + 1))). Calls on one set share
// its buffers and must not overlap (but see fpt_reserve_slots for calls from several threads);
// distinct sets are independent, and fpt_precompute of distinct transforms m of one set may run
// at the same time. Calls outside the limits (unknown or unprepared transform,
// k_end > N or k_end < k_start) return without touching their output. An allocation that fails
// in fpt_init, fpt_precompute or fpt_reserve_slots throws std::bad_alloc; what was made for it is
// released (fpt_init), or stays with the set until fpt_finalize.
#pragma once

#include <gorx/types.hpp>

#include <cstdint>

// Set flags.
constexpr std::uint32_t FPT_SKIP_STABILITY_TEST = 0x01;
constexpr std::uint32_t FPT_DIRECT_ONLY = 0x04;
constexpr std::uint32_t FPT_FAST_ONLY = 0x08;
constexpr std::uint32_t FPT_BORROW_RECURRENCE = 0x10;
constexpr std::uint32_t FPT_SYMMETRIC_BLOCKS = 0x40;
// Call flag.
constexpr std::uint32_t FPT_NODE_VALUES = 0x20;

struct fpt_transform_set;

/// A set of `transform_count` transforms with degree bound 2^t; null unless t >= 1, t <= 29 and
/// transform_count >= 1 (or when FFTW cannot plan its cosine transforms).
fpt_transform_set* fpt_init(std::int32_t transform_count, std::int32_t t, std::uint32_t flags);
/// Releases the set and everything it owns (borrowed recurrences stay untouched); null is ignored.
void fpt_finalize(fpt_transform_set* set);
/// Prepares transform m for the recurrence alpha, beta, gamma (indices 0 ... N are read) and the
/// lowest degree k_start; blocks whose polynomials exceed |threshold| are stabilised. A second
/// call for the same m does nothing.
void fpt_precompute(fpt_transform_set* set, std::int32_t m, double* alpha, double* beta,
                    double* gamma, std::int32_t k_start, double threshold);
/// y[0 ... k_end] = Chebyshev coefficients of sum_{k=k_start}^{k_end} x[k-k_start] P_k.
/// x may overlap y (it is read completely before y is written).
void fpt_trafo(fpt_transform_set* set, std::int32_t m, const gorx_complex* x, gorx_complex* y,
               std::int32_t k_end, std::uint32_t flags);
/// x[0 ... k_end-k_start] = transpose of fpt_trafo applied to y[0 ... k_end].
/// x may overlap y (y is consumed completely before x is written).
void fpt_transposed(fpt_transform_set* set, std::int32_t m, gorx_complex* x, const gorx_complex* y,
                    std::int32_t k_end, std::uint32_t flags);
/// The map of fpt_trafo by Clenshaw summation, O(k_end^2); x may overlap y.
void fpt_trafo_direct(fpt_transform_set* set, std::int32_t m, const gorx_complex* x,
                      gorx_complex* y, std::int32_t k_end, std::uint32_t flags);
/// The map of fpt_transposed by transposed Clenshaw summation, O(k_end^2); x may overlap y,
/// y is left unchanged.
void fpt_transposed_direct(fpt_transform_set* set, std::int32_t m, gorx_complex* x, gorx_complex* y,
                           std::int32_t k_end, std::uint32_t flags);

/// Scratch for calls of one set from several threads at once. The transforms of a set share its
/// buffers, so two calls on it must not overlap; fpt_reserve_slots gives the set `count` slots
/// (never fewer than it has: 1 initially, slot 0 being the set itself), and fpt_slot(set, s),
/// s < count, is a handle that shares the set's precomputed transforms, tables and cosine
/// transforms but has buffers of its own. Calls of fpt_trafo, fpt_transposed and their direct
/// forms on distinct slots may run at the same time, with the results of the set itself; the
/// handles are released with the set (fpt_finalize on a handle does nothing). Neither function
/// may overlap with a call on the set. A slot s >= the count, or a null set, gives null.
void fpt_reserve_slots(fpt_transform_set* set, std::int32_t count);
std::int32_t fpt_slot_count(const fpt_transform_set* set);
fpt_transform_set* fpt_slot(fpt_transform_set* set, std::int32_t slot);
/// A handle of the caller's own: what a slot is (the set's precomputed transforms, tables and
/// cosine transforms, buffers of its own, the set's results), made for one user of a set that
/// others use at the same time. Making it only reads the set, so it may run while calls on other
/// handles and slots of the set do; calls on distinct handles may run at the same time. Released
/// by fpt_release_handle (fpt_finalize on it does nothing), before the set. Null for a null set
/// or a handle.
fpt_transform_set* fpt_make_handle(fpt_transform_set* set);
/// Releases a handle of fpt_make_handle; null is ignored.
void fpt_release_handle(fpt_transform_set* handle);

/// For a shift r (A = alpha + r, B = beta + r, G = gamma + r) and each node x_i in order:
/// y[i] = Q^{r+1}_{k-1}(x_i), z[i] = Q^r_k(x_i), where Q^r_{-1} = 0, Q^r_0 = 1,
/// Q^r_j = (alpha[r+j] x + beta[r+j]) Q^r_{j-1} + gamma[r+j] Q^r_{j-2}. Returns 1 as soon as a
/// |z[i]| exceeds |threshold| (every tested node does for threshold 0; later nodes are left
/// unwritten), 0 otherwise. Reads A[1 ... k], B[1 ... k], G[2 ... k].
std::int32_t eval_clenshaw_thresh2(const double* nodes, double* y, double* z, std::int32_t count,
                                   std::int32_t k, const double* A, const double* B,
                                   const double* G, double threshold);
/// out[k] = sum_{j=0}^{M} P_k(nodes[j]) v[j] for k = 0 ... N, the P_k of the recurrence with
/// alpha[k] = A[k-1], beta[k] = B[k-1], gamma[k] = G[k-1] and P_0 = g0. Overwrites v[0 ... M]
/// (with P_N(nodes[j]) v[j]) and scratch[0 ... M].
void eval_sum_clenshaw_transposed(std::int32_t N, std::int32_t M, gorx_complex* out,
                                  const double* nodes, gorx_complex* v, gorx_complex* scratch,
                                  const double* A, const double* B, const double* G, double g0);
