// The fused step of the iterations, r -= alpha q followed by the weighted adjoint and the norm
// of the new residual, gives bit for bit what the separate update, adjoint and norm give: the
// iterations' histories do not change with the fusion, weighted or not, for any sample count
// (the four partial sums of every norm see each sample in the same slot). The passes over the
// samples, in blocks on the operator's threads, give the same bits on every thread count.
#include "layer_fixture.hpp"
#include "reconstruction/normal_operator.hpp"

#include <gtest/gtest.h>

namespace {

using namespace gorx_test;
using gorx::reconstruction::complex;

TEST(NormalOperator, FusedUpdateEqualsSeparateCalls) {
    const int N = 5;
    // 40000 samples: three blocks of the threaded passes.
    for (const std::size_t M :
         {std::size_t{1}, std::size_t{7}, std::size_t{203}, std::size_t{40000}}) {
        for (const bool weighted : {false, true}) {
            SCOPED_TRACE("M = " + std::to_string(M) + (weighted ? ", weighted" : ""));
            const auto nodes = random_nodes(M, 301);
            std::vector<double> w;
            if (weighted)
                for (std::size_t j = 0; j < M; ++j) w.push_back(0.25 + (j % 5) / 4.0);
            gorx::transform_options direct;
            direct.method = gorx::transform_method::direct;
            gorx::sphere_transform transform(N, nodes, direct);
            const gorx::reconstruction::sample_reduction one;
            gorx::reconstruction::normal_operator op(transform, w, one);

            const auto r0 = direct_sum(random_coefficients(N, 302), nodes);
            const auto q = direct_sum(random_coefficients(N, 303), nodes);
            const double alpha = 0.37;

            std::vector<complex> separate = r0;
            for (std::size_t j = 0; j < M; ++j) separate[j] -= alpha * q[j];
            gorx::coefficients g_separate(N);
            double rr_separate = 0.0;
            op.adjoint(separate, g_separate, &rr_separate);

            std::vector<complex> fused = r0;
            gorx::coefficients g_fused(N);
            double rr_fused = 0.0;
            op.update_adjoint(fused, alpha, q, g_fused, rr_fused);

            EXPECT_EQ(fused, separate);
            EXPECT_EQ(rr_fused, rr_separate);
            EXPECT_EQ(rr_fused, op.norm2(fused));
            long double exact = 0.0L;
            for (std::size_t j = 0; j < M; ++j)
                exact += (weighted ? w[j] : 1.0L) * std::norm(std::complex<long double>(fused[j]));
            EXPECT_NEAR(rr_fused, static_cast<double>(exact), 1e-14 * rr_fused);

            // On three threads: the same bits.
            gorx::reconstruction::normal_operator threaded(transform, w, one, 3);
            std::vector<complex> fused3 = r0;
            gorx::coefficients g3(N);
            double rr3 = 0.0, rr_adjoint3 = 0.0;
            threaded.update_adjoint(fused3, alpha, q, g3, rr3);
            EXPECT_EQ(fused3, fused);
            EXPECT_EQ(rr3, rr_fused);
            EXPECT_EQ(g3, g_fused);
            threaded.adjoint(fused3, g3, &rr_adjoint3);
            EXPECT_EQ(rr_adjoint3, rr_fused);
            EXPECT_EQ(g3, g_fused);
            const auto a = g_fused.data();
            const auto b = g_separate.data();
            for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "coefficient " << i;
        }
    }
}

} // namespace
