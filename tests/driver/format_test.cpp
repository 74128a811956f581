#include "driver/format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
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
std::string printf_e(double v, int precision = 6) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", precision, v);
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

// The magnitudes the program prints most (node coordinates, samples, weights, coefficients), at
// its precisions 6 and 16 and the others up to 17 digits: random significands at every decimal
// exponent around them, the values next to powers of ten, and exact ties (dyadic fractions whose
// decimal digits end in 5 right after the last digit kept), which go to the even digit.
TEST(NumberFormat, AgreesWithTheCLibraryAtEveryPrecisionNearOne) {
    std::mt19937_64 bits(7);
    std::uniform_real_distribution<double> exponent(-25.0, 25.0);
    for (int i = 0; i < 100000; ++i) {
        const double v = (i % 2 ? -1 : 1) * std::pow(10.0, exponent(bits));
        for (const int precision : {0, 1, 6, 13, 14, 15, 16})
            ASSERT_EQ(gorx::driver::format_e(v, precision), printf_e(v, precision))
                << std::hexfloat << v << " precision " << precision;
    }
    for (int e = -24; e <= 24; ++e) {
        const double p = std::pow(10.0, e);
        double v = p;
        for (int k = 0; k < 40; ++k) v = std::nextafter(v, 0.0);
        for (int k = 0; k < 80; ++k, v = std::nextafter(v, 2 * p))
            for (const int precision : {0, 6, 14, 16})
                ASSERT_EQ(gorx::driver::format_e(v, precision), printf_e(v, precision))
                    << std::hexfloat << v << " precision " << precision;
    }
    for (int k = 0; k <= 12; ++k)
        for (std::int64_t m = 1; m < 4000000; m += 997) {
            const double v = std::ldexp(static_cast<double>(m) * 8 + 4, -k); // ..., x.5 * 2^-k
            for (const int precision : {0, 3, 6, 14})
                ASSERT_EQ(gorx::driver::format_e(v, precision), printf_e(v, precision))
                    << std::hexfloat << v << " precision " << precision;
        }
    EXPECT_EQ(gorx::driver::format_e(1234567.5), "1.234568e+006");
    EXPECT_EQ(gorx::driver::format_e(123457.25), "1.234572e+005");
    EXPECT_EQ(gorx::driver::format_e(9999999.5), "1.000000e+007");
}

} // namespace
