#include "mpi/bands.hpp"

#include "mpi/collectives.hpp"

#include <gorx/reconstruction.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <numeric>

namespace gorx::mpi::detail {
namespace {

// Samples of z taken from every rank for the band bounds: enough that the bands' counts differ
// by a few per cent of a band at most.
constexpr int samples_per_rank = 256;
// The z-ranges of the halos are widened by this much, for the rounding of cos and acos: a node
// too many in a halo costs nothing.
constexpr double z_margin = 1e-12;

int as_count(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX))
        throw error("gorx::mpi: a message of more than 2^31 - 1 elements");
    return static_cast<int>(n);
}

// Sends, for every rank s, the records in outgoing[s] (each `width` doubles) and returns the
// records received, in rank order, with the count from each rank.
std::vector<double> exchange(MPI_Comm comm, const std::vector<std::vector<double>>& outgoing,
                             std::vector<int>& received_count, int width) {
    const layout l(comm);
    std::vector<int> send_count(l.size), send_start(l.size), receive_start(l.size);
    std::vector<double> send;
    for (int s = 0; s < l.size; ++s) {
        send_start[s] = as_count(send.size());
        send_count[s] = as_count(outgoing[s].size());
        send.insert(send.end(), outgoing[s].begin(), outgoing[s].end());
    }
    received_count.assign(l.size, 0);
    MPI_Alltoall(send_count.data(), 1, MPI_INT, received_count.data(), 1, MPI_INT, comm);
    std::size_t total = 0;
    for (int s = 0; s < l.size; ++s) {
        receive_start[s] = as_count(total);
        total += static_cast<std::size_t>(received_count[s]);
    }
    std::vector<double> received(total);
    MPI_Alltoallv(send.data(), send_count.data(), send_start.data(), MPI_DOUBLE, received.data(),
                  received_count.data(), receive_start.data(), MPI_DOUBLE, comm);
    for (int& c : received_count) c /= width;
    return received;
}

// The colatitude range [top, bottom] of band b, radians.
void colatitudes(const band_share& share, int b, double& top, double& bottom) {
    top = std::acos(std::clamp(share.z_bounds[b + 1], -1.0, 1.0));
    bottom = std::acos(std::clamp(share.z_bounds[b], -1.0, 1.0));
}

} // namespace

band_share partition_into_bands(MPI_Comm comm, std::span<const vec3> local) {
    const layout l(comm);
    band_share share;
    // The bounds: weighted quantiles of a regular sample of every rank's sorted z.
    std::vector<double> z(local.size());
    for (std::size_t j = 0; j < local.size(); ++j) z[j] = local[j].z;
    std::sort(z.begin(), z.end());
    const int taken = static_cast<int>(std::min<std::size_t>(samples_per_rank, z.size()));
    std::vector<double> sample(2 * static_cast<std::size_t>(taken));
    for (int i = 0; i < taken; ++i) {
        // The sample at the middle of the i-th of `taken` equal slices, standing for the slice.
        const std::size_t at = (2 * static_cast<std::size_t>(i) + 1) * z.size() / (2 * taken);
        sample[2 * i] = z[at];
        sample[2 * i + 1] = static_cast<double>(z.size()) / taken;
    }
    const std::vector<double> all = gather_all(comm, sample);
    std::vector<std::size_t> order(all.size() / 2);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return all[2 * a] < all[2 * b]; });
    double total = 0.0;
    for (std::size_t i = 0; i < order.size(); ++i) total += all[2 * i + 1];
    share.z_bounds.assign(static_cast<std::size_t>(l.size) + 1, 2.0);
    share.z_bounds[0] = -2.0;
    double cumulative = 0.0;
    int next = 1;
    for (std::size_t i = 0; i < order.size() && next < l.size; ++i) {
        cumulative += all[2 * order[i] + 1];
        while (next < l.size && cumulative >= total * next / l.size)
            share.z_bounds[static_cast<std::size_t>(next++)] = all[2 * order[i]];
    }
    // Each node to its band: (x, y, z, local index).
    std::vector<std::vector<double>> outgoing(static_cast<std::size_t>(l.size));
    for (std::size_t j = 0; j < local.size(); ++j) {
        const auto upper =
            std::upper_bound(share.z_bounds.begin() + 1, share.z_bounds.end() - 1, local[j].z);
        const auto b = static_cast<std::size_t>(upper - (share.z_bounds.begin() + 1));
        outgoing[b].insert(outgoing[b].end(),
                           {local[j].x, local[j].y, local[j].z, static_cast<double>(j)});
    }
    std::vector<int> count;
    const std::vector<double> received = exchange(comm, outgoing, count, 4);
    std::size_t r = 0;
    for (int s = 0; s < l.size; ++s)
        for (int i = 0; i < count[s]; ++i, r += 4) {
            share.own.push_back({received[r], received[r + 1], received[r + 2]});
            share.owner.push_back(s);
            share.owner_index.push_back(static_cast<std::int64_t>(received[r + 3]));
        }
    return share;
}

void gather_halo(MPI_Comm comm, band_share& share, double angle) {
    const layout l(comm);
    std::vector<std::vector<double>> outgoing(static_cast<std::size_t>(l.size));
    for (int b = 0; b < l.size; ++b) {
        if (b == l.rank) continue;
        double top = 0.0, bottom = 0.0;
        colatitudes(share, b, top, bottom);
        const double z_high = std::cos(std::max(top - angle, 0.0)) + z_margin;
        const double z_low = std::cos(std::min(bottom + angle, std::numbers::pi)) - z_margin;
        for (const vec3& u : share.own)
            if (u.z >= z_low && u.z <= z_high)
                outgoing[static_cast<std::size_t>(b)].insert(outgoing[b].end(), {u.x, u.y, u.z});
    }
    std::vector<int> count;
    const std::vector<double> received = exchange(comm, outgoing, count, 3);
    share.halo.clear();
    for (std::size_t r = 0; r + 2 < received.size(); r += 3)
        share.halo.push_back({received[r], received[r + 1], received[r + 2]});
    share.halo_angle = angle;
}

std::vector<double> return_to_owners(MPI_Comm comm, const band_share& share,
                                     std::span<const double> values, std::int64_t local_count) {
    const layout l(comm);
    std::vector<std::vector<double>> outgoing(static_cast<std::size_t>(l.size));
    for (std::size_t i = 0; i < share.own.size(); ++i)
        outgoing[static_cast<std::size_t>(share.owner[i])].insert(
            outgoing[share.owner[i]].end(), {static_cast<double>(share.owner_index[i]), values[i]});
    std::vector<int> count;
    const std::vector<double> received = exchange(comm, outgoing, count, 2);
    std::vector<double> result(static_cast<std::size_t>(local_count));
    for (std::size_t r = 0; r + 1 < received.size(); r += 2)
        result[static_cast<std::size_t>(received[r])] = received[r + 1];
    return result;
}

} // namespace gorx::mpi::detail
