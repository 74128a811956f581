/*
 * Sums and gathers doubles over the ranks of a communicator, and turns an exception on one rank
 * into an exception on every rank. The vector sum gives each rank one block to add up and then
 * shares the finished blocks, while the scalar sum gathers the values and adds them locally.
 * Gathering first exchanges the lengths, from which each rank works out the same offsets. These
 * functions are collective, so all ranks of the communicator must call them in the same order.
 */
#include "mpi/collectives.hpp"

#include <gorx/reconstruction.hpp>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

namespace gorx::mpi::detail {
namespace {

// Every MPI call of the layer goes through this: MPI's default handler aborts the job on an
// error, so a failure here is one that the communicator itself cannot report.
void check(int code, const char* what) {
    if (code == MPI_SUCCESS) return;
    char text[MPI_MAX_ERROR_STRING];
    int length = 0;
    MPI_Error_string(code, text, &length);
    throw error(std::string("gorx::mpi: ") + what + ": " + std::string(text, length));
}

// MPI counts and offsets are int here, so a larger value must throw rather than be truncated by
// the cast.
int as_count(std::int64_t n) {
    if (n > INT_MAX) throw error("gorx::mpi: a message of more than 2^31 - 1 elements");
    return static_cast<int>(n);
}

} // namespace

layout::layout(MPI_Comm comm) {
    check(MPI_Comm_rank(comm, &rank), "MPI_Comm_rank");
    check(MPI_Comm_size(comm, &size), "MPI_Comm_size");
}

void ordered_sum(MPI_Comm comm, std::span<double> v) {
    const layout l(comm);
    if (l.size == 1) return;
    const auto n = static_cast<std::int64_t>(v.size());
    const auto P = static_cast<std::int64_t>(l.size);
    // Block b of the vector is [n b / P, n (b + 1) / P); rank b sums it.
    std::vector<int> count(l.size), start(l.size);
    // Consecutive blocks share their bound, so they tile the vector without gap or overlap: n = 10
    // and P = 4 give starts 0, 2, 5, 7 and counts 2, 3, 2, 3. With n < P some blocks are empty.
    for (std::int64_t b = 0; b < P; ++b) {
        const std::int64_t first = n * b / P, last = n * (b + 1) / P;
        count[b] = as_count(last - first);
        start[b] = as_count(first);
    }
    const int own = count[l.rank];
    std::vector<double> received(static_cast<std::size_t>(own) * l.size);
    // Each rank sends this one exactly `own` elements, which holds only if v has the same length
    // everywhere.
    std::vector<int> receive_count(l.size, own), receive_start(l.size);
    for (int s = 0; s < l.size; ++s) receive_start[s] = s * own;
    check(MPI_Alltoallv(v.data(), count.data(), start.data(), MPI_DOUBLE, received.data(),
                        receive_count.data(), receive_start.data(), MPI_DOUBLE, comm),
          "MPI_Alltoallv");
    // Starts from rank 0's copy and adds the others in rank order; floating-point addition is not
    // associative, so another order could change the last bits.
    std::vector<double> sum(received.begin(), received.begin() + own);
    for (int s = 1; s < l.size; ++s)
        for (int i = 0; i < own; ++i) sum[i] += received[static_cast<std::size_t>(s) * own + i];
    check(MPI_Allgatherv(sum.data(), own, MPI_DOUBLE, v.data(), count.data(), start.data(),
                         MPI_DOUBLE, comm),
          "MPI_Allgatherv");
}

double ordered_sum(MPI_Comm comm, double x) {
    const std::vector<double> all = gather_all(comm, std::span<const double>(&x, 1));
    double sum = all[0];
    for (std::size_t s = 1; s < all.size(); ++s) sum += all[s];
    return sum;
}

// If `local` itself makes collective calls, a rank that throws before one goes straight to the
// reduction below and falls out of step with the others.
void collectively(MPI_Comm comm, const std::function<void()>& local) {
    const layout l(comm);
    std::string message;
    bool failed = false;
    try {
        local();
    } catch (const std::bad_alloc&) {
        failed = true;
        message = "out of memory";
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
    }
    // The lowest failing rank, or size when none failed.
    int mine = failed ? l.rank : l.size, first = l.size;
    // With 4 ranks of which 1 and 3 failed, the minimum of 4, 1, 4, 3 is 1.
    check(MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm), "MPI_Allreduce");
    if (first == l.size) return;
    // The length travels first because the other ranks must size their buffer before the text
    // arrives; their own messages are overwritten.
    int length = static_cast<int>(message.size());
    check(MPI_Bcast(&length, 1, MPI_INT, first, comm), "MPI_Bcast");
    message.resize(static_cast<std::size_t>(length));
    check(MPI_Bcast(message.data(), length, MPI_CHAR, first, comm), "MPI_Bcast");
    if (l.size > 1) message = "rank " + std::to_string(first) + ": " + message;
    throw error(message);
}

std::vector<double> gather_all(MPI_Comm comm, std::span<const double> local) {
    const layout l(comm);
    const std::vector<std::int64_t> n = counts(comm, static_cast<std::int64_t>(local.size()));
    std::vector<int> count(l.size), start(l.size);
    std::int64_t total = 0;
    for (int s = 0; s < l.size; ++s) {
        count[s] = as_count(n[s]);
        // The offset is checked as well as the count, since many small parts can together exceed
        // the int range.
        start[s] = as_count(total);
        total += n[s];
    }
    std::vector<double> all(static_cast<std::size_t>(total));
    check(MPI_Allgatherv(local.data(), count[l.rank], MPI_DOUBLE, all.data(), count.data(),
                         start.data(), MPI_DOUBLE, comm),
          "MPI_Allgatherv");
    return all;
}

std::vector<std::int64_t> counts(MPI_Comm comm, std::int64_t local) {
    const layout l(comm);
    std::vector<std::int64_t> all(l.size);
    check(MPI_Allgather(&local, 1, MPI_INT64_T, all.data(), 1, MPI_INT64_T, comm), "MPI_Allgather");
    return all;
}

} // namespace gorx::mpi::detail
