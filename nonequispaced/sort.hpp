// Ordering the nodes by the grid cell of their first window point, so that consecutive nodes
// touch neighbouring grid memory.
#pragma once

#include <gorx/nonequispaced.hpp>

#include <cstdint>

namespace gorx::nonequispaced {

/// Row-major index of the cell ((floor(n[t] x_t - m) mod n[t]))_t of node j; below grid_total.
std::int64_t node_key(const gorx_plan* p, std::int64_t j);

/// Fills node_order with (key, j) for every node and sorts it by key, equal keys in index order.
/// Needs ORDER_NODES (node_order and its scratch exist) and a window that fits the grid.
void order_nodes(gorx_plan* p);

} // namespace gorx::nonequispaced
