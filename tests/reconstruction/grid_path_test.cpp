// The grid path of sphere_transform (Legendre grid stage and a node grid chosen by epsilon)
// beside the fast path: both against the direct sums per epsilon, their adjointness, the grid
// stage alone through the direct node sums, and the checks of the grid overrides.
#include "layer_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace gorx_test;
using complex = std::complex<double>;

std::vector<complex> packed(const gorx::coefficients& a) {
    return {a.data().begin(), a.data().end()};
}

TEST(GridPath, BothPathsMeetEpsilonAndAreAdjoint) {
    const auto nodes = random_nodes(3000, 21);
    std::vector<complex> y(nodes.size());
    for (std::size_t j = 0; j < y.size(); ++j) y[j] = {std::cos(0.7 * j), std::sin(1.3 * j)};
    gorx::transform_options exact;
    exact.method = gorx::transform_method::direct;
    for (const int N : {5, 16, 45}) {
        const auto a = random_coefficients(N, 22);
        gorx::sphere_transform direct(N, nodes, exact);
        std::vector<complex> f_ref(nodes.size());
        direct.forward(a, f_ref);
        gorx::coefficients b_ref(N);
        direct.adjoint(y, b_ref);
        for (const auto method : {gorx::transform_method::grid, gorx::transform_method::fast})
            for (const double epsilon : {1e-3, 1e-7, 1e-10, 1e-12}) {
                // The fast path's accuracy is measured from N = 16 on; its polynomial stage is
                // the transpose of its adjoint's to its stabilisation, about 1e-13.
                const bool grid = method == gorx::transform_method::grid;
                if (!grid && N < 16) continue;
                const double adjointness = grid ? 1e-13 : 1e-12;
                const std::string what = "N=" + std::to_string(N) +
                                         " eps=" + std::to_string(epsilon) +
                                         (grid ? " grid" : " fast");
                gorx::transform_options o;
                o.method = method;
                o.epsilon = epsilon;
                o.threads = 2;
                gorx::sphere_transform t(N, nodes, o);
                EXPECT_EQ(t.method(), method) << what;
                EXPECT_TRUE(t.fast()) << what;
                if (grid) {
                    EXPECT_GE(t.grid_size(), 2 * N + 2) << what;
                    EXPECT_GE(t.grid_size(), 2 * t.cutoff() + 2) << what;
                } else {
                    EXPECT_EQ(t.grid_size(), 0) << what;
                }
                std::vector<complex> f(nodes.size());
                t.forward(a, f);
                gorx::coefficients b(N);
                t.adjoint(y, b);
                EXPECT_LE(relative_error(f, f_ref), epsilon) << what << " m=" << t.cutoff();
                EXPECT_LE(relative_error(packed(b), packed(b_ref)), epsilon)
                    << what << " m=" << t.cutoff();
                // <A a, y> = <a, A^H y> to rounding, whatever the window's error.
                complex left = 0, right = 0;
                for (std::size_t j = 0; j < y.size(); ++j) left += f[j] * std::conj(y[j]);
                for (std::size_t i = 0; i < a.size(); ++i)
                    right += a.data()[i] * std::conj(b.data()[i]);
                EXPECT_LT(std::abs(left - right), adjointness * std::abs(left)) << what;
            }
    }
}

TEST(GridPath, StageThroughTheDirectNodeSumsIsExact) {
    // With the node stage summed directly only the Legendre grid stage's rounding is left.
    const auto nodes = random_nodes(400, 23);
    for (const int N : {7, 30, 61}) {
        const auto a = random_coefficients(N, 24);
        gorx::transform_options o;
        o.method = gorx::transform_method::grid;
        o.direct_node_step = true;
        gorx::transform_options exact;
        exact.method = gorx::transform_method::direct;
        EXPECT_LT(relative_error(gorx::evaluate(a, nodes, o), direct_sum(a, nodes)), 1e-13) << N;
        EXPECT_LT(relative_error(gorx::evaluate(a, nodes, exact), direct_sum(a, nodes)), 1e-13)
            << N;
    }
}

TEST(GridPath, MeasuredAndEstimatedFftPlansAgree) {
    // The FFT plans decide only the rounding: measured or estimated, one thread or two, the
    // products agree with the direct sums alike. (The grid of 2^18 points and more is where one
    // thread would measure its passes.)
    const auto nodes = random_nodes(3000, 27);
    const int N = 260;
    const auto a = random_coefficients(N, 28);
    gorx::transform_options exact;
    exact.method = gorx::transform_method::direct;
    const auto reference = gorx::evaluate(a, nodes, exact);
    for (const bool measured : {false, true})
        for (const int threads : {1, 2}) {
            gorx::transform_options o;
            o.method = gorx::transform_method::grid;
            o.measure_fft = measured;
            o.threads = threads;
            EXPECT_LT(relative_error(gorx::evaluate(a, nodes, o), reference), 1e-10)
                << measured << " " << threads;
        }
}

TEST(GridPath, OverridesAndTheirChecks) {
    const auto nodes = random_nodes(500, 25);
    const int N = 20; // 2N+2 = 42
    const auto a = random_coefficients(N, 26);
    gorx::transform_options o;
    o.method = gorx::transform_method::grid;
    o.grid_size = 84;
    o.cutoff = 7;
    gorx::sphere_transform t(N, nodes, o);
    EXPECT_EQ(t.grid_size(), 84);
    EXPECT_EQ(t.cutoff(), 7);
    std::vector<complex> f(nodes.size());
    t.forward(a, f);
    EXPECT_LT(relative_error(f, direct_sum(a, nodes)), 1e-12);
    // A grid alone takes the cut-off that epsilon asks for on it.
    o.cutoff.reset();
    o.epsilon = 1e-5;
    EXPECT_LE(gorx::sphere_transform(N, nodes, o).cutoff(), 4);
    // N <= 4 takes the direct sums on every path.
    EXPECT_EQ(gorx::sphere_transform(4, nodes, o).method(), gorx::transform_method::direct);

    const auto with = [](std::optional<int> grid, std::optional<int> cutoff) {
        gorx::transform_options w;
        w.method = gorx::transform_method::grid;
        w.grid_size = grid;
        w.cutoff = cutoff;
        return w;
    };
    const std::pair<const char*, gorx::transform_options> bad[] = {
        {"grid below 2N+2", with(40, {})},       {"odd grid", with(45, {})},
        {"grid with a factor 11", with(44, {})}, {"window wider than the grid", with(42, 21)},
        {"negative cut-off", with({}, -1)},      {"overflowing window", with(210, 65)},
    };
    for (const auto& [what, options] : bad)
        EXPECT_THROW(gorx::sphere_transform(N, nodes, options), gorx::error) << what;
}

} // namespace
