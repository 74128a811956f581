// Number formats of the program's output.
#include "driver/format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gorx::driver {

// std::to_chars with a precision writes exactly what printf writes for that conversion (the
// correctly rounded decimal value), without the cost of the general formatter.

namespace {

// 10^0 ... 10^22, each exact in a double.
constexpr std::array<double, 23> powers_of_ten = [] {
    std::array<double, 23> p{};
    double v = 1.0;
    for (double& e : p) e = v, v *= 10.0;
    return p;
}();

// GCC and Clang have 128-bit integers on every 64-bit target; __extension__ marks the use as
// intended under -Wpedantic.
__extension__ typedef unsigned __int128 u128;

// 10^0 ... 10^22 as integers.
constexpr std::array<u128, 23> integer_powers_of_ten = [] {
    std::array<u128, 23> p{};
    u128 v = 1;
    for (u128& e : p) e = v, v *= 10;
    return p;
}();

// 1/2 less an upper bound of the ulp of any product below 10^(precision+1): 10^(precision+1) 2^-52.
constexpr std::array<double, 15> clear_of_half = [] {
    std::array<double, 15> t{};
    double p = 10.0;
    for (double& e : t) e = 0.5 - p * 0x1p-52, p *= 10.0;
    return t;
}();

// "00", "01", ..., "99".
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// Writes the last `count` decimal digits of n (leading zeros included) ending at `end`; returns
// the digits before them, n / 10^count.
std::uint64_t write_digits(char* end, std::uint64_t n, int count) {
    if (count == 6 && n < 10000000) {
        // "%le"'s six digits as three independent pairs.
        const auto r = static_cast<std::uint32_t>(n % 1000000);
        std::memcpy(end - 6, &digit_pairs[2 * (r / 10000)], 2);
        std::memcpy(end - 4, &digit_pairs[2 * (r / 100 % 100)], 2);
        std::memcpy(end - 2, &digit_pairs[2 * (r % 100)], 2);
        return n / 1000000;
    }
    for (; count >= 2; count -= 2, n /= 100) {
        end -= 2;
        std::memcpy(end, &digit_pairs[2 * (n % 100)], 2);
    }
    if (count > 0) *--end = static_cast<char>('0' + n % 10), n /= 10;
    return n;
}

// The digits of "%.*e" for the common case, with at most 14 digits after the point and
// 10^-(22-precision) <= |v| < 10^(precision+1): then |v| = m 2^-k with the 53-bit significand m
// and 0 < k < 126, and the significand d = round(|v| 10^s), s = precision - e10 from 0 to 22,
// is the exact product m 10^s < 2^127 shifted right by k bits, rounded to nearest with ties to
// even as printf rounds. The double product decides it unless it lies too near a half. Returns
// nullptr where this does not apply (zero, huge, tiny, inf, nan): to_chars writes those.
char* write_e_fast(char* out, double v, int precision) {
    if (precision < 0 || precision > 14) return nullptr;
    const double a = std::abs(v);
    if (!(a >= 1e-300 && a < powers_of_ten[static_cast<std::size_t>(precision) + 1]))
        return nullptr;
    const auto low = static_cast<std::uint64_t>(powers_of_ten[static_cast<std::size_t>(precision)]);
    const std::uint64_t high = low * 10;
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const int k = 1075 - static_cast<int>(bits >> 52); // a = m 2^-k: from 3 to 126 below
    // floor(log10 a) from the binary exponent, to within one; the size of the significand
    // corrects it.
    const int e2 = static_cast<int>(bits >> 52) - 1023;
    int e10 = (e2 * 78913) >> 18; // floor(e2 log10 2), exact for |e2| < 2^13
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int s = precision - e10;
        if (s < 0 || s > 22) return nullptr;
        // Mostly the rounded product y = |v| 10^s, within half an ulp of the exact one, has a
        // fraction clear of 1/2 by more than that ulp, and then its nearest integer is d.
        const double y = a * powers_of_ten[static_cast<std::size_t>(s)];
        constexpr double shift = 0x1p52;
        const double nearest = (y + shift) - shift; // y < 2^52: the rounding to an integer
        std::uint64_t d = static_cast<std::uint64_t>(nearest);
        if (!(std::abs(y - nearest) < clear_of_half[static_cast<std::size_t>(precision)])) {
            // The exact product, rounded by adding just under half a unit of the result, or
            // half a unit when the truncated result is odd (a tie then rounds up to the even
            // one). Below 2^63: |v| 10^s < 10^16.
            const u128 product = m * integer_powers_of_ten[static_cast<std::size_t>(s)];
            const auto odd = static_cast<unsigned>(product >> k) & 1;
            d = static_cast<std::uint64_t>((product + ((u128{1} << (k - 1)) - 1 + odd)) >> k);
        }
        if (d < low) {
            --e10;
            continue;
        }
        if (d >= high) {
            ++e10;
            continue;
        }
        char* p = out;
        if (std::signbit(v)) *p++ = '-';
        // The digits after the point are written first, then the leading one moved before it.
        p[0] = static_cast<char>('0' + write_digits(p + 2 + precision, d, precision));
        if (precision > 0) p[1] = '.';
        p += precision > 0 ? 2 + precision : 1;
        p[0] = 'e';
        p[1] = e10 < 0 ? '-' : '+';
        const auto e = static_cast<unsigned>(e10 < 0 ? -e10 : e10); // below 1000 here
        p[2] = static_cast<char>('0' + e / 100);
        std::memcpy(p + 3, &digit_pairs[2 * (e % 100)], 2);
        return p + 5;
    }
    return nullptr;
}

} // namespace

char* write_e(char* out, double v, int precision) {
    if (char* end = write_e_fast(out, v, precision)) return end;
    // "-1.797693e+308" is the longest finite result of precision 6; "-nan" the longest other one.
    std::array<char, 64> text{};
    const char* begin = text.data();
    const char* end = std::to_chars(text.data(), text.data() + text.size(), v,
                                    std::chars_format::scientific, precision)
                          .ptr;
    const char* e = std::find(begin, end, 'e');
    if (e == end) // inf or nan
        return std::copy(begin, end, out);
    const char* digits = e + 2; // after the exponent's sign
    out = std::copy(begin, digits, out);
    for (auto count = end - digits; count < 3; ++count) *out++ = '0';
    return std::copy(digits, end, out);
}

void append_e(std::string& line, double v, int precision) {
    char text[64];
    line.append(text, write_e(text, v, precision));
}

void append_f(std::string& line, double v) {
    // The largest double has 309 integer digits.
    std::array<char, 320> text{};
    const char* end =
        std::to_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed, 6).ptr;
    line.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

void append_d(std::string& line, long long v) {
    line += std::to_string(v);
}

std::string format_e(double v, int precision) {
    std::string s;
    append_e(s, v, precision);
    return s;
}

std::string format_f(double v) {
    std::string s;
    append_f(s, v);
    return s;
}

} // namespace gorx::driver
