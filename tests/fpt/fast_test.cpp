// The fast forms against the direct forms on the associated Legendre recurrences, over last
// degrees, orders and first degrees, set configurations and both call modes; the bilinear
// identity of each pair.
#include "tests/fpt/fixture.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace fpt_test;

constexpr double eps = 0x1p-52;

// Bounds on max |fast - direct| / max |direct|. With threshold 1000 the ordinary blocks keep
// functions of up to 1000 at the nodes whose products cancel to the O(1) result: the error is
// of order eps * threshold per level, measured at most 1.8e-10 (t = 8, every case below). With
// every block stabilised the polynomials stay O(1) and the error is the direct summations' own
// (both forms, up to 9e-13 against long double at low orders), measured at most 1.5e-12.
// Without the stability test the rows stay benign only up to N = 16: measured 3.7e-14.
struct configuration {
    const char* name;
    int t;
    std::uint32_t flags;
    double threshold;
    double bound;
};

void PrintTo(const configuration& c, std::ostream* os) {
    *os << c.name;
}

const configuration configurations[] = {
    {"spherical", 8, FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS, 1000.0, 5e-10},
    {"no_symmetry", 8, 0, 1000.0, 5e-10},
    {"all_stabilised", 8, FPT_SYMMETRIC_BLOCKS, 0.0, 4e-12},
    {"all_stabilised_no_symmetry", 8, 0, 0.0, 4e-12},
    {"skip_stability_test", 4, FPT_SYMMETRIC_BLOCKS | FPT_SKIP_STABILITY_TEST, 1000.0, 1e-13},
};

const int last_degrees[] = {2, 3, 4, 5, 7, 8, 9, 16, 31, 64, 255, 256};
const int orders[] = {0, 1, 2, 3, 5, 8, 13, 16, 31, 64, 100, 200, 255, 256};

// First degree of transform m: its order (as the spherical module uses it) or min(m, c).
struct first_degree_policy {
    const char* name;
    int cap; // < 0: k_start = m
    int operator()(int m) const { return cap < 0 ? m : std::min(m, cap); }
};
const first_degree_policy policies[] = {{"order", -1}, {"0", 0}, {"1", 1},
                                        {"2", 2},      {"3", 3}, {"8", 8}};

// <y, F x> - <F^T y, x> (no conjugation), relative to the sizes of both products.
double bilinear_defect(fpt_transform_set* set, int m, int k_start, int k_end, std::uint32_t flags,
                       bool fast, unsigned seed) {
    const auto x = random_vector(k_end - k_start + 1, seed);
    auto y = random_vector(k_end + 1, seed + 7);
    std::vector<gorx_complex> fx(k_end + 1), fty(x.size());
    (fast ? fpt_trafo : fpt_trafo_direct)(set, m, x.data(), fx.data(), k_end, flags);
    auto yc = y;
    if (fast)
        fpt_transposed(set, m, fty.data(), yc.data(), k_end, flags);
    else
        fpt_transposed_direct(set, m, fty.data(), yc.data(), k_end, flags);
    gorx_complex lhs{}, rhs{};
    double y1 = 0.0, x1 = 0.0;
    for (int j = 0; j <= k_end; ++j) lhs += y[j] * fx[j], y1 += std::abs(y[j]);
    for (std::size_t k = 0; k < x.size(); ++k) rhs += fty[k] * x[k], x1 += std::abs(x[k]);
    return std::abs(lhs - rhs) / (max_abs(fx) * y1 + max_abs(fty) * x1);
}

class FastAgainstDirect : public ::testing::TestWithParam<configuration> {};

TEST_P(FastAgainstDirect, EveryDegreeOrderFirstDegreeAndMode) {
    const configuration& c = GetParam();
    const int N = 1 << c.t;
    std::vector<int> used;
    for (int m : orders)
        if (m <= N) used.push_back(m);
    for (const first_degree_policy& policy : policies) {
        const legendre_set set(c.t, c.flags, c.threshold, policy, used);
        for (int k_end : last_degrees) {
            if (k_end > N) continue;
            for (int m : used) {
                const int k_start = policy(m);
                if (m > k_end) continue;
                for (const std::uint32_t mode : {0u, FPT_NODE_VALUES}) {
                    SCOPED_TRACE(std::string("first degree ") + policy.name + ", k_end " +
                                 std::to_string(k_end) + ", m " + std::to_string(m) +
                                 (mode ? ", node values" : ", coefficients"));
                    const unsigned seed = 1000u * k_end + m;
                    const auto e = compare_fast_direct(set.get(), m, k_start, k_end, mode, seed);
                    EXPECT_LE(e.forward, c.bound);
                    EXPECT_LE(e.transposed, c.bound);
                    if (k_end <= 3) { // handed to the direct forms as they are
                        EXPECT_EQ(e.forward, 0.0);
                        EXPECT_EQ(e.transposed, 0.0);
                    }
                    EXPECT_LE(bilinear_defect(set.get(), m, k_start, k_end, mode, true, seed),
                              c.bound);
                    // The direct pair is exact up to its summations' rounding (below 3e-13).
                    EXPECT_LE(bilinear_defect(set.get(), m, k_start, k_end, mode, false, seed),
                              4096 * eps);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, FastAgainstDirect, ::testing::ValuesIn(configurations),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
