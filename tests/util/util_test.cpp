/*
 * Compares the numeric and memory helpers with tabulated values, mathematical identities and their
 * failure behaviour. Each numeric test calls a helper directly and shares no state with the
 * others, so those tests can run in any order. Failures that end the process run as death tests in
 * a child process, where the exit status and the text on stderr are matched. Exhausted memory is
 * instead expected as an exception in the test process itself.
 */
#include <gorx/util.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

namespace {

TEST(PowerOfTwo, NextPowerOfTwo) {
    // Zero rounds up to 1, and exact powers stay put. The last pair, 2^40 + 1 to 2^41, needs
    // 64-bit arithmetic throughout.
    const std::int64_t cases[][2] = {
        {0, 1}, {1, 2},       {2, 2},       {3, 4},
        {5, 8}, {1024, 1024}, {1025, 2048}, {(1ll << 40) + 1, 1ll << 41}};
    for (const auto& c : cases) EXPECT_EQ(gorx_next_power_of_2(c[0]), c[1]) << c[0];
}

TEST(PowerOfTwo, NextPowerOfTwoWithExponent) {
    const int cases[][3] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1},  {3, 4, 2},
                            {6, 8, 3}, {8, 8, 3}, {9, 16, 4}, {1000, 1024, 10}};
    for (const auto& c : cases) {
        // No expected value is -7, so an output that the call leaves unwritten fails the
        // comparison.
        int p = -7, e = -7;
        gorx_next_power_of_2_exp_int(c[0], &p, &e);
        EXPECT_EQ(p, c[1]) << c[0];
        EXPECT_EQ(e, c[2]) << c[0];
        std::int64_t p64 = -7, e64 = -7;
        gorx_next_power_of_2_exp(c[0], &p64, &e64);
        EXPECT_EQ(p64, c[1]) << c[0];
        EXPECT_EQ(e64, c[2]) << c[0];
    }
}

TEST(PowerOfTwo, Log2AndExp2) {
    // The logarithm rounds down, so 1023 gives 9 while 1024 gives 10; zero and negative input give
    // -1.
    const std::int64_t cases[][2] = {{-3, -1}, {0, -1},   {1, 0},    {2, 1},
                                     {3, 1},   {1023, 9}, {1024, 10}};
    for (const auto& c : cases) EXPECT_EQ(gorx_log2i(c[0]), c[1]) << c[0];
    // The loop stops at 30 because 2^31 does not fit in std::int32_t.
    for (int a = 0; a < 31; ++a) EXPECT_EQ(gorx_exp2i(a), std::int32_t{1} << a);
}

TEST(FloatProperty, Constants) {
    EXPECT_EQ(gorx_float_property(0), std::numeric_limits<double>::epsilon());
    EXPECT_EQ(gorx_float_property(1), std::numeric_limits<double>::min());
    EXPECT_EQ(gorx_float_property(2), 2.0);
    EXPECT_EQ(gorx_float_property(3), 2.0 * std::numeric_limits<double>::epsilon());
    EXPECT_EQ(gorx_float_property(4), 53.0);
    EXPECT_EQ(gorx_float_property(5), 0.0);
    // This exponent goes with a significand in [0.5, 1): the smallest normal double, 2^-1022, is
    // 0.5 * 2^-1021.
    EXPECT_EQ(gorx_float_property(6), -1021.0);
    EXPECT_EQ(gorx_float_property(7), std::numeric_limits<double>::min());
    EXPECT_EQ(gorx_float_property(8), 1024.0);
    // (1 - 2^-52) 2^1024 is the double just below the largest finite one.
    EXPECT_EQ(gorx_float_property(9), std::nextafter(std::numeric_limits<double>::max(), 0.0));
}

TEST(FloatPropertyDeathTest, UnknownKindAborts) {
    // The file and line are those of the check in util/float.cpp.
    EXPECT_DEATH(gorx_float_property(10),
                 "gorx: .*util/float\\.cpp:[1-9][0-9]*: assertion failed: 0");
}

TEST(BSplines, KnownValuesAndPartitionOfUnity) {
    EXPECT_DOUBLE_EQ(gorx_bsplines(2, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(gorx_bsplines(4, 1.0), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(gorx_bsplines(4, 2.0), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(gorx_bsplines(3, 1.5), 0.75);
    // The order-4 spline vanishes outside (0, 4), and its ends 0 and 4 must give exactly zero too.
    for (double x : {-1.0, 0.0, 4.0, 5.0}) EXPECT_EQ(gorx_bsplines(4, x), 0.0) << x;
    for (int k = 1; k <= 9; ++k) {
        for (double x : {0.1, 0.37, 0.5, 0.93}) {
            double sum = 0.0;
            // With x in (0, 1), the k shifts land once in each unit piece of the support (0, k).
            // For k = 2 and x = 0.1 the terms are 0.1 and 0.9.
            for (int i = 0; i < k; ++i) sum += gorx_bsplines(k, x + i);
            EXPECT_NEAR(sum, 1.0, 1e-14) << "order " << k << " at " << x;
            EXPECT_NEAR(gorx_bsplines(k, x), gorx_bsplines(k, k - x), 1e-15);
        }
    }
}

TEST(ProdReal, Product) {
    const double x[] = {2.0, -3.0, 0.5};
    EXPECT_EQ(gorx_prod_real(x, 3), -3.0);
    EXPECT_EQ(gorx_prod_real(x, 0), 1.0);
    // A negative length counts as empty, giving the empty product 1.
    EXPECT_EQ(gorx_prod_real(x, -2), 1.0);
}

TEST(Allocator, ZeroBytesAndNull) {
    void* p = gorx_malloc(0);
    EXPECT_NE(p, nullptr);
    // Requested while p is still held, so two live zero-byte blocks must have distinct addresses.
    void* q = gorx_malloc(0);
    EXPECT_NE(p, q);
    gorx_free(p);
    gorx_free(q);
    gorx_free(nullptr);
    void* r = gorx_malloc(1000);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 16, 0u);
    gorx_free(r);
}

TEST(Allocator, ExhaustionThrowsBadAlloc) {
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_THROW(gorx_malloc(huge), std::bad_alloc);
    // A count whose byte size overflows is refused, not wrapped to a small block.
    EXPECT_THROW(gorx_alloc<double>(std::numeric_limits<std::int64_t>::max() / 4), std::bad_alloc);
}

// Writes to stderr because that is the stream EXPECT_EXIT matches.
void print_hook(const char* message) {
    std::fputs(message, stderr);
}

TEST(AllocatorDeathTest, DieExitsWithStatusOneThroughItsHook) {
    // Without a hook the library itself prints nothing (a sanitizer runtime may still warn).
    EXPECT_EXIT(gorx_die("gorx_malloc: out of memory\n"), testing::ExitedWithCode(1), "^$");
    // The hook is assigned inside the child's statement, so the parent process keeps its own hook
    // unchanged.
    EXPECT_EXIT(
        {
            gorx_die_hook = print_hook;
            gorx_die("gorx_malloc: out of memory\n");
        },
        testing::ExitedWithCode(1), "gorx_malloc: out of memory");
}

} // namespace
