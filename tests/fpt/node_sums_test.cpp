// The direct node sums of the stabilised blocks against their definitions, summed in long
// double: the forward form Q += scale (a p_u + b p_v) at every node of the grid (the mirror nodes
// from the parities of a and b) and the transposed form's projections, for each compiled number
// of coefficients, both parities and grids from the smallest one (one group of nodes) up.
#include "fpt/node_sums.hpp"

#include <gorx/util.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace {

using wide = std::complex<long double>;

struct table_release {
    void operator()(double* p) const { gorx_free(p); }
};

struct node_sum_case {
    int n;
    int Ts;
};

// a, b at the first Ts/2 nodes; their values at node i >= Ts/2 from the mirror node Ts-1-i:
// a even and b odd when a_even, the reverse otherwise.
long double at_node(const std::vector<double>& f, int i, int Ts, bool even) {
    if (i < Ts / 2) return f[i];
    return (even ? 1.0L : -1.0L) * f[Ts - 1 - i];
}

long double chebyshev(int k, int i, int Ts) {
    const long double pi = 3.141592653589793238462643383279502884L;
    return std::cos(pi * ((k * (2LL * i + 1)) % (4LL * Ts)) / (2.0L * Ts));
}

TEST(NodeSums, AgreeWithTheirDefinitions) {
    const node_sum_case cases[] = {{4, 8},  {4, 16},  {4, 512},  {8, 16},
                                   {8, 64}, {16, 32}, {16, 256}, {16, 1024}};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const auto random_complex = [&] { return gorx_complex{uniform(rng), uniform(rng)}; };
    for (const auto [n, Ts] : cases)
        for (const bool a_even : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "n = " << n << ", Ts = " << Ts << (a_even ? ", a even" : ", a odd"));
            const std::unique_ptr<double, table_release> table(gorx::fpt::node_sum_table(Ts, n));
            std::vector<gorx_complex> u(n), v(n), Q(Ts), rho(Ts);
            std::vector<double> a(Ts / 2), b(Ts / 2);
            for (auto& z : u) z = random_complex();
            for (auto& z : v) z = random_complex();
            for (auto& z : Q) z = random_complex();
            for (auto& z : rho) z = random_complex();
            for (double& x : a) x = uniform(rng);
            for (double& x : b) x = uniform(rng);
            const double scale = 0.375;

            // Forward: Q[i] += scale (a p_u + b p_v)(x_i).
            const std::vector<gorx_complex> Q0 = Q;
            gorx::fpt::node_sum_accumulate(table.get(), Ts, n, u.data(), v.data(), a.data(),
                                           b.data(), a_even, scale, Q.data());
            long double worst = 0.0L;
            for (int i = 0; i < Ts; ++i) {
                wide pu{}, pv{};
                for (int k = 0; k < n; ++k) {
                    pu += chebyshev(k, i, Ts) * wide(u[k]);
                    pv += chebyshev(k, i, Ts) * wide(v[k]);
                }
                const wide expected = wide(Q0[i]) + static_cast<long double>(scale) *
                                                        (at_node(a, i, Ts, a_even) * pu +
                                                         at_node(b, i, Ts, !a_even) * pv);
                worst = std::max(worst, std::abs(wide(Q[i]) - expected));
            }
            EXPECT_LT(static_cast<double>(worst), 64 * n * 0x1p-52);

            // Transposed: u_k = scale sum_i T_k(x_i) a(x_i) rho_i, v_k likewise with b.
            std::vector<gorx_complex> pu(n), pv(n);
            std::vector<double> scratch(4 * static_cast<std::size_t>(Ts));
            gorx::fpt::node_sum_project(table.get(), Ts, n, rho.data(), a.data(), b.data(), a_even,
                                        scale, pu.data(), pv.data(), scratch.data());
            worst = 0.0L;
            for (int k = 0; k < n; ++k) {
                wide su{}, sv{};
                for (int i = 0; i < Ts; ++i) {
                    su += chebyshev(k, i, Ts) * at_node(a, i, Ts, a_even) * wide(rho[i]);
                    sv += chebyshev(k, i, Ts) * at_node(b, i, Ts, !a_even) * wide(rho[i]);
                }
                su *= static_cast<long double>(scale);
                sv *= static_cast<long double>(scale);
                worst = std::max({worst, std::abs(wide(pu[k]) - su), std::abs(wide(pv[k]) - sv)});
            }
            EXPECT_LT(static_cast<double>(worst), 4 * Ts * 0x1p-52);
        }
}

} // namespace
