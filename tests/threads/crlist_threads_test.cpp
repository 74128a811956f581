// crlist_ with its triangle loop on several threads: the records of crlist_, bit for bit.
#include "triangulation/mesh_fixture.hpp"

#include <gorx/triangulation.hpp>

#include <gtest/gtest.h>

namespace {

struct records {
    std::vector<int> links, pseudo, tri;
    std::vector<double> cx, cy, cz, radius;
    int free = 0, boundary = -1, status = 99;

    bool operator==(const records&) const = default;
};

// packed: the centres into one array, x, y, z side by side, without the radii (which stay 0).
records regions(gorx::test::Mesh m, int threads, bool packed = false) {
    records r;
    int capacity = m.n;
    const int triangles = 2 * m.n - 3;
    r.pseudo.assign(6 * capacity + 1, -7);
    r.tri.assign(6 * m.n - 11, 0);
    for (auto* c : {&r.cx, &r.cy, &r.cz, &r.radius}) c->assign(triangles, 0.0);
    std::vector<double> centres(3 * triangles, 0.0);
    double* x = packed ? centres.data() : r.cx.data();
    gorx::crlist_threaded(threads, &m.n, &capacity, m.x.data(), m.y.data(), m.z.data(),
                          m.nodes.data(), m.last.data(), m.links.data(), &m.free, r.pseudo.data(),
                          r.tri.data(), &r.boundary, x, packed ? x + 1 : r.cy.data(),
                          packed ? x + 2 : r.cz.data(), packed ? nullptr : r.radius.data(),
                          &r.status, packed ? 3 : 1);
    for (int t = 0; packed && t < triangles; ++t)
        r.cx[t] = centres[3 * t], r.cy[t] = centres[3 * t + 1], r.cz[t] = centres[3 * t + 2];
    r.links = m.links;
    r.free = m.free;
    return r;
}

} // namespace

TEST(CrlistThreads, TheRecordsOfOneThread) {
    // The whole sphere, and a cap whose regions are closed by pseudo-triangles.
    for (const double z_min : {-1.0, 0.3}) {
        gorx::test::Mesh m(gorx::test::random_points(40000, 5, z_min));
        ASSERT_EQ(m.build(), 0);
        const records one = regions(m, 1);
        ASSERT_EQ(one.status, 0);
        EXPECT_EQ(one.boundary > 0, z_min > -1.0);
        for (const int threads : {2, 5}) EXPECT_TRUE(regions(m, threads) == one) << z_min;
        // The packed centres without radii, as the weight block takes them.
        records centres_only = one;
        centres_only.radius.assign(one.radius.size(), 0.0);
        for (const int threads : {1, 5})
            EXPECT_TRUE(regions(m, threads, true) == centres_only) << z_min;
    }
}
