// The pointwise 2 x 2 products of the cascade's blocks at the nodes of their grids, between the
// cosine transforms (fpt/cascade.hpp states the maps), compiled once per instruction set
// through Highway (fpt/block_products.cpp). The vector forms perform the operations of the
// scalar definitions in the same order, node by node; where the instruction set has fused
// multiply-adds the compiler may fuse a product with its sum.
#pragma once

#include "fpt/set.hpp"

#include <cstdint>

namespace gorx::fpt {

struct block_operands;

/// With K = [[g M11, g M12], [M21, M22]] at each of the G grid nodes x of block b:
/// (out_u, out_v) (+)= w K (in_u, in_v), added when `accumulate`; `with_u` false (g zero) leaves
/// out_u alone.
void multiply_forward(const fpt_block& b, const double* x, std::int32_t G, const block_operands& o,
                      double g, double w, bool with_u, bool accumulate);
/// (out_u, out_v) = w K^T (in_u, in_v); in_u is not read when `with_u` is false.
void multiply_transposed(const fpt_block& b, const double* x, std::int32_t G,
                         const block_operands& o, double g, double w, bool with_u);

} // namespace gorx::fpt
