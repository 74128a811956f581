// A client of the installed MPI layer: a distributed fit of a constant from one node per rank.
#include <gorx/mpi.hpp>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    const std::vector<gorx::node> nodes{{0.5 + 0.1 * rank, 1.0}};
    const std::vector<double> values{2.0};
    gorx::fit_options options;
    options.bandwidth = 0;
    const gorx::fit_result r = gorx::mpi::fit(MPI_COMM_WORLD, nodes, values, options);
    if (rank == 0) std::printf("%s\n", gorx::to_string(r.stop));
    MPI_Finalize();
    return 0;
}
