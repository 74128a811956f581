// The Voronoi weights and the whole program on several threads.
#include "driver/program.hpp"
#include "reconstruction/layer_fixture.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/threads.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

using namespace gorx_test;

namespace {

struct program_run {
    int status = -1;
    std::vector<double> out; ///< the numbers written to standard output
};

/// The program in this process, on the script, with the arguments after its name.
program_run run(const std::string& script, std::vector<std::string> args) {
    args.insert(args.begin(), "gorx-reconstruct");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::stringbuf input(script);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    program_run r;
    r.status =
        gorx::driver::run_program(static_cast<int>(argv.size()), argv.data(), input, out, err);
    std::rewind(out);
    for (double v; std::fscanf(out, "%lf", &v) == 1;) r.out.push_back(v);
    std::fclose(out);
    std::fclose(err);
    return r;
}

} // namespace

TEST(WeightsThreads, SameWeightsForEveryCountAboveOne) {
    // With coincident nodes (the same point, and the same to rounding) far apart in the order.
    auto nodes = random_nodes(30000, 8);
    for (const int j : {100, 9000, 29999}) nodes[j] = nodes[5];
    nodes[20000] = {nodes[7].theta * (1 + 1e-15), nodes[7].phi};
    const gorx::weights_result one = gorx::voronoi_weights(nodes, 1);
    EXPECT_EQ(one.weights[100], one.weights[5]);
    EXPECT_NE(one.warning.find("coincide"), std::string::npos);
    double sum = 0.0;
    for (const double w : one.weights) sum += w;
    EXPECT_NEAR(sum, 4 * std::numbers::pi, 1e-10);
    // On several threads the regions are clipped one by one: the same weights for every count
    // above one, and those of one thread to rounding.
    const gorx::weights_result two = gorx::voronoi_weights(nodes, 2);
    EXPECT_EQ(two.warning, one.warning);
    for (std::size_t j = 0; j < nodes.size(); ++j)
        ASSERT_NEAR(two.weights[j], one.weights[j], 1e-9 * one.weights[j]) << j;
    EXPECT_EQ(two.weights[100], two.weights[5]);
    for (const int threads : {7, 0})
        EXPECT_EQ(gorx::voronoi_weights(nodes, threads).weights,
                  threads == 0 && gorx::hardware_threads() == 1 ? one.weights : two.weights)
            << threads;
    EXPECT_THROW(gorx::voronoi_weights(nodes, -1), gorx::error);
}

// A satellite track beside five nodes on several threads: the track's regions have corners at
// the poles, which the clipping does not certify, so the set is triangulated and the weights
// are those of one thread, bit for bit (and Voronoi areas, not a fallback).
TEST(WeightsThreads, TrackBesideFiveNodes) {
    std::vector<gorx::node> nodes;
    for (int j = 0; j < 30000; ++j)
        nodes.push_back({std::numbers::pi / 2, 2 * std::numbers::pi * (j + 0.5) / 30000 - 3.0});
    const auto off = random_nodes(7, 13); // the first two are the poles
    nodes.insert(nodes.end(), off.begin() + 2, off.end());
    const gorx::weights_result one = gorx::voronoi_weights(nodes, 1);
    EXPECT_EQ(one.warning.find("equal weights"), std::string::npos) << one.warning;
    for (const int threads : {2, 8}) {
        const gorx::weights_result several = gorx::voronoi_weights(nodes, threads);
        EXPECT_EQ(several.weights, one.weights) << threads;
        EXPECT_EQ(several.warning, one.warning) << threads;
    }
}

// The example of bandwidth 32 (a least-squares case with Voronoi weights): the magnitudes with
// --threads agree with those of one thread to rounding through the 29 steps.
TEST(ProgramThreads, ThreadsChangeTheOutputOnlyByRounding) {
    std::ifstream file(GORX_EXAMPLES_DIR "/fast_n32.txt");
    std::stringstream script;
    script << file.rdbuf();
    const program_run one = run(script.str(), {"--quiet"});
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(one.out.size(), 8u);
    for (const std::string threads : {"3", "0"}) {
        const program_run many = run(script.str(), {"--quiet", "--threads", threads});
        ASSERT_EQ(many.status, 0);
        ASSERT_EQ(many.out.size(), one.out.size());
        for (std::size_t i = 0; i < one.out.size(); ++i) // six printed digits
            EXPECT_NEAR(many.out[i], one.out[i], 1e-5 * std::abs(one.out[i])) << i;
    }
    for (const std::string bad : {"-1", "x", "", "4097"})
        EXPECT_EQ(run(script.str(), {"--threads", bad}).status, 2) << bad;
}
