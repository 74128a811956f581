// The packed coefficients of an expansion and their conversion to the plans' layout.
#include "reconstruction/nodes.hpp"

#include <gorx/reconstruction.hpp>

#include <string>
#include <utility>

namespace gorx {
namespace {

// Keeps the coefficients of degrees 0 to N in a packed triangle and converts them to and from the
// plans' larger square array. Element access checks (k, n) on each call and throws on a miss,
// while the two conversions check the array size once and then walk the valid triangle directly.
// Both directions pair the same two index functions, so a round trip returns the same
// coefficients.
void check_bandwidth(int N, const char* where) {
    if (N < 0 || N > max_bandwidth)
        reconstruction::fail(where, "the bandwidth " + std::to_string(N) + " is outside [0, " +
                                        std::to_string(max_bandwidth) + "]");
}

std::size_t plan_size(int N) {
    // Widened first, so that the square is formed in std::size_t and not in int. For N = 2 the
    // side is 6 and the array holds 36 values.
    const std::size_t side = 2 * static_cast<std::size_t>(N) + 2;
    return side * side;
}

void check_plan_size(int N, std::size_t size, const char* where) {
    if (size != plan_size(N))
        reconstruction::fail(where, "the array holds " + std::to_string(size) +
                                        " values; bandwidth " + std::to_string(N) + " needs " +
                                        std::to_string(plan_size(N)) + " = (2N+2)^2");
}

} // namespace

coefficients::coefficients(int bandwidth) : bandwidth_(bandwidth) {
    check_bandwidth(bandwidth, "gorx::coefficients");
    // Degree k has 2k+1 orders, which add up to (N+1)^2 slots: 1 + 3 + 5 = 9 for N = 2.
    const std::size_t count = static_cast<std::size_t>(bandwidth) + 1;
    values_.assign(count * count, 0.0);
}

const std::complex<double>& coefficients::operator()(int k, int n) const {
    if (k < 0 || k > bandwidth_ || n < -k || n > k)
        reconstruction::fail("gorx::coefficients", "no coefficient (k, n) = (" + std::to_string(k) +
                                                       ", " + std::to_string(n) +
                                                       ") for bandwidth " +
                                                       std::to_string(bandwidth_));
    return values_[index(k, n)];
}

std::complex<double>& coefficients::operator()(int k, int n) {
    // std::as_const selects the const overload with its range check; without it this operator
    // would call itself forever. Casting const away is valid because the object is not const here.
    return const_cast<std::complex<double>&>(std::as_const(*this)(k, n));
}

void coefficients::to_plan_layout(std::span<std::complex<double>> f_hat) const {
    const int N = bandwidth_;
    check_plan_size(N, f_hat.size(), "gorx::coefficients::to_plan_layout");
    // The triangle fills (N+1)^2 entries, a quarter of the array, so old values in the spare ones
    // have to be cleared here.
    for (auto& v : f_hat) v = 0.0;
    for (int k = 0; k <= N; ++k)
        for (int n = -k; n <= k; ++n) f_hat[plan_index(N, k, n)] = values_[index(k, n)];
}

coefficients coefficients::from_plan_layout(int bandwidth,
                                            std::span<const std::complex<double>> f_hat) {
    // Has to come before the size check: plan_size(-1) wraps round to 0 and would match an empty
    // array.
    check_bandwidth(bandwidth, "gorx::coefficients::from_plan_layout");
    check_plan_size(bandwidth, f_hat.size(), "gorx::coefficients::from_plan_layout");
    coefficients a(bandwidth);
    for (int k = 0; k <= bandwidth; ++k)
        for (int n = -k; n <= k; ++n) a.values_[index(k, n)] = f_hat[plan_index(bandwidth, k, n)];
    return a;
}

} // namespace gorx
