// Scaling a fit's data and weights by powers of two, and back.
#include "reconstruction/fit_scaling.hpp"

#include "reconstruction/nodes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace gorx {

// Only the largest real or imaginary part decides the factor. Data that is empty, all zero or
// already between 2^-300 and 2^300 gets exactly 1, so ordinary samples keep their values.
double sample_scale(std::span<const std::complex<double>> values) {
    return reconstruction::scale_for_largest(reconstruction::largest_magnitude(values));
}

} // namespace gorx

namespace gorx::reconstruction {

namespace {
constexpr const char* where = "gorx::fit";
} // namespace

double largest_magnitude(std::span<const std::complex<double>> values) {
    double largest = 0.0;
    // The parts are compared one by one, since the modulus of a value near the largest double
    // could itself overflow.
    for (const auto& v : values)
        largest = std::max({largest, std::abs(v.real()), std::abs(v.imag())});
    return largest;
}

double scale_for_largest(double largest) {
    constexpr double low = 0x1p-300, high = 0x1p300;
    // Zero and non-finite values have no usable exponent, so they get the factor 1. Otherwise the
    // result brings the largest value into [1, 2): 1.5 * 2^401 gives 2^-401 and becomes 1.5. At
    // the top of the range the clamp stops at 2^-1022, which leaves a value just below 4.
    if (!std::isfinite(largest) || largest == 0.0 || (largest >= low && largest <= high))
        return 1.0;
    // A normal power of two: a subnormal factor would be read as zero where denormals are
    // flushed (DAZ).
    return std::ldexp(1.0, std::clamp(-std::ilogb(largest), -1022, 1023));
}

scaled_weights scale_weights(const std::vector<double>& base, std::span<const double> sigma,
                             std::size_t M, const sample_reduction& reduction) {
    scaled_weights r;
    if (base.empty() && sigma.empty()) {
        r.nonzero = static_cast<double>(M);
        reduction.sum({}, {&r.nonzero, 1});
        return r;
    }
    std::vector<double> q(M);
    std::vector<int> e(M);
    int largest = std::numeric_limits<int>::min();
    for (std::size_t j = 0; j < M; ++j) {
        // 0.5 * 2^1 is the weight 1 in frexp's form, used when there is no base.
        int eb = 1;
        const double mb = base.empty() ? 0.5 : std::frexp(base[j], &eb); // b_j = mb 2^eb
        q[j] = mb;
        e[j] = eb;
        // With b = 3 and sigma = 4, 0.75 * 2^2 over (0.5 * 2^3)^2 gives q = 3 and e = -4, which is
        // 3/16. The shift becomes 3 and the scaled weight 1.5.
        if (!sigma.empty()) { // 1 / sigma^2 = 2^(-2 es) / ms^2
            int es = 0;
            const double ms = std::frexp(sigma.size() == 1 ? sigma[0] : sigma[j], &es);
            q[j] = mb / (ms * ms);
            e[j] = eb - 2 * es;
        }
        // The quotient of mantissas can reach almost 4, so its own exponent counts too. Zero
        // weights have none and are skipped.
        if (q[j] > 0.0) largest = std::max(largest, e[j] + std::ilogb(q[j]));
    }
    // The largest exponent of all parts (an int, exactly a double; none: -infinity).
    const double all_largest = reduction.max(largest == std::numeric_limits<int>::min()
                                                 ? -std::numeric_limits<double>::infinity()
                                                 : static_cast<double>(largest));
    if (!std::isfinite(all_largest)) fail(where, "the weights must not all be zero");
    r.shift = -static_cast<int>(all_largest);
    r.w.resize(M);
    for (std::size_t j = 0; j < M; ++j) {
        // A weight extremely far below the largest can underflow to zero here; the count tests the
        // scaled value, so it leaves that one out.
        r.w[j] = std::ldexp(q[j], e[j] + r.shift);
        if (r.w[j] > 0.0) r.nonzero += 1.0;
    }
    reduction.sum({}, {&r.nonzero, 1});
    return r;
}

coefficients unscaled(coefficients a, int data_shift) {
    for (auto& v : a.data()) {
        // The finiteness check below also runs for shift 0.
        if (data_shift != 0)
            v = {std::ldexp(v.real(), -data_shift), std::ldexp(v.imag(), -data_shift)};
        if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
            fail(where, "the fitted coefficients are too large for a double (the samples' "
                        "magnitude is near the largest finite one)");
    }
    return a;
}

double unscale_norm(double x, int data_shift, int weight_shift) {
    // Rounds down for either sign, so the remainder is 0 or 1. A weight shift of -3 gives half =
    // -2 and odd, hence 2^2 / sqrt(2) = 2^1.5.
    const int half = weight_shift >= 0 ? weight_shift / 2 : -((-weight_shift + 1) / 2);
    const bool odd = weight_shift - 2 * half != 0;
    return std::ldexp(odd ? x * std::numbers::sqrt2 / 2.0 : x, -data_shift - half);
}

} // namespace gorx::reconstruction
