// The seeds of trfind_'s random restarts: the module's only state that outlives a call.
#pragma once

#include <array>

namespace gorx::triangulation {

/// The three jrand_ seeds of trfind_: (1, 2, 3) at program start, advanced by every random
/// starting node and never reset by the module.
std::array<int, 3>& trfind_seeds();

} // namespace gorx::triangulation
