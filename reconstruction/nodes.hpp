// Nodes of the layer as the plans store them, and the checks every entry point makes.
#pragma once

#include <gorx/reconstruction.hpp>

#include <cstddef>
#include <span>
#include <string_view>

namespace gorx::reconstruction {

/// Throws gorx::error, prefixed with `where`, unless there are at most max_node_count nodes,
/// each with theta in [0, pi] and a finite phi.
void check_nodes(std::span<const node> nodes, std::string_view where);

/// Throws unless every value is finite.
void check_finite(std::span<const std::complex<double>> values, std::string_view where);

/// x[2j] = scaled_longitude(phi_j), x[2j+1] = scaled_colatitude(theta_j), in blocks of nodes on
/// `threads` threads (each node's pair its own: the same values on any count).
void store_nodes(std::span<const node> nodes, double* x, int threads = 1);

/// "what: the bandwidth 7 must be ..."-style messages.
[[noreturn]] void fail(std::string_view where, std::string_view what);

} // namespace gorx::reconstruction
