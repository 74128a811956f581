// Voronoi weights of nodes spread over the ranks. The nodes go into colatitude bands of equal
// count, one per rank; each rank finds the regions of its band's nodes from the band and a halo
// of the other bands' nodes, the way gorx::voronoi_weights finds them for the same thread count:
// on one thread from the triangulation of band and halo together, on more by clipping each
// region on its own (which the threads share; the triangulation runs on one). A region so found
// is that of the whole set when the halo holds every node within its reach; the halo starts a
// few mean spacings wide and widens until it covers every reach. The areas then go back to the
// ranks that passed the nodes.
//
// What neither way can take goes to rank 0, which weights the whole set as
// gorx::voronoi_weights does, with its warnings: coincident nodes, regions that cannot be
// certified (huge regions of sparse or one-sided sets, nodes on one great circle, a band the
// halo does not surround), halos that would reach beyond a third of the sphere, and sets too
// small to be worth the partition.
#include "mpi/bands.hpp"
#include "mpi/collectives.hpp"

#include <gorx/fit_parts.hpp>
#include <gorx/mpi.hpp>
#include <gorx/threads.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace gorx::mpi {
namespace {

using namespace detail;

constexpr const char* where = "gorx::mpi::voronoi_weights";
// Sets of fewer nodes per rank are weighted on rank 0 in one piece.
constexpr double least_per_rank = 2000.0;
// The first halo: this many mean node spacings sqrt(4 pi / M).
constexpr double first_halo_spacings = 12.0;
// Halos wider than this (radians) are not worth it: such sets go to rank 0.
constexpr double widest_halo = 1.0;

void check(int code) {
    if (code != MPI_SUCCESS) throw error(std::string(where) + ": an MPI call failed");
}

// The whole set on rank 0: every rank's nodes gathered there, weighted as one set, and the
// weights sent back, the warning to every rank.
weights_result on_rank_zero(MPI_Comm comm, std::span<const node> local, int threads) {
    const layout l(comm);
    const std::vector<std::int64_t> n = counts(comm, static_cast<std::int64_t>(local.size()));
    std::vector<int> count(l.size), start(l.size);
    std::int64_t total = 0;
    for (int s = 0; s < l.size; ++s) {
        if (2 * n[s] > INT_MAX || 2 * total > INT_MAX)
            throw error(std::string(where) + ": too many nodes to weight on one rank");
        count[s] = static_cast<int>(2 * n[s]);
        start[s] = static_cast<int>(2 * total);
        total += n[s];
    }
    std::vector<double> angles(2 * local.size());
    for (std::size_t j = 0; j < local.size(); ++j)
        angles[2 * j] = local[j].theta, angles[2 * j + 1] = local[j].phi;
    std::vector<double> all(l.rank == 0 ? static_cast<std::size_t>(2 * total) : 0);
    check(MPI_Gatherv(angles.data(), count[l.rank], MPI_DOUBLE, all.data(), count.data(),
                      start.data(), MPI_DOUBLE, 0, comm));
    weights_result whole;
    collectively(comm, [&] {
        if (l.rank != 0) return;
        std::vector<node> nodes(static_cast<std::size_t>(total));
        for (std::size_t j = 0; j < nodes.size(); ++j) nodes[j] = {all[2 * j], all[2 * j + 1]};
        whole = gorx::voronoi_weights(nodes, threads);
    });
    for (int s = 0; s < l.size; ++s) {
        count[s] /= 2;
        start[s] /= 2;
    }
    weights_result r;
    r.weights.resize(local.size());
    check(MPI_Scatterv(whole.weights.data(), count.data(), start.data(), MPI_DOUBLE,
                       r.weights.data(), count[l.rank], MPI_DOUBLE, 0, comm));
    int length = static_cast<int>(whole.warning.size());
    check(MPI_Bcast(&length, 1, MPI_INT, 0, comm));
    r.warning.resize(static_cast<std::size_t>(length));
    check(MPI_Bcast(r.warning.data(), length, MPI_CHAR, 0, comm));
    return r;
}

bool any(MPI_Comm comm, bool mine) {
    int in = mine ? 1 : 0, out = 0;
    check(MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_MAX, comm));
    return out != 0;
}

double largest(MPI_Comm comm, double mine) {
    double out = 0.0;
    check(MPI_Allreduce(&mine, &out, 1, MPI_DOUBLE, MPI_MAX, comm));
    return out;
}

} // namespace

weights_result voronoi_weights(MPI_Comm comm, std::span<const node> local_nodes, int threads) {
    collectively(comm, [&] {
        if (threads < 0)
            throw error(std::string(where) + ": threads must be >= 0 (0: every hardware " +
                        "thread), not " + std::to_string(threads));
        fit_parts::check_nodes(local_nodes, where);
    });
    const layout l(comm);
    const double total = ordered_sum(comm, static_cast<double>(local_nodes.size()));
    if (l.size == 1) return gorx::voronoi_weights(local_nodes, threads);
    if (total < least_per_rank * l.size) return on_rank_zero(comm, local_nodes, threads);

    const int team = threads == 0 ? hardware_threads() : threads;
    const std::vector<vec3> points = fit_parts::unit_vectors(local_nodes);
    band_share share = partition_into_bands(comm, points);
    const std::size_t own = share.own.size();
    std::vector<double> area(own), reach(own);
    // The own nodes whose regions are still to be found: all, at first.
    std::vector<std::size_t> pending(own);
    for (std::size_t i = 0; i < own; ++i) pending[i] = i;
    double angle = first_halo_spacings * std::sqrt(4.0 * std::numbers::pi / total);
    for (bool first = true;; first = false) {
        if (angle > widest_halo) return on_rank_zero(comm, local_nodes, threads);
        gather_halo(comm, share, angle);
        if (first) {
            // Coincident nodes lie in one band or, split by a bound, each in the other's halo.
            std::vector<vec3> near(share.own);
            near.insert(near.end(), share.halo.begin(), share.halo.end());
            if (any(comm, fit_parts::has_coincident(near, threads)))
                return on_rank_zero(comm, local_nodes, threads);
        }
        // The pending regions among every other node this rank has.
        std::vector<vec3> wanted(pending.size()), others;
        others.reserve(own - pending.size() + share.halo.size());
        std::vector<char> is_pending(own, 0);
        for (std::size_t i = 0; i < pending.size(); ++i) {
            wanted[i] = share.own[pending[i]];
            is_pending[pending[i]] = 1;
        }
        for (std::size_t i = 0; i < own; ++i)
            if (!is_pending[i]) others.push_back(share.own[i]);
        others.insert(others.end(), share.halo.begin(), share.halo.end());
        std::vector<double> a(pending.size()), r(pending.size());
        std::vector<char> certified(pending.size());
        if (team == 1)
            fit_parts::triangulated_regions(wanted, others, a, r, certified, 1);
        else
            fit_parts::clipped_regions(wanted, others, a, r, certified, threads);
        bool failed = false;
        // The halo holds every node within `angle` of the band: a reach (a chord) within the
        // chord of that angle is covered; the others are found again with a wider halo.
        const double covered = 2.0 * std::sin(0.5 * angle);
        double needed = 0.0;
        std::vector<std::size_t> still;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (!certified[i]) {
                failed = true;
                continue;
            }
            area[pending[i]] = a[i];
            reach[pending[i]] = r[i];
            if (r[i] > covered) {
                still.push_back(pending[i]);
                needed = std::max(needed, r[i]);
            }
        }
        if (any(comm, failed)) return on_rank_zero(comm, local_nodes, threads);
        const double needed_angle = 2.0 * std::asin(std::min(largest(comm, needed) / 2.0, 1.0));
        if (needed_angle <= angle) break;
        pending = std::move(still);
        angle = std::max(2.0 * angle, 1.01 * needed_angle);
    }
    weights_result r;
    r.weights = return_to_owners(comm, share, area, static_cast<std::int64_t>(local_nodes.size()));
    return r;
}

} // namespace gorx::mpi
