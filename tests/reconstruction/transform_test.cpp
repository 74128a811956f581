// The spherical transform of the layer: its convention against std::sph_legendre and scipy, its
// accuracy per epsilon, adjointness, argument checks and the tables the transforms share.
#include "layer_fixture.hpp"

#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace gorx_test;
using complex = std::complex<double>;

// Each row sends the same random coefficients through the library's evaluate and through the
// fixture's term-by-term sums, then bounds the relative 2-norm of the difference. The 150 nodes
// include both poles, because random_nodes overwrites the first two thetas with 0 and pi.
TEST(SphereTransform, EvaluateAgreesWithSphLegendreSums) {
    struct row {
        int N;
        gorx::transform_method method;
        double epsilon, tolerance;
    };
    // The direct rows are held to rounding whatever their epsilon. So is the automatic row at N=4,
    // since bandwidths up to 4 take the direct sums. The automatic rows at N=9 and N=20 are held
    // to their own epsilon.
    const row rows[] = {{0, gorx::transform_method::direct, 1e-10, 1e-15},
                        {4, gorx::transform_method::automatic, 1e-10, 1e-14},
                        {9, gorx::transform_method::direct, 1e-10, 1e-14},
                        {9, gorx::transform_method::automatic, 1e-10, 1e-10},
                        {20, gorx::transform_method::automatic, 1e-6, 1e-6}};
    for (const row& r : rows) {
        const auto nodes = random_nodes(150, 3);
        const auto a = random_coefficients(r.N, 4);
        gorx::transform_options o;
        o.method = r.method;
        o.epsilon = r.epsilon;
        EXPECT_LT(relative_error(gorx::evaluate(a, nodes, o), direct_sum(a, nodes)), r.tolerance)
            << "N=" << r.N << " epsilon=" << r.epsilon;
    }
}

TEST(SphereTransform, ScipyRelationOfTheCoefficients) {
    // scipy.special.sph_harm(n, k, phi, theta) at a few points, computed with scipy 1.10:
    // a(k, n) = (-1)^n a_scipy(k, n) for n > 0, a(k, n) = a_scipy(k, n) for n <= 0.
    struct row {
        int k, n;
        double theta, phi;
        complex scipy;
    };
    // The rows cover positive, negative and zero orders, and both odd and even positive ones, so
    // each branch of the sign rule below is reached.
    const row rows[] = {
        {1,
         1,
         0.69999999999999996,
         0.29999999999999999,
         {-0.2126325305827379, -0.065774949555467657}},
        {2, -1, 1.1000000000000001, -2, {-0.12996319938623024, 0.28397477141591804}},
        {3, 2, 2.5, 1, {0.12203645391688907, -0.26665451657947997}},
        {2, 0, 0.40000000000000002, 0.90000000000000002, {0.48729891200066289, 0}},
        {4,
         -3,
         1.8999999999999999,
         2.7000000000000002,
         {0.083511520838982931, 0.33257613417308962}},
        {3, 3, 0.20000000000000001, -0.5, {-0.00023142456753073618, 0.0032634150128435118}},
    };
    for (const row& r : rows) {
        gorx::coefficients a(4);
        // With a single coefficient set to one the expansion is that harmonic itself, so its value
        // can be compared directly with the tabulated number.
        a(r.k, r.n) = 1.0; // f = Y_k^n
        const complex ours = gorx::evaluate(a, std::vector<gorx::node>{{r.theta, r.phi}})[0];
        // The factor (-1)^n matters for positive odd orders: n=3 gives -1, n=2 gives +1. For
        // negative n scipy's own (-1)^|n| cancels the Condon-Shortley phase, so n=-3 keeps +1; the
        // r.n > 0 test is needed because -3 % 2 is nonzero too.
        const double sign = r.n > 0 && r.n % 2 ? -1.0 : 1.0;
        EXPECT_LT(std::abs(ours - sign * r.scipy), 1e-15) << r.k << " " << r.n;
    }
}

// The method stays at its default, and fast() confirms that neither bandwidth falls back to the
// direct sums, which would meet any epsilon trivially.
TEST(SphereTransform, EpsilonIsMetAndTheAdjointIsTheAdjoint) {
    for (const int N : {8, 40})
        for (const double epsilon : {1e-2, 1e-4, 1e-7, 1e-10, 1e-12}) {
            const auto nodes = random_nodes(700, 5);
            const auto a = random_coefficients(N, 6);
            gorx::transform_options o;
            o.epsilon = epsilon;
            gorx::sphere_transform t(N, nodes, o);
            EXPECT_TRUE(t.fast());
            std::vector<complex> f(nodes.size());
            t.forward(a, f);
            gorx::transform_options exact;
            exact.method = gorx::transform_method::direct;
            // The reference is the library's own direct path on the same nodes, so the difference
            // measures the approximation that epsilon controls, not a difference of convention.
            EXPECT_LE(relative_error(f, gorx::evaluate(a, nodes, exact)), epsilon)
                << "N=" << N << " epsilon=" << epsilon << " m=" << t.cutoff();

            // <A a, y> = <a, A^H y>
            std::vector<complex> y(nodes.size());
            for (std::size_t j = 0; j < y.size(); ++j)
                y[j] = {std::cos(j * 1.0), std::sin(j * 0.5)};
            gorx::coefficients b(N);
            t.adjoint(y, b);
            complex left = 0, right = 0;
            // Here f is the approximate product, not the exact one. The identity therefore tests
            // that adjoint is the conjugate transpose of what forward really computes.
            for (std::size_t j = 0; j < y.size(); ++j) left += f[j] * std::conj(y[j]);
            for (std::size_t i = 0; i < a.size(); ++i)
                right += a.data()[i] * std::conj(b.data()[i]);
            // The bound does not depend on epsilon: even at 1e-2 the two products must agree to
            // 1e-12, because the approximation error is common to both sides. An adjoint that was
            // merely accurate to epsilon would fail here.
            EXPECT_LT(std::abs(left - right), 1e-12 * std::abs(left)) << N << " " << epsilon;
        }
}

TEST(SphereTransform, MisuseThrows) {
    const auto nodes = random_nodes(10, 1);
    gorx::sphere_transform t(6, nodes);
    gorx::coefficients a6(6), a5(5);
    std::vector<complex> ten(10), nine(9);
    gorx::transform_options zero_epsilon, wide_window, overflowing_window, nan_threshold;
    zero_epsilon.epsilon = 0.0;
    nan_threshold.threshold = std::nan("");
    wide_window.cutoff = 12; // 2m+2 = 26 > 4N = 24, the fast path's grid
    wide_window.method = gorx::transform_method::fast;
    // At bandwidth 40 the grid has 4N = 160 points and the window needs 2m+2 = 132, so the width
    // check alone would let this cut-off through; a separate limit has to refuse it.
    overflowing_window.cutoff = 65; // fits the grid of bandwidth 40, overflows the window
    // A valid node comes first and the bad one second, so a check that looked at just the first
    // node would miss it.
    const auto node_set = [](double theta, double phi) {
        return std::vector<gorx::node>{{1.0, 1.0}, {theta, phi}};
    };
    // The calls are wrapped in lambdas so that each runs inside EXPECT_THROW in the loop, not
    // while the table is built. They share t, a5 and the vectors by reference, so these must
    // outlive the loop.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"forward size", [&] { t.forward(a6, nine); }},
        {"forward bandwidth", [&] { t.forward(a5, ten); }},
        {"adjoint size", [&] { t.adjoint(nine, a6); }},
        {"adjoint bandwidth", [&] { t.adjoint(ten, a5); }},
        {"theta below 0", [&] { gorx::sphere_transform(3, node_set(-1e-300, 0)); }},
        {"theta above pi", [&] { gorx::evaluate(a5, node_set(3.1416, 0)); }},
        {"theta nan", [&] { gorx::voronoi_weights(node_set(std::nan(""), 0)); }},
        {"phi inf", [&] { gorx::sphere_transform(3, node_set(1, INFINITY)); }},
        {"negative bandwidth", [&] { gorx::sphere_transform(-1, nodes); }},
        {"negative coefficients bandwidth", [] { gorx::coefficients(-2); }},
        {"coefficient outside the triangle", [&] { a5(2, 3) = 1.0; }},
        {"epsilon 0", [&] { gorx::sphere_transform(6, nodes, zero_epsilon); }},
        {"cut-off too wide", [&] { gorx::sphere_transform(6, nodes, wide_window); }},
        {"cut-off overflowing", [&] { gorx::sphere_transform(40, nodes, overflowing_window); }},
        {"threshold nan", [&] { gorx::sphere_transform(6, nodes, nan_threshold); }},
        {"plan layout size", [&] { a5.to_plan_layout(ten); }},
    };
    for (const auto& [what, call] : cases) EXPECT_THROW(call(), gorx::error) << what;
}

// A moved-from transform must still answer its getters, with zeros, and must throw on a product
// instead of touching state it has handed over.
TEST(SphereTransform, MovedFromHasNoSizeAndRefusesTransforms) {
    const auto nodes = random_nodes(10, 2);
    gorx::sphere_transform t(6, nodes);
    gorx::sphere_transform u(std::move(t));
    EXPECT_EQ(u.bandwidth(), 6);
    EXPECT_EQ(u.node_count(), 10u);
    EXPECT_EQ(t.bandwidth(), 0);
    EXPECT_EQ(t.node_count(), 0u);
    EXPECT_FALSE(t.fast());
    EXPECT_EQ(t.cutoff(), 0);
    EXPECT_EQ(t.threshold(), 0.0);
    // The coefficients and values fit the transform as it was before the move, so the same
    // arguments that t refuses are accepted by u.
    gorx::coefficients a(6);
    std::vector<complex> values(10);
    EXPECT_THROW(t.forward(a, values), gorx::error);
    EXPECT_THROW(t.adjoint(values, a), gorx::error);
    u.forward(a, values); // the new owner works
}

TEST(SphereTransform, SeveralBandwidthsAliveAtOnce) {
    // Transforms of growing and shrinking bandwidths, fast and direct, each right while the
    // others live, whatever the plan routines do with the module's default instance.
    const auto nodes = random_nodes(60, 8);
    std::vector<gorx::sphere_transform> alive;
    std::vector<gorx::coefficients> coefficients;
    for (const int N : {8, 20, 3, 12, 33}) {
        // Growth of the vector relocates the transforms already in it, so the checks below also
        // cover objects that have changed address since construction.
        alive.emplace_back(N, nodes);
        coefficients.push_back(random_coefficients(N, N));
    }
    // Transforms and coefficients are paired by index, so the two vectors must be changed in step.
    const auto check = [&](const char* when) {
        for (std::size_t i = 0; i < alive.size(); ++i) {
            std::vector<complex> f(nodes.size());
            alive[i].forward(coefficients[i], f);
            EXPECT_LT(relative_error(f, direct_sum(coefficients[i], nodes)), 1e-10)
                << when << ", N=" << alive[i].bandwidth();
        }
    };
    check("all alive");
    vexil_forget();
    check("after vexil_forget");
    vexil_forget();
    vexil_precompute(3, 1000.0, VEXIL_NO_FAST, 0); // a smaller module state of someone else
    check("after a smaller vexil_precompute");
    // The higher index goes first so that index 1 still means N=20 after N=33 has gone. Erasing
    // from the middle also shifts N=3 and N=12 down by assignment, leaving 8, 3 and 12 to be
    // checked.
    alive.erase(alive.begin() + 4);
    alive.erase(alive.begin() + 1);
    coefficients.erase(coefficients.begin() + 4);
    coefficients.erase(coefficients.begin() + 1);
    check("after the largest went");
}

// Two live transforms of different thresholds keep their own tables: alternating products
// rebuild nothing. Transforms of the same content share them, with the results of a transform
// alone.
TEST(SphereTransform, LiveTransformsKeepTheirTables) {
    const auto nodes = random_nodes(400, 9);
    const auto a = random_coefficients(32, 10);
    gorx::transform_options loose, tight;
    loose.threshold = 1000.0;
    tight.threshold = 10.0;
    loose.method = tight.method = gorx::transform_method::fast; // the path with these tables
    std::vector<complex> alone(nodes.size());
    // The temporary dies at the end of this statement, before the count is taken. The two builds
    // expected below include one for this same threshold, so its tables must not outlast it.
    gorx::sphere_transform(32, nodes, loose).forward(a, alone);

    // The counter is shared by the whole process and earlier tests have raised it, so differences
    // from this value are what counts.
    const auto built = gorx::sphere::tables::built_count();
    gorx::sphere_transform first(32, nodes, loose), second(32, nodes, tight);
    EXPECT_EQ(gorx::sphere::tables::built_count() - built, 2u);
    std::vector<complex> f(nodes.size()), f_first(nodes.size());
    gorx::coefficients b(32);
    // The two thresholds alternate in both directions. A scheme holding one current table would
    // rebuild at each switch, and the count checked after the loop would exceed 2.
    for (int product = 0; product < 4; ++product) {
        first.forward(a, f_first);
        second.forward(a, f);
        first.adjoint(f, b);
        second.adjoint(f, b);
    }
    // Equality is exact: neither the neighbour with another threshold nor the repeated products
    // may change a single bit.
    EXPECT_EQ(f_first, alone);
    gorx::sphere_transform same(30, nodes, loose); // n_max 32 as well
    EXPECT_EQ(gorx::sphere::tables::built_count() - built, 2u);
    // This temporary finds the tables that first still holds, so it builds nothing and must
    // reproduce the lone transform's values bit for bit.
    gorx::sphere_transform(32, nodes, loose).forward(a, f);
    EXPECT_EQ(f, alone);
    EXPECT_EQ(gorx::sphere::tables::built_count() - built, 2u);
}

} // namespace
