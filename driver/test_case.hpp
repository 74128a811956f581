// One test case of the script: read the settings, nodes and samples, reconstruct the expansion,
// evaluate it at the evaluation nodes.
#pragma once

#include "driver/fit_case.hpp"
#include "driver/script_reader.hpp"
#include "driver/text_sink.hpp"

#include <gorx/reconstruction.hpp>

#include <cstdint>

namespace gorx::driver {

/// Largest node count (sample or evaluation nodes): a plan counts its 2M node coordinates in
/// 32-bit integers.
constexpr std::int64_t max_node_count = gorx::max_node_count; // (2^31 - 1) / 2
/// Largest bandwidth: the fast path's oversampled grid of (4N)^2 complex values of 16 bytes must
/// be countable in bytes by a signed 64-bit integer.
constexpr std::int64_t max_bandwidth = gorx::max_bandwidth;
/// Largest window cut-off m: the node transform counts its window of 2m+2 points in 32-bit
/// integers.
constexpr std::int64_t max_cutoff = gorx::max_cutoff;
/// Largest window cut-off m of the fast node transform (bandwidths above 4 with gorx != 0):
/// its window values, up to e^{m b} with b < 1.5 pi, stay in double range only below it.
constexpr std::int64_t max_fast_cutoff = gorx::max_fast_cutoff;
/// Widest direct-path bandwidth; above it the fast pipeline runs.
constexpr int largest_direct_bandwidth = gorx::largest_direct_bandwidth;
/// Solver steps per test case.
constexpr int solver_steps = 29;

/// A longitude phi (radians) in units of 2 pi, brought into [-1/2, 1/2): phi/(2 pi), less 1 when
/// that is >= 1/2 (exactly so for phi in [-pi, 3 pi)); beyond that range the value modulo 1.
using gorx::scaled_longitude;

/// What the command line asks of every test case.
struct case_options {
    bool complex_output = false;       ///< "re im" per evaluation node instead of |f|
    bool quiet = false;                ///< no echo of nodes and weights on `err`
    text_sink* coefficients = nullptr; ///< "case k n re im" lines of the fitted coefficients
    int threads = 1;                   ///< threads of the fast transforms and the weights
    const fit_settings* fit = nullptr; ///< fit options: gorx::fit instead of the 29 steps
};

/// Runs test case `number`: reads its items, echoes them and reports progress on `err`, writes
/// one magnitude (or "re im") per evaluation node on `out`. Throws bad_input (after releasing
/// whatever it had set up) when an item is not what the script needs.
void run_test_case(script_reader& in, text_sink& out, text_sink& err,
                   const case_options& options = {}, int number = 1);

} // namespace gorx::driver
