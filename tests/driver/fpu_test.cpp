#include "driver/fpu.hpp"

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

// Runs in a child process, so the modes do not reach the other tests. Flush-to-zero and
// denormals-are-zero are set first (as a host process may have them), then cleared.
[[noreturn]] void denormals_survive() {
#if defined(__x86_64__) || defined(__SSE2__)
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    if (!gorx::driver::use_gradual_underflow()) std::exit(3);
    volatile double smallest_normal = std::numeric_limits<double>::min();
    volatile double denormal = 1e-310;
    volatile double half = 0.5;
    const double result = smallest_normal * half; // a denormal result
    const double operand = denormal * 4.0;        // a denormal operand
    std::exit(result > 0.0 && operand > 3e-310 && operand < 5e-310 ? 0 : 4);
}

TEST(FloatingPointModes, DenormalResultsAndOperandsKeepTheirValues) {
#if defined(__x86_64__) || defined(__SSE2__) || defined(__aarch64__)
    EXPECT_EXIT(denormals_survive(), ::testing::ExitedWithCode(0), "");
#else
    EXPECT_FALSE(gorx::driver::use_gradual_underflow());
#endif
}

} // namespace
