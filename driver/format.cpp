// Number formats of the program's output.
#include "driver/format.hpp"

#include <array>
#include <cstdio>
#include <cstring>

namespace gorx::driver {

void append_e(std::string& line, double v) {
    // "-1.797693e+308" is the longest finite result; "-nan" the longest other one.
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.6e", v);
    const char* begin = text.data();
    const char* end = begin + length;
    const char* e = static_cast<const char*>(std::memchr(begin, 'e', length));
    if (e == nullptr) { // inf or nan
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
    const int length = std::snprintf(text.data(), text.size(), "%.6f", v);
    line.append(text.data(), text.data() + length);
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
