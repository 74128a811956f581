#include "driver/fpu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

// Runs in a child process, so the modes do not reach the other tests.
[[noreturn]] void denormals_vanish() {
    if (!gorx::driver::enable_flush_to_zero()) std::exit(3);
    volatile double smallest_normal = std::numeric_limits<double>::min();
    volatile double denormal = std::numeric_limits<double>::denorm_min() * 1000.0;
    volatile double half = 0.5;
    const double flushed_result = smallest_normal * half; // a denormal result becomes 0
    const double zero_operand = denormal + 0.0;           // a denormal operand reads as 0
    std::exit(flushed_result == 0.0 && zero_operand == 0.0 ? 0 : 4);
}

TEST(FloatingPointModes, DenormalResultsAndOperandsBecomeZero) {
#if defined(__x86_64__) || defined(__SSE2__) || defined(__aarch64__)
    EXPECT_EXIT(denormals_vanish(), ::testing::ExitedWithCode(0), "");
#else
    EXPECT_FALSE(gorx::driver::enable_flush_to_zero());
#endif
}

} // namespace
