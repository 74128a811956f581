// The public weights of the layer: Voronoi areas from nodes in radians, with the program's rules
// for coincident nodes and degenerate sets.
#include "reconstruction/layer_fixture.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace gorx_test;
constexpr double four_pi = 4 * std::numbers::pi;

TEST(VoronoiWeightsOfNodes, AreasTileTheSphereAndRulesAreNamed) {
    struct row {
        const char* what;
        std::vector<gorx::node> nodes;
        const char* warning_start; // "" for plain Voronoi areas
    };
    // random_nodes puts nodes 1 and 2 on the poles, a great circle with any third node.
    const auto off_poles = [](std::vector<gorx::node> nodes) {
        nodes.erase(nodes.begin(), nodes.begin() + 2);
        return nodes;
    };
    std::vector<gorx::node> twice = off_poles(random_nodes(50, 81));
    twice.push_back(twice[7]);
    const row rows[] = {
        {"random nodes", off_poles(random_nodes(500, 82)), ""},
        {"poles first", random_nodes(500, 82), "nodes 1, 2, 3 lie on one great circle"},
        {"a coincident pair", twice, "1 node coincides with earlier ones"},
        {"two nodes", random_nodes(2, 83), "equal weights 4*pi/M are used"},
        {"the equator",
         {{1.5707963267948966, 0},
          {1.5707963267948966, 2},
          {1.5707963267948966, 4},
          {1.5707963267948966, -1}},
         "equal weights 4*pi/M are used"},
    };
    for (const row& r : rows) {
        const gorx::weights_result w = gorx::voronoi_weights(r.nodes);
        ASSERT_EQ(w.weights.size(), r.nodes.size()) << r.what;
        const double sum = std::accumulate(w.weights.begin(), w.weights.end(), 0.0);
        EXPECT_NEAR(sum, four_pi, 1e-12) << r.what;
        EXPECT_EQ(w.warning.rfind(r.warning_start, 0), 0u) << r.what << ": " << w.warning;
        if (*r.warning_start == '\0') {
            EXPECT_EQ(w.warning, "") << r.what;
        }
    }
    EXPECT_TRUE(gorx::voronoi_weights({}).weights.empty());
}

TEST(VoronoiWeightsOfNodes, AgreeWithTheProgramsLayoutOfTheNodes) {
    // phi and phi + 2 pi, theta at the poles with any phi: the same points, the same weights.
    auto nodes = random_nodes(200, 84);
    auto shifted = nodes;
    for (auto& p : shifted) p.phi += 2 * std::numbers::pi;
    const auto a = gorx::voronoi_weights(nodes).weights, b = gorx::voronoi_weights(shifted).weights;
    for (std::size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], b[j], 1e-12) << j;
}

} // namespace
