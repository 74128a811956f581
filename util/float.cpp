// Floating-point properties of double, for the stability test of the polynomial transforms.
#include <gorx/util.hpp>

namespace {

struct float_cache {
    double smallest_normal;
    double largest_value;
    double safe_minimum;
};

float_cache make_cache() {
    float_cache c{};
    c.smallest_normal = 1.0;
    for (int i = 0; i < 1022; ++i) c.smallest_normal *= 0.5; // 2^-1022
    constexpr double epsilon = 0x1p-52;
    c.largest_value = 1.0 - epsilon;
    for (int i = 0; i < 1024; ++i) c.largest_value *= 2.0; // (1 - 2^-52) 2^1024
    const double tiny = 1.0 / c.largest_value;
    c.safe_minimum = tiny >= c.smallest_normal ? tiny * (1.0 + epsilon) : c.smallest_normal;
    return c;
}

} // namespace

double gorx_float_property(int kind) {
    static const float_cache cache = make_cache();
    switch (kind) {
    case 0:
        return 0x1p-52; // epsilon
    case 1:
        return cache.safe_minimum; // safe minimum
    case 2:
        return 2.0; // base
    case 3:
        return 0x1p-51; // precision = epsilon * base
    case 4:
        return 53.0; // mantissa digits
    case 5:
        return 0.0; // rounding mode
    case 6:
        return -1021.0; // minimum exponent
    case 7:
        return cache.smallest_normal;
    case 8:
        return 1024.0; // maximum exponent
    case 9:
        return cache.largest_value;
    default:
        gorx_assertion_failed_here("0");
    }
}
