// The distributed fit: gorx::fit in parts, one part per rank, the sums over samples by sums over
// the ranks in rank order.
#include "mpi/collectives.hpp"

#include <gorx/fit_parts.hpp>
#include <gorx/mpi.hpp>

#include <cstdio>
#include <new>
#include <vector>

namespace gorx::mpi {
namespace {

using namespace detail;

// The reduction of a fit over the ranks of a communicator: the vector and the scalars of one
// call travel in one message (ordered_sum: the same bits on every rank, for a given rank count).
class rank_sum : public fit_parts::sample_reduction {
  public:
    explicit rank_sum(MPI_Comm comm) : comm_(comm) {}

    void sum(std::span<std::complex<double>> vector, std::span<double> scalars) const override {
        buffer_.resize(2 * vector.size() + scalars.size());
        for (std::size_t i = 0; i < vector.size(); ++i) {
            buffer_[2 * i] = vector[i].real();
            buffer_[2 * i + 1] = vector[i].imag();
        }
        std::copy(scalars.begin(), scalars.end(), buffer_.begin() + 2 * vector.size());
        ordered_sum(comm_, buffer_);
        for (std::size_t i = 0; i < vector.size(); ++i)
            vector[i] = {buffer_[2 * i], buffer_[2 * i + 1]};
        std::copy(buffer_.begin() + 2 * vector.size(), buffer_.end(), scalars.begin());
    }

    double max(double x) const override {
        double out = x;
        if (MPI_Allreduce(&x, &out, 1, MPI_DOUBLE, MPI_MAX, comm_) != MPI_SUCCESS)
            throw error("gorx::mpi::fit: an MPI call failed");
        return out;
    }

  private:
    MPI_Comm comm_;
    mutable std::vector<double> buffer_; // kept from call to call: no allocation per step
};

} // namespace

fit_result fit(MPI_Comm comm, std::span<const node> local_nodes,
               std::span<const std::complex<double>> local_values, const fit_options& options) {
    collectively(comm, [&] { fit_parts::check_fit_input(local_nodes, local_values, options); });
    // Every rank must fit the same expansion.
    int mine[2] = {options.bandwidth, -options.bandwidth}, all[2] = {0, 0};
    MPI_Allreduce(mine, all, 2, MPI_INT, MPI_MAX, comm);
    if (all[0] != -all[1])
        throw error("gorx::mpi::fit: the ranks ask for different bandwidths (" +
                    std::to_string(-all[1]) + " ... " + std::to_string(all[0]) + ")");
    const rank_sum reduction(comm);
    fit_parts::context parts;
    parts.reduction = &reduction;
    parts.voronoi = [comm](std::span<const node> nodes, int threads) {
        return voronoi_weights(comm, nodes, threads);
    };
    try {
        return fit_parts::fit(local_nodes, local_values, options, parts);
    } catch (const std::bad_alloc&) {
        // Past the checks, the ranks are in step in their collective calls; one that cannot go
        // on would leave the others waiting, so it ends the job.
        const layout l(comm);
        std::fprintf(stderr, "gorx::mpi::fit: rank %d is out of memory; ending the job\n", l.rank);
        MPI_Abort(comm, 1);
        throw;
    }
}

fit_result fit(MPI_Comm comm, std::span<const node> local_nodes,
               std::span<const double> local_values, const fit_options& options) {
    const std::vector<std::complex<double>> values(local_values.begin(), local_values.end());
    fit_result result = fit(comm, local_nodes, values, options);
    fit_parts::make_real(result.coefficients);
    return result;
}

} // namespace gorx::mpi
