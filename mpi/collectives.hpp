// The collective operations of the distributed layer: sums over ranks in a fixed order, and
// errors raised on every rank.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace gorx::mpi::detail {

/// The rank of this process and the number of ranks in comm.
struct layout {
    int rank = 0;
    int size = 1;
    explicit layout(MPI_Comm comm);
};

/// v <- the sum over the ranks of v, elementwise, the same bits on every rank. Each element is
/// summed in rank order, (((v_0 + v_1) + v_2) + ... + v_{P-1}), by the rank that owns its block
/// (a reduce-scatter by MPI_Alltoallv, then MPI_Allgatherv), so that the result depends on the
/// rank count alone, not on MPI's choice of reduction algorithm or on timing.
void ordered_sum(MPI_Comm comm, std::span<double> v);

/// The sum over the ranks of one number, in rank order (ordered_sum of one element).
double ordered_sum(MPI_Comm comm, double x);

/// Runs `local` on every rank and then agrees on its outcome: when it threw on any rank, every
/// rank throws gorx::error with the message of the lowest such rank (prefixed with its rank when
/// there are several ranks); std::bad_alloc becomes "out of memory". Only `local` may throw; the
/// agreement itself is one MPI_Allreduce and, after a failure, one MPI_Bcast.
void collectively(MPI_Comm comm, const std::function<void()>& local);

/// All of every rank's values, in rank order (MPI_Allgatherv).
std::vector<double> gather_all(MPI_Comm comm, std::span<const double> local);

/// The count of every rank, in rank order.
std::vector<std::int64_t> counts(MPI_Comm comm, std::int64_t local);

} // namespace gorx::mpi::detail
