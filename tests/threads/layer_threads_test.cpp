// The reconstruction layer from several threads at once: fits, transform constructions and
// products on distinct transforms (some sharing their tables) give the results of the same calls
// made one after the other, bit for bit.
#include "reconstruction/layer_fixture.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/sphere.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <exception>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

using namespace gorx_test;

namespace {

using cvector = std::vector<std::complex<double>>;

// Runs task(i) for i = 0 ... count-1 on a thread each, all released at once; rethrows the first
// failure.
void run_together(int count, const std::function<void(int)>& task) {
    std::latch start(count);
    std::vector<std::exception_ptr> failures(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                task(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : failures)
        if (e) std::rethrow_exception(e);
}

struct products {
    cvector forward, adjoint;
    friend bool operator==(const products&, const products&) = default;
};

products apply(gorx::sphere_transform& t, const gorx::coefficients& a) {
    products p;
    p.forward.resize(t.node_count());
    t.forward(a, p.forward);
    gorx::coefficients b(t.bandwidth());
    t.adjoint(p.forward, b);
    p.adjoint.assign(b.data().begin(), b.data().end());
    return p;
}

} // namespace

// Least-squares fits of bandwidths 16, 32 and 64 on the default options (Voronoi weights, every
// hardware thread for the transforms and the weights), at most 29 steps each.
TEST(LayerThreads, ConcurrentFitsEqualSerialOnes) {
    struct problem {
        std::vector<gorx::node> nodes;
        std::vector<double> values;
        gorx::fit_options options;
    };
    std::vector<problem> problems;
    for (const int N : {16, 32, 64}) {
        problem p;
        p.nodes = random_nodes(5000, static_cast<unsigned>(N));
        for (const gorx::node& x : p.nodes)
            p.values.push_back(std::cos(3 * x.theta) + std::sin(x.theta) * std::sin(2 * x.phi) +
                               0.01 * std::cos(40 * x.phi));
        p.options.bandwidth = N;
        p.options.max_steps = 29;
        problems.push_back(std::move(p));
    }
    std::vector<gorx::fit_result> serial, concurrent(problems.size());
    for (const problem& p : problems) serial.push_back(gorx::fit(p.nodes, p.values, p.options));
    run_together(static_cast<int>(problems.size()), [&](int i) {
        const problem& p = problems[i];
        concurrent[i] = gorx::fit(p.nodes, p.values, p.options);
    });
    for (std::size_t i = 0; i < problems.size(); ++i) {
        SCOPED_TRACE(problems[i].options.bandwidth);
        EXPECT_GT(serial[i].steps, 0);
        EXPECT_EQ(concurrent[i].steps, serial[i].steps);
        EXPECT_EQ(concurrent[i].coefficients, serial[i].coefficients);
        EXPECT_EQ(concurrent[i].residuals, serial[i].residuals);
        EXPECT_EQ(concurrent[i].weights, serial[i].weights);
    }
}

// Two transforms made at the same time, of the same content (their tables built once) and of
// different contents, on one thread and on two.
TEST(LayerThreads, ConcurrentConstructions) {
    const auto nodes = random_nodes(3000, 3);
    const auto a = random_coefficients(48, 4);
    for (const int threads : {1, 2})
        for (const double other_threshold : {1000.0, 10.0}) {
            SCOPED_TRACE(testing::Message() << threads << " " << other_threshold);
            gorx::transform_options options[2];
            options[0].threshold = 1000.0;
            options[1].threshold = other_threshold;
            options[0].threads = options[1].threads = threads;
            // The fast path, whose tables depend on the threshold.
            options[0].method = options[1].method = gorx::transform_method::fast;
            products serial[2];
            for (int i = 0; i < 2; ++i) {
                gorx::sphere_transform t(48, nodes, options[i]);
                serial[i] = apply(t, a);
            }
            const auto built = gorx::sphere::tables::built_count();
            std::vector<gorx::sphere_transform> made;
            made.reserve(2);
            std::mutex keep;
            products concurrent[2];
            run_together(2, [&](int i) {
                gorx::sphere_transform t(48, nodes, options[i]);
                concurrent[i] = apply(t, a);
                const std::lock_guard lock(keep);
                made.push_back(std::move(t)); // alive until both are made
            });
            EXPECT_EQ(gorx::sphere::tables::built_count() - built,
                      other_threshold == 1000.0 ? 1u : 2u);
            EXPECT_EQ(concurrent[0], serial[0]);
            EXPECT_EQ(concurrent[1], serial[1]);
        }
}

// Products on distinct, prepared transforms from four threads at once: two share their tables,
// the others have tables of another threshold and of another bandwidth.
TEST(LayerThreads, ConcurrentProductsOnDistinctTransforms) {
    struct setup {
        int N;
        double threshold;
        int threads;
        unsigned seed;
    };
    const setup setups[] = {
        {64, 1000.0, 1, 1}, {64, 1000.0, 2, 2}, {64, 10.0, 2, 3}, {33, 1000.0, 1, 4}};
    std::vector<gorx::sphere_transform> transforms;
    std::vector<gorx::coefficients> inputs;
    std::vector<products> serial;
    for (const setup& s : setups) {
        gorx::transform_options o;
        o.threshold = s.threshold;
        o.threads = s.threads;
        transforms.emplace_back(s.N, random_nodes(4000, s.seed), o);
        inputs.push_back(random_coefficients(s.N, s.seed + 10));
        serial.push_back(apply(transforms.back(), inputs.back()));
    }
    constexpr int rounds = 5;
    std::vector<std::vector<products>> concurrent(std::size(setups));
    run_together(static_cast<int>(std::size(setups)), [&](int i) {
        for (int r = 0; r < rounds; ++r) concurrent[i].push_back(apply(transforms[i], inputs[i]));
    });
    for (std::size_t i = 0; i < std::size(setups); ++i)
        for (int r = 0; r < rounds; ++r) EXPECT_EQ(concurrent[i][r], serial[i]) << i << " " << r;
}
