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

records regions(gorx::test::Mesh m, int threads) {
    records r;
    int capacity = m.n;
    r.pseudo.assign(6 * capacity + 1, -7);
    r.tri.assign(6 * m.n - 11, 0);
    for (auto* c : {&r.cx, &r.cy, &r.cz, &r.radius}) c->assign(2 * m.n - 3, 0.0);
    gorx::crlist_threaded(threads, &m.n, &capacity, m.x.data(), m.y.data(), m.z.data(),
                          m.nodes.data(), m.last.data(), m.links.data(), &m.free, r.pseudo.data(),
                          r.tri.data(), &r.boundary, r.cx.data(), r.cy.data(), r.cz.data(),
                          r.radius.data(), &r.status);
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
    }
}
