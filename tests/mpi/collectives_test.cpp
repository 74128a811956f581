// Sums over ranks in a fixed order, collective errors and the bands of the partition.
#include "mpi/bands.hpp"
#include "mpi/collectives.hpp"

#include <gorx/reconstruction.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

namespace {

using namespace gorx::mpi::detail;

// Sums are compared with == rather than a tolerance, since the fixed order of additions is the
// property under test.
TEST(OrderedSum, SumsInRankOrderTheSameBitsOnEveryRank) {
    const layout l(MPI_COMM_WORLD);
    // Values whose sum depends on the order of the additions; lengths below, at and above the
    // rank count (blocks of zero and of several elements).
    for (const std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{1001}}) {
        std::vector<double> v(n);
        // Odd ranks hold values 2^40 times larger and ranks 1, 4, 7, ... are negative. Element 0
        // is 1/3, -2^40/3, 1/3, 2^40/3 on ranks 0 to 3: adding from the left rounds the small
        // terms to the spacing of the large ones, while cancelling the large ones first would keep
        // them.
        for (std::size_t i = 0; i < n; ++i)
            v[i] = std::ldexp(1.0 + 0.1 * static_cast<double>(i), 40 * (l.rank % 2)) *
                   (l.rank % 3 == 1 ? -1.0 : 1.0) / 3.0;
        // ordered_sum overwrites its argument, so the inputs are saved for the reference sum.
        const std::vector<double> mine = v;
        ordered_sum(MPI_COMM_WORLD, v);
        const std::vector<double> all = gather_all(MPI_COMM_WORLD, mine);
        for (std::size_t i = 0; i < n; ++i) {
            // The gathered array holds the ranks' vectors one after another, element i of rank s
            // at s n + i. The reference starts with rank 0 and adds the others in turn.
            double expected = all[i];
            for (int s = 1; s < l.size; ++s) expected += all[static_cast<std::size_t>(s) * n + i];
            EXPECT_EQ(v[i], expected) << "element " << i;
        }
        // Every rank holds the same bits.
        const std::vector<double> results = gather_all(MPI_COMM_WORLD, v);
        for (int s = 1; s < l.size; ++s)
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(results[static_cast<std::size_t>(s) * n + i], results[i]);
    }
    EXPECT_EQ(ordered_sum(MPI_COMM_WORLD, 1.0), static_cast<double>(l.size));
}

TEST(Collectively, ARankThatThrowsMakesEveryRankThrowTheSameError) {
    const layout l(MPI_COMM_WORLD);
    // Rank 2 where there is one, otherwise the last: a single process throws itself, and then the
    // message has no rank prefix.
    const int bad = std::min(2, l.size - 1);
    std::string message;
    // On a rank where nothing is thrown the message stays empty and the comparison below fails, so
    // the error has to reach the ranks whose own work succeeded.
    try {
        collectively(MPI_COMM_WORLD, [&] {
            if (l.rank == bad) throw gorx::error("gorx::fit: value 7 is not finite");
        });
    } catch (const gorx::error& e) {
        message = e.what();
    }
    const std::string expected =
        l.size > 1 ? "rank " + std::to_string(bad) + ": gorx::fit: value 7 is not finite"
                   : "gorx::fit: value 7 is not finite";
    EXPECT_EQ(message, expected);
    // A failure must not leave the communicator out of step: the next call, with no error, has to
    // pass on every rank.
    EXPECT_NO_THROW(collectively(MPI_COMM_WORLD, [] {}));
}

TEST(Bands, EveryNodeReachesOneBandAndComesBack) {
    const layout l(MPI_COMM_WORLD);
    // A seed per rank gives each rank different nodes.
    std::mt19937_64 random(17 + static_cast<unsigned>(l.rank));
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // Unequal shares, one rank with none.
    const std::size_t n = l.rank == 1 ? 0 : 500 + 300 * static_cast<std::size_t>(l.rank);
    std::vector<gorx::vec3> local(n);
    for (auto& u : local) {
        const double z = uniform(random), phi = 3.14159 * uniform(random);
        const double s = std::sqrt(1.0 - z * z);
        u = {s * std::cos(phi), s * std::sin(phi), z};
    }
    band_share share = partition_into_bands(MPI_COMM_WORLD, local);
    for (const auto& u : share.own) {
        // Bands are half open, lower bound included, so a node lying on a bound belongs to one
        // band only.
        EXPECT_GE(u.z, share.z_bounds[l.rank]);
        EXPECT_LT(u.z, share.z_bounds[l.rank + 1]);
    }
    const std::int64_t total = ordered_sum(MPI_COMM_WORLD, static_cast<double>(n));
    const double own = static_cast<double>(share.own.size());
    // About equal counts (the bounds come from a sample).
    EXPECT_NEAR(own, static_cast<double>(total) / l.size,
                0.05 * static_cast<double>(total) / l.size + 5);
    // The halo holds exactly the other bands' nodes within the angle, and the values return.
    const double angle = 0.1;
    gather_halo(MPI_COMM_WORLD, share, angle);
    for (const auto& u : share.halo) {
        const bool outside = u.z < share.z_bounds[l.rank] || u.z >= share.z_bounds[l.rank + 1];
        EXPECT_TRUE(outside);
    }
    std::vector<double> mine;
    for (const auto& u : local) mine.insert(mine.end(), {u.x, u.y, u.z});
    const std::vector<double> all = gather_all(MPI_COMM_WORLD, mine);
    // The polar angle falls as z grows, so the upper z bound gives the smaller angle. A band 0 <=
    // z < 0.5 covers 1.047 to 1.571 and its halo reaches from 0.947 to 1.671. The clamps keep acos
    // within its domain when an outer bound lies beyond 1 or -1.
    const double top = std::acos(std::min(share.z_bounds[l.rank + 1], 1.0)) - angle;
    const double bottom = std::acos(std::max(share.z_bounds[l.rank], -1.0)) + angle;
    std::size_t expected = 0;
    for (std::size_t r = 0; r < all.size(); r += 3) {
        const double z = all[r + 2], theta = std::acos(z);
        const bool in_band = z >= share.z_bounds[l.rank] && z < share.z_bounds[l.rank + 1];
        expected += !in_band && theta >= top && theta <= bottom;
    }
    EXPECT_GE(share.halo.size(), expected);
    EXPECT_LE(share.halo.size(), expected + 2); // the rounding margin of the z-range
    // The band computes a number from each node and the owner computes the same one from its own
    // copy. Exact equality in the loop below shows that values return to the right rank and in the
    // original order of its nodes.
    std::vector<double> id(share.own.size());
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = share.own[i].x + 2 * share.own[i].y;
    const std::vector<double> back =
        return_to_owners(MPI_COMM_WORLD, share, id, static_cast<std::int64_t>(n));
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(back[j], local[j].x + 2 * local[j].y);
}

} // namespace
