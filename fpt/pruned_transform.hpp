// Cosine transforms of length T of which only n coefficients matter (T >= 4n, both powers of
// two), for the stabilised blocks: their operands have n coefficients but are multiplied at the
// T nodes of a longer grid (synthesis), and in the transposed form only n coefficients of the
// products are kept (analysis). Same maps as the full transforms of fpt/cosine_transform.hpp,
// restricted:
//   synthesis:  Y_j = X_0 + 2 sum_{k=1}^{n-1} X_k cos(pi k (j + 1/2) / T),   j = 0 ... T-1,
//   analysis:   Y_k = 2 sum_{j=0}^{T-1} X_j cos(pi k (j + 1/2) / T),         k = 0 ... n-1,
// on two complex operands at once, by R = T / (2n) DFTs of length 2n each instead of one of
// length T (fpt/pruned_transform.cpp).
#pragma once

#include <gorx/types.hpp>

#include <fftw3.h>

#include <cstdint>

namespace gorx::fpt {

struct pruned_plan {
    std::int32_t T = 0;              ///< grid length
    std::int32_t n = 0;              ///< coefficients that matter
    fftw_plan synthesis = nullptr;   ///< 2R inverse DFTs of length 2n, scratch to scratch + 2T
    fftw_plan analysis = nullptr;    ///< 2R forward DFTs of length 2n, the same arrays
    gorx_complex* factors = nullptr; ///< R rows of n: exp(i pi k (4 r + 1) / (2T)), row r
    gorx_complex* scratch = nullptr; ///< the set's array of 4T (or more) values, borrowed
};

/// Plans and factors of length T with n coefficients on `scratch` (4T values), by the planner
/// flags given; false when FFTW cannot make the plans (the record then holds what was made, to
/// be released by release_pruned_plan).
bool make_pruned_plan(pruned_plan& p, std::int32_t T, std::int32_t n, gorx_complex* scratch,
                      unsigned planner);
void release_pruned_plan(pruned_plan& p);

/// The reordered node order of both forms: entry j < T of an operand belongs to node 2j for
/// j < T/2 and to node 2(T - 1 - j) + 1 otherwise; the operands follow each other, T apart.
/// The synthesis of u[0, n), v[0, n) in that order, their entries 0 times first_scale (in the
/// plan's scratch, valid until its next use); and the array from which
/// pruned_analysis_reordered reads (2T values, that order).
const gorx_complex* pruned_synthesis_reordered(const pruned_plan& p, const gorx_complex* u,
                                               const gorx_complex* v, double first_scale);
gorx_complex* pruned_nodes(const pruned_plan& p);
/// u[0, n), v[0, n) <- the first n coefficients of the analysis of pruned_nodes (destroyed).
void pruned_analysis_reordered(const pruned_plan& p, gorx_complex* u, gorx_complex* v);

/// u[0, T), v[0, T) <- the synthesis of u[0, n), v[0, n) (entries from n on are not read).
void pruned_synthesis(const pruned_plan& p, gorx_complex* u, gorx_complex* v);
/// u[0, n), v[0, n) <- the first n coefficients of the analysis of u[0, T), v[0, T) (entries
/// from n on are left undefined).
void pruned_analysis(const pruned_plan& p, gorx_complex* u, gorx_complex* v);

} // namespace gorx::fpt
