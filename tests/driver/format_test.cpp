#include "driver/format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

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

// The C library's "%e" with the exponent padded to three digits, and its "%f".
std::string printf_e(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%e", v);
    const std::string s = text;
    const auto e = s.find('e');
    if (e == std::string::npos) return s;
    const std::size_t digits = s.size() - (e + 2);
    return s.substr(0, e + 2) + std::string(digits < 3 ? 3 - digits : 0, '0') + s.substr(e + 2);
}

std::string printf_f(double v) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

TEST(NumberFormat, AgreesWithTheCLibraryOnEveryKindOfDouble) {
    // Random bit patterns cover every exponent, denormals, inf and nan of both signs.
    std::mt19937_64 bits(20240611);
    for (int i = 0; i < 200000; ++i) {
        const double v = std::bit_cast<double>(bits());
        ASSERT_EQ(format_e(v), printf_e(v)) << std::hexfloat << v;
        ASSERT_EQ(format_f(v), printf_f(v)) << std::hexfloat << v;
    }
    // Ties and near-ties of the sixth decimal.
    for (int i = 0; i < 20000; ++i) {
        const double v = (i - 10000) * 0.0000005 + (i % 7) * 1e-17;
        ASSERT_EQ(format_e(v), printf_e(v)) << std::hexfloat << v;
        ASSERT_EQ(format_f(v), printf_f(v)) << std::hexfloat << v;
    }
}

} // namespace
