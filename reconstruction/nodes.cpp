// Node coordinates in units of 2 pi and the checks of the layer's arguments.
#include "reconstruction/nodes.hpp"

#include <gorx/threads.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace gorx {
namespace {

constexpr double inverse_two_pi = 0.5 * std::numbers::inv_pi;
static_assert(inverse_two_pi == 0.15915494309189535);

// x reduced modulo 1 into [-1/2, 1/2). fmod is exact and so are the corrections by 1
// (Sterbenz), so every x in [-1/2, 3/2) gets the same value as by subtracting 1 once.
[[gnu::noinline]] double reduced_turns(double x) {
    x = std::fmod(x, 1.0);
    if (x >= 0.5) x -= 1.0;
    if (x < -0.5) x += 1.0;
    return x;
}

// The longitude in turns; inline, as the node conversion runs it once per node and most
// longitudes need no reduction.
inline double longitude_in_turns(double phi) {
    const double x = phi * inverse_two_pi;
    return x >= -0.5 && x < 0.5 ? x : reduced_turns(x);
}

} // namespace

double scaled_colatitude(double theta) {
    return theta * inverse_two_pi;
}

// x = phi / (2 pi) reduced modulo 1 into [-1/2, 1/2).
double scaled_longitude(double phi) {
    return longitude_in_turns(phi);
}

} // namespace gorx

namespace gorx::reconstruction {
namespace {

// The shortest text that reads back as v.
std::string shortest(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

} // namespace

void fail(std::string_view where, std::string_view what) {
    throw error(std::string(where) + ": " + std::string(what));
}

void check_nodes(std::span<const node> nodes, std::string_view where) {
    if (static_cast<std::int64_t>(nodes.size()) > max_node_count)
        fail(where, std::to_string(nodes.size()) + " nodes are more than the " +
                        std::to_string(max_node_count) + " a plan can hold");
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        const node& p = nodes[j];
        if (!(p.theta >= 0.0 && p.theta <= std::numbers::pi)) // false for nan
            fail(where, "node " + std::to_string(j) + " has the colatitude theta = " +
                            shortest(p.theta) + ", outside [0, pi] (radians)");
        if (!std::isfinite(p.phi))
            fail(where, "node " + std::to_string(j) + " has a longitude phi that is not finite");
    }
}

void check_finite(std::span<const std::complex<double>> values, std::string_view where) {
    for (std::size_t j = 0; j < values.size(); ++j)
        if (!std::isfinite(values[j].real()) || !std::isfinite(values[j].imag()))
            fail(where, "value " + std::to_string(j) + " is not a finite number");
}

void store_nodes(std::span<const node> nodes, double* x, int threads) {
    const auto store = [&](std::size_t first, std::size_t last) {
        for (std::size_t j = first; j < last; ++j) {
            x[2 * j + 1] = nodes[j].theta * inverse_two_pi;
            x[2 * j] = longitude_in_turns(nodes[j].phi);
        }
    };
    constexpr std::size_t block = std::size_t{1} << 15;
    if (threads <= 1 || nodes.size() <= block) return store(0, nodes.size());
    parallel_for(threads, static_cast<std::int64_t>((nodes.size() + block - 1) / block),
                 [&](std::int64_t b, int) {
                     const std::size_t first = static_cast<std::size_t>(b) * block;
                     store(first, std::min(nodes.size(), first + block));
                 });
}

} // namespace gorx::reconstruction
