// The nodes of all ranks redistributed into colatitude bands of about equal count, one band per
// rank, with a halo of the neighbouring bands' nodes: the spatial partition on which each rank
// finds the Voronoi regions of its band's nodes.
#pragma once

#include <gorx/vec3.hpp>

#include <mpi.h>

#include <cstdint>
#include <span>
#include <vector>

namespace gorx::mpi::detail {

/// What one rank holds of the partition. Band b is the set of nodes with z_low <= z < z_high
/// (z = cos theta), the top band closed at z = 1; the bands' bounds are the same on every rank.
struct band_share {
    std::vector<vec3> own;                 ///< this rank's band, in the order received
    std::vector<int> owner;                ///< for each own node: the rank that passed it
    std::vector<std::int64_t> owner_index; ///< ... and its index there
    std::vector<vec3> halo;                ///< other bands' nodes within halo_angle of the band
    double halo_angle = 0.0;               ///< radians
    std::vector<double> z_bounds;          ///< size P + 1: band b is [z_bounds[b], z_bounds[b+1])
};

/// Splits the union of every rank's `local` unit vectors into bands (collective). The bounds are
/// quantiles of z taken from a sample of every rank's nodes, so that the bands hold about equal
/// counts; no halo yet.
band_share partition_into_bands(MPI_Comm comm, std::span<const vec3> local);

/// Replaces the halo by every other band's nodes whose colatitude lies within `angle` of this
/// band's colatitude range (collective). A node outside that set is farther than `angle` from
/// every point of the band: the angle between two points is at least the difference of their
/// colatitudes.
void gather_halo(MPI_Comm comm, band_share& share, double angle);

/// Sends one value per own node back to the rank that passed the node: returns, on every rank,
/// the values of its `local` nodes in their order (collective).
std::vector<double> return_to_owners(MPI_Comm comm, const band_share& share,
                                     std::span<const double> values, std::int64_t local_count);

} // namespace gorx::mpi::detail
