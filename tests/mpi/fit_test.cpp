// The distributed fit and weights against the one-process ones of the same samples, their
// determinism, and errors raised on every rank.
#include "mpi/collectives.hpp"

#include <gorx/mpi.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace {

using gorx::mpi::detail::gather_all;
using gorx::mpi::detail::layout;

// The same M random nodes and a real band-limited field's samples on every rank.
struct problem {
    // Index j links a node to its sample; share_of cuts both arrays at the same places to keep
    // this.
    std::vector<gorx::node> nodes;
    std::vector<double> values;
};

// Every rank calls this with the same seed and builds the same problem, so nothing has to be sent.
// The order of the random draws therefore matters; the braced initialisers fix it, as their
// elements are evaluated from left to right.
problem make_problem(std::size_t M, int N, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    problem p;
    p.nodes.resize(M);
    // The arc cosine of a uniform z spreads the nodes evenly over the sphere's area; a uniform
    // angle would crowd them at the poles.
    for (auto& x : p.nodes)
        x = {std::acos(1.0 - 2.0 * uniform(random)), 2.0 * std::numbers::pi * uniform(random)};
    gorx::coefficients a(N);
    std::normal_distribution<double> normal;
    for (int k = 0; k <= N; ++k) {
        a(k, 0) = normal(random) / (k + 1.0);
        for (int n = 1; n <= k; ++n) {
            a(k, n) = {normal(random) / (k + 1.0), normal(random) / (k + 1.0)};
            // The field is real only if the coefficient of -n is the conjugate of that of n and
            // the one of n = 0 is real, and evaluate_real is called on that basis.
            a(k, -n) = std::conj(a(k, n));
        }
    }
    gorx::transform_options direct;
    direct.threads = 1;
    p.values = gorx::evaluate_real(a, p.nodes, direct);
    // Noise keeps the samples from matching a band-limited field exactly, so the fit is left with
    // a residual.
    std::normal_distribution<double> noise(0.0, 1e-3);
    for (auto& v : p.values) v += noise(random);
    return p;
}

// This rank's share: unequal contiguous blocks (rank r has about (r + 1) parts), the last rank
// possibly empty when there are many ranks.
problem share_of(const problem& all, int rank, int size) {
    // Rank r gets (r + 1) / parts of the nodes. For 12000 nodes on 3 ranks parts is 6 and the
    // shares are 2000, 4000 and 6000.
    const std::size_t M = all.nodes.size();
    const std::size_t parts = static_cast<std::size_t>(size) * (size + 1) / 2;
    std::size_t first = 0;
    // Adds up the truncated sizes of the lower ranks, with the same formula as the end below, so
    // that neighbouring blocks meet without gap or overlap. The last rank runs to M and takes what
    // the truncation left over.
    for (int r = 0; r < rank; ++r) first += M * (r + 1) / parts;
    const std::size_t end = rank == size - 1 ? M : first + M * (rank + 1) / parts;
    problem p;
    p.nodes.assign(all.nodes.begin() + first, all.nodes.begin() + end);
    p.values.assign(all.values.begin() + first, all.values.begin() + end);
    return p;
}

// Euclidean norm of the difference divided by that of b, the reference. Both sets need the same
// bandwidth, and b must not be all zero.
double relative_difference(const gorx::coefficients& a, const gorx::coefficients& b) {
    double d = 0.0, n = 0.0;
    for (std::size_t i = 0; i < a.data().size(); ++i) {
        d += std::norm(a.data()[i] - b.data()[i]);
        n += std::norm(b.data()[i]);
    }
    return std::sqrt(d / n);
}

// Stricter than ==: zeros of opposite sign differ here. The sizes are compared first, so memcmp
// does not read past the shorter array.
bool same_bits(const gorx::coefficients& a, const gorx::coefficients& b) {
    return a.data().size() == b.data().size() &&
           std::memcmp(a.data().data(), b.data().data(), a.data().size_bytes()) == 0;
}

// Two standards apply: against the one-process fit, whose sums are formed differently, only
// closeness is asked; a second distributed run and the copies on the other ranks must match bit
// for bit.
TEST(DistributedFit, EqualsTheOneProcessFitAndRepeatsBitForBit) {
    const layout l(MPI_COMM_WORLD);
    const int N = 16;
    const problem all = make_problem(12000, N, 5);
    const problem mine = share_of(all, l.rank, l.size);
    struct row {
        const char* name;
        gorx::regularization rule;
        double lambda;
    };
    for (const row& r : {row{"least squares", gorx::regularization::none, 0.0},
                         row{"fixed lambda", gorx::regularization::fixed, 1e-4}}) {
        gorx::fit_options options;
        options.bandwidth = N;
        options.transform.threads = 1;
        options.regularization = r.rule;
        options.lambda = r.lambda;
        const gorx::fit_result one = gorx::fit(all.nodes, all.values, options);
        const gorx::fit_result parts =
            gorx::mpi::fit(MPI_COMM_WORLD, mine.nodes, mine.values, options);
        EXPECT_EQ(parts.stop, gorx::stop_reason::converged) << r.name;
        EXPECT_LT(relative_difference(parts.coefficients, one.coefficients), 1e-10) << r.name;
        // Coefficients are common to all ranks, but the weights belong to this rank's own nodes.
        EXPECT_EQ(parts.weights.size(), mine.nodes.size());
        const gorx::fit_result again =
            gorx::mpi::fit(MPI_COMM_WORLD, mine.nodes, mine.values, options);
        EXPECT_TRUE(same_bits(again.coefficients, parts.coefficients)) << r.name;
        EXPECT_EQ(again.residuals, parts.residuals) << r.name;
        // Every rank holds the same coefficients.
        std::vector<double> flat(2 * parts.coefficients.data().size());
        // A complex number is laid out as its real and imaginary part, so the coefficients can be
        // gathered as twice as many doubles.
        std::memcpy(flat.data(), parts.coefficients.data().data(), flat.size() * sizeof(double));
        const std::vector<double> every = gather_all(MPI_COMM_WORLD, flat);
        for (int s = 1; s < l.size; ++s)
            ASSERT_EQ(0, std::memcmp(every.data() + s * flat.size(), every.data(),
                                     flat.size() * sizeof(double)));
    }
}

// A dense cap and a sparse rest: the sparse regions reach beyond the first halo, which then
// widens.
problem cap_and_rest() {
    problem p = make_problem(12000, 4, 13);
    std::mt19937_64 random(14);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (std::size_t j = 0; j < p.nodes.size(); ++j) {
        // The cap z >= 0.5 is a quarter of the sphere and gets 11400 nodes, the other three
        // quarters get 600. Per unit of area the cap is thus 57 times denser.
        const double z = j < 11400 ? 0.5 + 0.5 * uniform(random) : -1.0 + 1.5 * uniform(random);
        // Only the angle moves; the samples still belong to the old nodes, which does no harm to
        // weights, as they depend on the nodes alone.
        p.nodes[j].theta = std::acos(z);
    }
    return p;
}

TEST(DistributedWeights, EqualTheOneProcessWeights) {
    const layout l(MPI_COMM_WORLD);
    // Several threads clip every region, on one process as in parts (the same bits); one
    // thread triangulates, the whole set on one process and band plus halo on each rank (the
    // same areas to rounding).
    struct row {
        int threads;
        double tolerance;
    };
    for (const row& r : {row{2, 1e-14}, row{1, 1e-11}})
        for (const problem& all : {make_problem(12000, 4, 9), cap_and_rest()}) {
            const problem mine = share_of(all, l.rank, l.size);
            const gorx::weights_result one = gorx::voronoi_weights(all.nodes, r.threads);
            const gorx::weights_result parts =
                gorx::mpi::voronoi_weights(MPI_COMM_WORLD, mine.nodes, r.threads);
            ASSERT_EQ(parts.weights.size(), mine.nodes.size());
            EXPECT_EQ(parts.warning, one.warning);
            std::size_t first = 0;
            // Finds where this rank's share starts in the full set by looking up its first node.
            // This needs a share that is not empty and nodes that do not repeat.
            while (first < all.nodes.size() &&
                   (all.nodes[first].theta != mine.nodes.front().theta ||
                    all.nodes[first].phi != mine.nodes.front().phi))
                ++first;
            double sum = 0.0;
            for (std::size_t j = 0; j < mine.nodes.size(); ++j) {
                EXPECT_NEAR(parts.weights[j], one.weights[first + j],
                            r.tolerance * one.weights[first + j])
                    << r.threads << " threads";
                sum += parts.weights[j];
            }
            // The regions tile the unit sphere, so the weights of all ranks add up to its area, 4
            // pi. The sum is collective and has to be reached by every rank.
            EXPECT_NEAR(gorx::mpi::detail::ordered_sum(MPI_COMM_WORLD, sum), 4.0 * std::numbers::pi,
                        1e-11);
        }
}

TEST(DistributedFit, BadInputOnOneRankRaisesTheSameErrorOnEveryRank) {
    const layout l(MPI_COMM_WORLD);
    const problem all = make_problem(600, 4, 11);
    problem mine = share_of(all, l.rank, l.size);
    const int bad = std::min(2, l.size - 1);
    gorx::fit_options options;
    options.bandwidth = 4;
    options.transform.threads = 1;
    struct row {
        const char* name;
        void (*spoil)(problem&);
    };
    // Each row spoils the last entry of one rank's share: a NaN sample, a polar angle of 4.0,
    // beyond pi, or one sample fewer than nodes.
    for (const row& r : {row{"nan sample", [](problem& p) { p.values.back() = std::nan(""); }},
                         row{"node outside", [](problem& p) { p.nodes.back().theta = 4.0; }},
                         row{"size", [](problem& p) { p.values.pop_back(); }}}) {
        // A fresh copy for each row, so that one row's defect does not carry over to the next.
        problem spoilt = mine;
        if (l.rank == bad) r.spoil(spoilt);
        std::string message;
        try {
            gorx::mpi::fit(MPI_COMM_WORLD, spoilt.nodes, spoilt.values, options);
        } catch (const gorx::error& e) {
            message = e.what();
        }
        // Holds on the ranks with good input too: they must raise the error instead of waiting for
        // the bad one.
        EXPECT_FALSE(message.empty()) << r.name;
        // The messages are compared across ranks by their lengths, which fit the gathering of
        // doubles.
        std::vector<double> length{static_cast<double>(message.size())};
        const std::vector<double> lengths = gather_all(MPI_COMM_WORLD, length);
        for (double n : lengths) EXPECT_EQ(n, length[0]) << r.name << ": " << message;
    }
}

} // namespace
