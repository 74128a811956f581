// Number formats of the program's output.
#include "driver/format.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace gorx::driver {

// std::to_chars with a precision writes exactly what printf writes for that conversion (the
// correctly rounded decimal value), without the cost of the general formatter.

void append_e(std::string& line, double v, int precision) {
    // "-1.797693e+308" is the longest finite result of precision 6; "-nan" the longest other one.
    std::array<char, 64> text{};
    const char* begin = text.data();
    const char* end = std::to_chars(text.data(), text.data() + text.size(), v,
                                    std::chars_format::scientific, precision)
                          .ptr;
    const char* e = std::find(begin, end, 'e');
    if (e == end) { // inf or nan
        line.append(begin, end);
        return;
    }
    const char* digits = e + 2; // after the exponent's sign
    line.append(begin, digits);
    for (auto count = end - digits; count < 3; ++count) line.push_back('0');
    line.append(digits, end);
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

std::string format_e(double v) {
    std::string s;
    append_e(s, v);
    return s;
}

std::string format_f(double v) {
    std::string s;
    append_f(s, v);
    return s;
}

} // namespace gorx::driver
