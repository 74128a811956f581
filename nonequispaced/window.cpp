// Size of the PRE_LIN_PSI table: K = (m+2) 2^e intervals, 2^e of them per grid unit, with e
// growing with the cut-off so that the interpolation error stays below the window's.
#include <gorx/nonequispaced.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr std::array<int, 9> m2K_ = {1, 3, 7, 9, 14, 17, 20, 23, 24};

} // namespace

std::int64_t gorx_m2K(std::int64_t m) {
    // The low 32 bits select the row; rows beyond 8 use row 8, negative ones row 0.
    const std::int32_t row = std::clamp(static_cast<std::int32_t>(m), 0, 8);
    return (m + 2) * (std::int64_t{1} << m2K_[static_cast<std::size_t>(row)]);
}
