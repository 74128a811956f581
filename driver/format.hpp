// The program's number formats: the C library's conversions, with every exponent written with at
// least three digits ("%e" of 1.0 is "1.000000e+000"), so that columns line up for every double.
#pragma once

#include <cstddef>
#include <string>

namespace gorx::driver {

/// Most characters that write_e writes for a precision up to 40: sign, the digits, point,
/// 'e', the exponent's sign and three digits.
constexpr std::size_t max_e_length(int precision) {
    return static_cast<std::size_t>(precision) + 8;
}
/// Writes v as append_e does, precision at most 40, to `out`, which has room for
/// max_e_length(precision) characters; returns the end of what it wrote.
char* write_e(char* out, double v, int precision = 6);
/// Appends v as "%e" ("%le") does, with at least three exponent digits; inf and nan as the C
/// library writes them ("inf", "-inf", "nan", "-nan"). `precision` digits after the point ("%.*e").
void append_e(std::string& line, double v, int precision = 6);
/// Appends v as "%lf" does: six decimals, no exponent.
void append_f(std::string& line, double v);
/// Appends v as "%d" does.
void append_d(std::string& line, long long v);

/// The same conversions into a new string.
std::string format_e(double v, int precision = 6);
std::string format_f(double v);

} // namespace gorx::driver
