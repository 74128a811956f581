// gorx::voronoi_weights: the weights of nodes given in radians, checked at the layer's boundary.
#include "voronoi/layer.hpp"

#include "voronoi/weights.hpp"

#include <gorx/threads.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace gorx::voronoi {
namespace {

constexpr const char* where = "gorx::voronoi_weights";

[[noreturn]] void fail(const std::string& what) {
    throw error(std::string(where) + ": " + what);
}

// The shortest text that reads back as v.
std::string shortest(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

} // namespace

void check_arguments(std::span<const node> nodes, int threads) {
    if (threads < 0)
        fail("threads must be >= 0 (0: every hardware thread), not " + std::to_string(threads));
    if (static_cast<std::int64_t>(nodes.size()) > max_node_count)
        fail(std::to_string(nodes.size()) + " nodes are more than the " +
             std::to_string(max_node_count) + " a plan can hold");
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        const node& p = nodes[j];
        if (!(p.theta >= 0.0 && p.theta <= std::numbers::pi)) // false for nan
            fail("node " + std::to_string(j) + " has the colatitude theta = " + shortest(p.theta) +
                 ", outside [0, pi] (radians)");
        if (!std::isfinite(p.phi))
            fail("node " + std::to_string(j) + " has a longitude phi that is not finite");
    }
}

// The angles are taken as the plans hold them, t = 2 pi (theta / (2 pi)) and p = 2 pi x with x
// the residue of phi / (2 pi) in [-1/2, 1/2), the form in which the program's protocol states
// the weights. They differ from theta and phi by an ulp or two, which moves the weights by
// rounding only, except next to nodes closer than about 1e-6 rad: the bisector of two nodes d
// apart turns by eps / d with the last bit of either, and their regions' areas with it. So
// the weights printed by the program stay those of its protocol, whichever layer computes them.
unit_vectors unit_vectors_of(std::span<const node> nodes, int threads) {
    constexpr double two_pi = 2 * std::numbers::pi, inverse_two_pi = 0.5 * std::numbers::inv_pi;
    static_assert(two_pi == 6.283185307179586 && inverse_two_pi == 0.15915494309189535);
    unit_vectors u;
    const auto M = static_cast<std::int64_t>(nodes.size());
    u.x.resize(nodes.size()), u.y.resize(nodes.size()), u.z.resize(nodes.size());
    // Every node's vector its own: blocks on the threads give the bits of one thread.
    constexpr std::int64_t block = 8192;
    parallel_for(threads, (M + block - 1) / block, [&](std::int64_t item, int) {
        for (std::int64_t j = item * block; j < std::min(M, (item + 1) * block); ++j) {
            // remainder() is exact and lies in [-1/2, 1/2]; +1/2 stands for -1/2.
            double x = std::remainder(nodes[j].phi * inverse_two_pi, 1.0);
            if (x == 0.5) x = -0.5;
            const double t = two_pi * (nodes[j].theta * inverse_two_pi), p = two_pi * x;
            u.x[j] = std::sin(t) * std::cos(p);
            u.y[j] = std::sin(t) * std::sin(p);
            u.z[j] = std::cos(t);
        }
    });
    return u;
}

int team_size(int threads) {
    return threads == 0 ? hardware_threads() : threads;
}

} // namespace gorx::voronoi

namespace gorx {

weights_result voronoi_weights(std::span<const node> nodes, int threads) {
    voronoi::check_arguments(nodes, threads);
    const voronoi::unit_vectors u = voronoi::unit_vectors_of(nodes, voronoi::team_size(threads));
    weights_result r;
    r.weights.resize(nodes.size());
    r.warning = voronoi::voronoi_weights(static_cast<int>(nodes.size()), u.x.data(), u.y.data(),
                                         u.z.data(), r.weights.data(), voronoi::team_size(threads));
    return r;
}

} // namespace gorx
