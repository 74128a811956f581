// Accuracy of the fast forms on the spherical module's calls: one set per N with a transform
// per order m (first degree m, threshold 1000, flags 0x50), each called with last degree N.
// Error = max |fast - direct| / max |direct| for random inputs, per order; the worst order is
// printed. N = 1024 covers every 8th order and the worst ones measured over all orders.
#include "tests/fpt/fixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

using namespace fpt_test;

struct accuracy_case {
    int t;
    int stride;             // orders 0, stride, 2 stride, ... (and N)
    std::vector<int> extra; // further orders
    double bound;
};

// Worst over all orders (forward / transposed), measured over repeated runs; FFTW's timed choice
// of algorithms changes the rounding, which the cascade amplifies: the error comes from
// cancellation in ordinary blocks whose functions reach the threshold, of order eps * 1000 per
// level. The bounds are about three times the worst seen.
//   N = 16:   5.2e-14 / 2.7e-14                N = 64:   5.0e-12 / 1.8e-11
//   N = 256:  2.3e-11 / 2.8e-11 ... 1.1e-10    N = 1024: 6.9e-11 (m = 2) / 6.6e-11 (m = 85)
// (with the stabilised blocks evaluated forwards in the degree, N = 1024 gives 9.6e-12 (m = 85)
// / 2.3e-11 (m = 0); the smaller N are unchanged to three digits).
const accuracy_case cases[] = {
    {4, 1, {}, 2e-13},
    {6, 1, {}, 6e-11},
    {8, 1, {}, 3e-10},
    {10, 8, {2, 85}, 2e-10},
};

class SphericalOrders : public ::testing::TestWithParam<accuracy_case> {};

void PrintTo(const accuracy_case& c, std::ostream* os) {
    *os << "N = " << (1 << c.t);
}

TEST_P(SphericalOrders, FastAgreesWithDirect) {
    const accuracy_case& c = GetParam();
    const int N = 1 << c.t;
    std::vector<int> orders = c.extra;
    for (int m = 0; m <= N; m += c.stride) orders.push_back(m);
    orders.push_back(N);
    const legendre_set set(
        c.t, FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS, 1000.0, [](int m) { return m; }, orders);
    double worst_forward = 0.0, worst_transposed = 0.0;
    int m_forward = 0, m_transposed = 0;
    for (int m : orders) {
        const auto e = compare_fast_direct(set.get(), m, m, N, 0, 1000u * N + m);
        EXPECT_LE(e.forward, c.bound) << "m " << m;
        EXPECT_LE(e.transposed, c.bound) << "m " << m;
        if (e.forward > worst_forward) worst_forward = e.forward, m_forward = m;
        if (e.transposed > worst_transposed) worst_transposed = e.transposed, m_transposed = m;
    }
    std::printf("N = %4d: forward %.2e (m = %d), transposed %.2e (m = %d)\n", N, worst_forward,
                m_forward, worst_transposed, m_transposed);
}

std::string case_name(const ::testing::TestParamInfo<accuracy_case>& info) {
    std::string name = "N";
    name += std::to_string(1 << info.param.t);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Bandwidths, SphericalOrders, ::testing::ValuesIn(cases), case_name);

} // namespace
