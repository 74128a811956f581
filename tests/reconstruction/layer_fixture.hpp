// Nodes, coefficients and reference sums for the tests of the reconstruction layer.
#pragma once

#include <gorx/reconstruction.hpp>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace gorx_test {

/// Random nodes uniform on the sphere, the poles included.
inline std::vector<gorx::node> random_nodes(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<gorx::node> nodes(count);
    for (auto& p : nodes) p = {std::acos(2 * u(rng) - 1), 2 * std::numbers::pi * (u(rng) - 0.5)};
    if (count > 1) nodes[0].theta = 0.0, nodes[1].theta = std::numbers::pi;
    return nodes;
}

inline gorx::coefficients random_coefficients(int N, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    gorx::coefficients a(N);
    for (auto& c : a.data()) c = {u(rng), u(rng)};
    return a;
}

/// Y_k^n(theta, phi) by std::sph_legendre, which carries the Condon-Shortley phase (-1)^m that
/// the layer's harmonics leave out.
inline std::complex<double> harmonic(int k, int n, double theta, double phi) {
    const int m = std::abs(n);
    const double sign = m % 2 ? -1.0 : 1.0;
    return sign * std::sph_legendre(k, m, theta) * std::polar(1.0, n * phi);
}

/// The expansion at the nodes, summed term by term.
inline std::vector<std::complex<double>> direct_sum(const gorx::coefficients& a,
                                                    const std::vector<gorx::node>& nodes) {
    std::vector<std::complex<double>> f(nodes.size());
    for (std::size_t j = 0; j < nodes.size(); ++j)
        for (int k = 0; k <= a.bandwidth(); ++k)
            for (int n = -k; n <= k; ++n)
                f[j] += a(k, n) * harmonic(k, n, nodes[j].theta, nodes[j].phi);
    return f;
}

/// ||u - v|| / ||v|| over complex vectors.
template <class U, class V> double relative_error(const U& u, const V& v) {
    double e = 0, n = 0;
    for (std::size_t i = 0; i < v.size(); ++i) e += std::norm(u[i] - v[i]), n += std::norm(v[i]);
    return std::sqrt(e / n);
}

} // namespace gorx_test
