// Band-limited test functions on the sphere and scripts that sample them.
#pragma once

#include <gorx/reconstruction.hpp>

#include <complex>
#include <string>
#include <vector>

namespace gorx_test {

/// A node in radians: colatitude theta in [0, pi], longitude phi.
using sphere_node = gorx::node;

/// `count` nodes on a Fibonacci spiral, nearly evenly spread; `turn` rotates them in longitude.
std::vector<sphere_node> spiral_nodes(int count, double turn = 0.0);

/// A sum of zonal bumps of bandwidth N, f(w) = sum_j c_j K(w . centre_j), with
///   K(t) = sum_{k=0}^{N} d_k (2k+1)/(4 pi) P_k(t)  (Legendre polynomials P_k).
/// By the addition theorem K(w . v) = sum_{k,n} d_k Y_k^n(w) conj(Y_k^n(v)), so f has degree N
/// and coefficients d_k sum_j c_j conj(Y_k^n(centre_j)).
struct bump_sum {
    int N = 0;
    std::vector<double> d; ///< d_0 ... d_N
    std::vector<sphere_node> centres;
    std::vector<std::complex<double>> weights;

    std::complex<double> operator()(const sphere_node& at) const;
};

/// The damping factors of the program: (k+1)^(-2) when interpolating, (k+1)^(-5/2) otherwise.
std::vector<double> program_damping(int N, bool oversampled);

/// One test case sampling f at `samples` and evaluating at `evaluation`, after `switches`
/// (such as "vexil=0\n"); numbers written with 17 significant digits.
std::string test_case_text(const std::string& switches, int N, const bump_sum& f,
                           const std::vector<sphere_node>& samples,
                           const std::vector<sphere_node>& evaluation);

/// The numbers of one line of output.
std::vector<double> numbers_of(const std::string& line);

} // namespace gorx_test

namespace gorx::driver {
namespace testing = ::gorx_test;
}
