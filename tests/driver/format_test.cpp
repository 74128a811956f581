#include "driver/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using gorx::driver::format_e;
using gorx::driver::format_f;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(NumberFormat, ExponentFormHasAtLeastThreeExponentDigits) {
    struct row {
        double value;
        const char* text;
    };
    const row rows[] = {
        {1.0, "1.000000e+000"},
        {1e-5, "1.000000e-005"},
        {1e100, "1.000000e+100"},
        {-1e100, "-1.000000e+100"},
        {0.0, "0.000000e+000"},
        {-0.0, "-0.000000e+000"},
        {123456.789, "1.234568e+005"},
        {-2.5e-12, "-2.500000e-012"},
        {9.9999996, "1.000000e+001"}, // rounding carries into the exponent
        {1.7976931348623157e308, "1.797693e+308"},
        {2.2250738585072014e-308, "2.225074e-308"},
        {4.9406564584124654e-324, "4.940656e-324"}, // smallest denormal
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
    };
    for (const row& r : rows) EXPECT_EQ(format_e(r.value), r.text) << r.text;
}

TEST(NumberFormat, FixedFormHasSixDecimals) {
    struct row {
        double value;
        const char* text;
    };
    const row rows[] = {
        {1000.0, "1000.000000"},
        {-0.5, "-0.500000"},
        {1e-7, "0.000000"},
        {2.0000005, "2.000001"},
        {1e20, "100000000000000000000.000000"},
        {inf, "inf"},
        {nan, "nan"},
    };
    for (const row& r : rows) EXPECT_EQ(format_f(r.value), r.text) << r.text;
    // The largest double has 309 integer digits; nothing is cut.
    EXPECT_EQ(format_f(std::numeric_limits<double>::max()).size(), 309u + 7u);
}

} // namespace
