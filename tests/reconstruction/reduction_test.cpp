// The fit's iterations reach the samples only through the operator and its reduction: samples
// split over two parts, each iterated on its own thread with a reduction that adds the parts'
// partial sums (as an all-reduce across processes would), give the fit of all samples at once.
#include "layer_fixture.hpp"
#include "reconstruction/conjugate_gradients.hpp"
#include "reconstruction/lambda_search.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace {

using namespace gorx_test;
using gorx::reconstruction::complex;

// Two parts meet at a barrier: each deposits its partial sums, both read the total.
class two_part_sum {
  public:
    class part : public gorx::reconstruction::sample_reduction {
      public:
        part(two_part_sum& s, int i) : shared_(s), index_(i) {}
        void sum(std::span<complex> vector, std::span<double> scalars) const override {
            shared_.add(index_, vector, scalars);
        }

      private:
        two_part_sum& shared_;
        int index_;
    };

    void add(int index, std::span<complex> vector, std::span<double> scalars) {
        vectors_[index].assign(vector.begin(), vector.end());
        scalars_[index].assign(scalars.begin(), scalars.end());
        meet_.arrive_and_wait();
        for (std::size_t i = 0; i < vector.size(); ++i) vector[i] = vectors_[0][i] + vectors_[1][i];
        for (std::size_t i = 0; i < scalars.size(); ++i)
            scalars[i] = scalars_[0][i] + scalars_[1][i];
        meet_.arrive_and_wait(); // both have read before either writes again
    }

  private:
    std::vector<complex> vectors_[2];
    std::vector<double> scalars_[2];
    std::barrier<> meet_{2};
};

TEST(Reduction, SplitSamplesGiveTheFitOfAllSamples) {
    const int N = 6;
    const auto nodes = random_nodes(300, 121);
    std::mt19937 rng(122);
    std::normal_distribution<double> noise(0.0, 0.05);
    auto y = direct_sum(random_coefficients(N, 123), nodes);
    for (auto& v : y) v += complex(noise(rng), noise(rng));
    std::vector<double> w(nodes.size());
    for (std::size_t j = 0; j < w.size(); ++j) w[j] = 0.5 + (j % 7) / 7.0;

    gorx::transform_options direct;
    direct.method = gorx::transform_method::direct;
    gorx::reconstruction::cg_settings s;
    s.lambda = 1e-3;
    s.penalty2 = gorx::sobolev_penalty(N, 1.0);
    for (auto& d : s.penalty2) d *= d;
    s.tolerance = 1e-12;
    s.max_steps = 200;
    s.patience = 200;

    gorx::sphere_transform whole(N, nodes, direct);
    const gorx::reconstruction::sample_reduction one_process;
    gorx::reconstruction::normal_operator all(whole, w, one_process);
    const auto reference = gorx::reconstruction::cgls(all, y, s);
    ASSERT_EQ(reference.stop, gorx::stop_reason::converged);

    // Parts of unequal size, the transforms made before the threads start.
    const std::size_t cut = 110;
    const std::vector<gorx::node> nodes_a(nodes.begin(), nodes.begin() + cut),
        nodes_b(nodes.begin() + cut, nodes.end());
    gorx::sphere_transform ta(N, nodes_a, direct), tb(N, nodes_b, direct);
    two_part_sum shared;
    const two_part_sum::part ra(shared, 0), rb(shared, 1);
    gorx::reconstruction::normal_operator oa(ta, std::span(w).first(cut), ra);
    gorx::reconstruction::normal_operator ob(tb, std::span(w).subspan(cut), rb);
    gorx::reconstruction::cg_outcome a, b;
    std::thread second([&] { b = gorx::reconstruction::cgls(ob, std::span(y).subspan(cut), s); });
    a = gorx::reconstruction::cgls(oa, std::span(y).first(cut), s);
    second.join();
    EXPECT_EQ(a.steps, reference.steps);
    EXPECT_EQ(a.estimate, b.estimate); // every part holds the same coefficients
    EXPECT_LT(relative_error(a.estimate.data(), reference.estimate.data()), 1e-12);
    // The residual norms are the whole set's (summed over the parts).
    EXPECT_NEAR(a.residuals.back(), reference.residuals.back(), 1e-12 * reference.residuals[0]);
}

} // namespace
