// Fast polynomial transforms: conversion of an expansion in polynomials of a three-term
// recurrence into Chebyshev coefficients (and the exact transpose), by a cascade of cosine
// transforms with stabilisation.
//
//   P_0 = gamma[0],  P_1 = (alpha[1] x + beta[1]) P_0,
//   P_k = (alpha[k] x + beta[k]) P_{k-1} + gamma[k] P_{k-2}   (k >= 2)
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

/// A set of `transform_count` transforms with degree bound 2^t.
fpt_transform_set* fpt_init(std::int32_t transform_count, std::int32_t t, std::uint32_t flags);
void fpt_finalize(fpt_transform_set* set);
void fpt_precompute(fpt_transform_set* set, std::int32_t m, double* alpha, double* beta,
                    double* gamma, std::int32_t k_start, double threshold);
/// y[0 ... k_end] = Chebyshev coefficients of sum_{k=k_start}^{k_end} x[k-k_start] P_k.
void fpt_trafo(fpt_transform_set* set, std::int32_t m, const gorx_complex* x, gorx_complex* y,
               std::int32_t k_end, std::uint32_t flags);
/// x[0 ... k_end-k_start] = transpose of fpt_trafo applied to y[0 ... k_end].
void fpt_transposed(fpt_transform_set* set, std::int32_t m, gorx_complex* x, const gorx_complex* y,
                    std::int32_t k_end, std::uint32_t flags);
void fpt_trafo_direct(fpt_transform_set* set, std::int32_t m, const gorx_complex* x,
                      gorx_complex* y, std::int32_t k_end, std::uint32_t flags);
void fpt_transposed_direct(fpt_transform_set* set, std::int32_t m, gorx_complex* x,
                           gorx_complex* y, std::int32_t k_end, std::uint32_t flags);
