// Integer power-of-two helpers.
#include <gorx/util.hpp>

std::int32_t gorx_exp2i(std::int32_t a) {
    return static_cast<std::int32_t>(1u << a);
}

std::int64_t gorx_log2i(std::int64_t m) {
    if (m <= 0) return -1;
    std::int64_t shifts = 0;
    while (m > 0) {
        m >>= 1;
        ++shifts;
    }
    return shifts - 1;
}

namespace {

// Halves n down to 1, counting the halvings c and noting whether any value on the way was odd:
// the smallest power of two >= n is then 2^c, or 2^(c+1) when an odd value was met.
// Negative n and 0 give exponent 0.
template <class Int> Int next_power_exponent(Int n) {
    if (n <= 1) return 0;
    Int count = 0;
    bool odd = false;
    while (n != 1) {
        if (n % 2 != 0) odd = true;
        n /= 2;
        ++count;
    }
    return odd ? count + 1 : count;
}

} // namespace

std::int64_t gorx_next_power_of_2(std::int64_t n) {
    if (n == 1) return 2;
    return std::int64_t{1} << next_power_exponent(n);
}

void gorx_next_power_of_2_exp(std::int64_t n, std::int64_t* power, std::int64_t* exponent) {
    *exponent = next_power_exponent(n);
    *power = std::int64_t{1} << *exponent;
}

void gorx_next_power_of_2_exp_int(int n, int* power, int* exponent) {
    *exponent = next_power_exponent(n);
    *power = 1 << *exponent;
}
