// The Voronoi weights on a thread of their own beside a threaded transform setup: the weights of
// voronoi_weights at the same thread count bit for bit, and its errors.
#include "reconstruction/layer_fixture.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/threads.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace gorx_test;

TEST(WeightsTask, BesideATransformSetupTheWeightsOfOneThread) {
    // Large enough for the threaded loops before the triangulation (the sort in pieces).
    auto nodes = random_nodes(70000, 11);
    nodes[60000] = nodes[3]; // a coincident pair, found by the sorted sweep
    const gorx::weights_result one = gorx::voronoi_weights(nodes, 1);
    ASSERT_NE(one.warning.find("coincide"), std::string::npos);
    // Several threads clip the regions (the same weights for every count above one).
    const gorx::weights_result several = gorx::voronoi_weights(nodes, 2);
    gorx::transform_options options;
    options.threads = 4;
    for (const int threads : {4, 0}) {
        gorx::voronoi_weights_task task(nodes, threads);
        const gorx::sphere_transform transform(24, nodes, options); // the team, meanwhile
        const gorx::weights_result r = task.get();
        EXPECT_EQ(r.weights,
                  threads == 0 && gorx::hardware_threads() == 1 ? one.weights : several.weights)
            << threads;
        EXPECT_EQ(r.warning, one.warning) << threads;
        EXPECT_THROW(task.get(), gorx::error);
    }
    { gorx::voronoi_weights_task unused(nodes, 3); } // destroyed without get(): waits
    // One hemisphere: the clipping gives up (the boundary regions reach across the empty half)
    // and the task triangulates beside the setup, with the weights of one thread.
    auto northern = random_nodes(30000, 12);
    for (auto& p : northern) p.theta *= 0.5;
    {
        gorx::voronoi_weights_task task(northern, 4);
        const gorx::sphere_transform transform(24, northern, options);
        EXPECT_EQ(task.get().weights, gorx::voronoi_weights(northern, 1).weights);
    }
    // Special cases come back as from voronoi_weights, checks throw at construction.
    auto few = random_nodes(3, 2);
    EXPECT_EQ(gorx::voronoi_weights_task(few, 2).get().warning,
              gorx::voronoi_weights(few, 1).warning);
    few[1].theta = std::nan("");
    EXPECT_THROW(gorx::voronoi_weights_task(few, 2), gorx::error);
    EXPECT_THROW(gorx::voronoi_weights_task(nodes, -1), gorx::error);
}
