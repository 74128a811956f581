// Spherical plans for the tests: a fixture that leaves the module unprepared around each test,
// and a plan owning its arrays, filled with random nodes and coefficients.
#pragma once

#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace gorx_test {

// Builds spherical plans for tests and fills them reproducibly from seeds. The plan's constructor
// initialises it, the random fillers write its nodes, coefficients or values in place, and f() and
// f_hat() return copies that outlast a later transform overwriting the arrays. A plan local to a
// test body is finalised before TearDown calls vexil_forget.
class SphereTest : public ::testing::Test {
  protected:
    void SetUp() override { vexil_forget(); }
    void TearDown() override { vexil_forget(); }
};

constexpr std::uint32_t owned = VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F;

// Rows run down from n = N + 1 and columns up from k = -(N + 1); for N = 2, k = 1, n = -1 the
// index is 6 * 4 + 4 = 28.
inline std::int64_t coefficient_index(int N, int k, int n) {
    return (2 * N + 2) * static_cast<std::int64_t>(N + 1 - n) + (N + 1 + k);
}

// Inverts coefficient_index: for N = 2, index 28 is row 4, column 4, hence n = -1, k = 1, inside.
// Row 0, column 0 and negative k fall outside.
inline bool in_triangle(int N, std::int64_t index) {
    const int row = static_cast<int>(index / (2 * N + 2)),
              col = static_cast<int>(index % (2 * N + 2));
    const int n = N + 1 - row, k = col - (N + 1);
    return std::abs(n) <= k && k <= N;
}

struct sphere_plan {
    vexil_sphere_plan p;
    sphere_plan(int N, int M, std::uint32_t flags, std::uint32_t node_flags = 0, int cutoff = 0) {
        vexil_init_guru(&p, N, M, flags | owned, node_flags, cutoff);
    }
    ~sphere_plan() { vexil_finalize(&p); }
    // A copy would share the array pointers, and both destructors would finalise them.
    sphere_plan(const sphere_plan&) = delete;
    sphere_plan& operator=(const sphere_plan&) = delete;
    vexil_sphere_plan* operator->() { return &p; }
    vexil_sphere_plan* get() { return &p; }

    // Random nodes including both poles; theta/(2 pi) in [0, 1/2], phi/(2 pi) in [-1/2, 1/2).
    void random_nodes(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::int64_t j = 0; j < p.M_total; ++j) {
            p.x[2 * j] = u(rng) - 0.5;
            // The arccosine of a uniform value spreads nodes evenly by area instead of crowding
            // the poles.
            p.x[2 * j + 1] = std::acos(2 * u(rng) - 1) / (2 * std::numbers::pi);
        }
        // The first two nodes move to the poles but keep their random longitudes; a single node
        // stays random.
        if (p.M_total > 1) {
            p.x[1] = 0.0;
            p.x[3] = 0.5;
        }
    }
    // Random coefficients in the triangle, `spare` elsewhere.
    void random_coefficients(unsigned seed, std::complex<double> spare = 0.0) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // Numbers are drawn only inside the triangle, so a seed gives the same coefficients
        // whatever spare is.
        for (std::int64_t i = 0; i < p.N_total; ++i)
            p.f_hat[i] = in_triangle(p.N, i) ? std::complex<double>(u(rng), u(rng)) : spare;
    }
    void random_values(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::int64_t j = 0; j < p.M_total; ++j) p.f[j] = {u(rng), u(rng)};
    }
    std::vector<std::complex<double>> f() const { return {p.f, p.f + p.M_total}; }
    std::vector<std::complex<double>> f_hat() const { return {p.f_hat, p.f_hat + p.N_total}; }
};

} // namespace gorx_test
