// The node blocks of a test case (sample nodes with their values, evaluation nodes): read one
// item at a time, or many nodes at a time on several threads with the same numbers, echo and
// messages.
#pragma once

#include "driver/script_reader.hpp"
#include "driver/text_sink.hpp"

#include <gorx/reconstruction.hpp>

#include <complex>
#include <cstdint>
#include <vector>

namespace gorx::driver {

/// Reads the items of up to `wanted` nodes of `items` numbers each (theta, phi, then the
/// sample's real and imaginary parts, if any) from what the reader holds ahead, on `threads`
/// threads, as whole nodes: appends their numbers to `numbers` and, when `echo` is given, puts
/// their echo lines (theta/(2 pi), the reduced phi/(2 pi), the other numbers, "%le") there.
/// Returns the number of nodes read. Returns 0, consuming nothing, when not one whole node is
/// read ahead, or when an item is not what the node needs (theta in [0, pi], the others finite
/// numbers): then `bad_node` is the node's offset among the wanted ones (-1 otherwise), for the
/// reader to report it item by item, with its line.
std::int64_t read_node_items(script_reader& in, int items, std::int64_t wanted, int threads,
                             std::vector<double>& numbers, text_sink* echo, std::int64_t& bad_node);

/// Reads the `count` sample nodes of a test case, lines "theta phi re im", appending them to
/// `nodes` and `values` (which grow as the input backs them: a count the input does not hold
/// allocates nothing up front), and echoes each as "%le" numbers (theta/(2 pi), the reduced
/// phi/(2 pi), re, im) to `echo` when it is given. `threads` above 1 read large blocks with
/// read_node_items. Throws bad_input for the first item that is not what the node needs.
void read_sample_nodes(script_reader& in, std::int64_t count, int threads, text_sink* echo,
                       std::vector<gorx::node>& nodes, std::vector<std::complex<double>>& values);
/// The same for the `count` evaluation nodes, lines "theta phi".
void read_evaluation_nodes(script_reader& in, std::int64_t count, int threads, text_sink* echo,
                           std::vector<gorx::node>& nodes);

} // namespace gorx::driver
