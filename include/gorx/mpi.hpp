// Distributed fits over MPI: every rank holds its own share of the samples, and every rank gets
// the same result.
//
// The coefficients of a fit are few ((N+1)^2 complex numbers) against the samples (up to 1e9),
// so they are replicated: a conjugate-gradient step is each rank's forward and adjoint transforms
// on its own nodes, then one sum over the ranks of the coefficient-space vector and of the step's
// inner products. The sums over ranks are taken in rank order (a reduce-scatter and an
// all-gather in which every block is summed by one rank, ranks 0, 1, ..., P-1), so that a given
// rank count gives the same bits on every run; different counts differ by rounding only.
//
// Errors are collective: whatever a rank throws inside one of these calls (bad input, exhausted
// memory) is thrown, as the same gorx::error, on every rank of the communicator, and no rank is
// left waiting in a collective operation. Every rank must make the same calls with the same
// options (the bandwidth, the weighting, the regularisation, the tolerances).
//
// Link gorx::mpi (find_package(gorx CONFIG REQUIRED COMPONENTS mpi)); the core library has no
// MPI dependency.
#pragma once

#include <gorx/reconstruction.hpp>

#include <mpi.h>

#include <complex>
#include <span>

namespace gorx::mpi {

/// The fit of gorx::fit to the union of every rank's samples (local_nodes[j], local_values[j]),
/// with the same options, the same defaults and the same stopping rules. Each rank's transforms
/// run on options.transform.threads threads. Voronoi weights (weighting::automatic or voronoi)
/// are those of the union of the nodes, computed by mpi::voronoi_weights; fit_result::weights
/// holds the local samples' weights, in local order. Every rank returns the same coefficients,
/// residuals and stop reason. Collective over comm.
fit_result fit(MPI_Comm comm, std::span<const node> local_nodes,
               std::span<const std::complex<double>> local_values, const fit_options& options);
/// The same for a real field.
fit_result fit(MPI_Comm comm, std::span<const node> local_nodes,
               std::span<const double> local_values, const fit_options& options);

/// The Voronoi-area weights of the union of every rank's nodes, each rank receiving those of its
/// own nodes in their order: gorx::voronoi_weights of the whole set, computed in parts. The
/// nodes are redistributed into colatitude bands of equal count; each rank clips the regions of
/// its band's nodes from the band and a halo of the neighbouring bands' nodes, widened until
/// every region is certified (its security radius inside the halo); the areas go back to their
/// owners. Sets whose regions the clipping cannot certify (huge regions: sparse or one-sided sets,
/// nodes on one great circle) are gathered and weighted on rank 0, with the warnings of
/// gorx::voronoi_weights. The warning is the same on every rank. Collective over comm.
weights_result voronoi_weights(MPI_Comm comm, std::span<const node> local_nodes, int threads = 0);

} // namespace gorx::mpi
