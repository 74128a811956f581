// The node grid of the grid path chosen by accuracy and cost: the node transform's choice
// (gorx::nonequispaced::choose_node_grid, whose comment gives the error and cost models) for its
// 2N+2 frequencies per angle and nodes of the doubled sphere, whose colatitude coordinate lies in
// [0, 1/2]. On the sphere the errors come out lower than the model's (the coefficients c(l, n)
// fall off towards |l| = N, where the window errs the most): see transform_options in
// <gorx/reconstruction.hpp>.
#pragma once

#include <gorx/nonequispaced.hpp>

#include <cstdint>
#include <optional>

namespace gorx::reconstruction {

using nonequispaced::node_grid;

/// The grid and cut-off for bandwidth N, M nodes and accuracy epsilon; a given cut-off or
/// length is kept and the other chosen for it.
inline node_grid choose_node_grid(int N, std::int64_t M, double epsilon, std::optional<int> cutoff,
                                  std::optional<int> length) {
    return nonequispaced::choose_node_grid(2 * N + 2, M, epsilon,
                                           nonequispaced::node_layout::sphere, cutoff, length);
}

/// Whether n is a product of 2, 3, 5 and 7.
inline bool friendly(std::int64_t n) {
    return nonequispaced::friendly_length(n);
}

} // namespace gorx::reconstruction
