// Strong and weak scaling of the distributed fit: every rank makes its share of a synthetic
// problem (random nodes, a band-limited field of spectrum 1/(k+1)^2 sampled exactly), then the
// whole fit, weights included, is timed on the communicator.
//
//   mpirun -np P gorx_bench_mpi_scaling TOTAL_NODES BANDWIDTH [strong|weak] [THREADS]
//
// strong: TOTAL_NODES are shared among the P ranks; weak: every rank has TOTAL_NODES. Rank 0
// prints one line: ranks, nodes, bandwidth, the weights' time, the fit's time, its steps, the
// time per step and the coefficients' relative error against the field's.
#include <gorx/mpi.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc < 3) {
        if (rank == 0)
            std::fprintf(stderr, "usage: %s TOTAL_NODES BANDWIDTH [strong|weak] [THREADS]\n",
                         argv[0]);
        MPI_Finalize();
        return 2;
    }
    const auto total = static_cast<std::int64_t>(std::atof(argv[1]));
    const int N = std::atoi(argv[2]);
    const bool weak = argc > 3 && std::string(argv[3]) == "weak";
    const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
    const std::int64_t first = weak ? 0 : total * rank / size;
    const std::int64_t local = weak ? total : total * (rank + 1) / size - first;

    // The field: random coefficients of variance 1/(k+1)^2, a real field.
    gorx::coefficients truth(N);
    std::mt19937_64 field_random(1);
    std::normal_distribution<double> normal;
    for (int k = 0; k <= N; ++k) {
        const double s = 1.0 / (k + 1.0);
        truth(k, 0) = s * normal(field_random);
        for (int n = 1; n <= k; ++n) {
            truth(k, n) = {s * normal(field_random) / std::sqrt(2.0),
                           s * normal(field_random) / std::sqrt(2.0)};
            truth(k, -n) = std::conj(truth(k, n));
        }
    }
    std::mt19937_64 node_random(1000 + static_cast<unsigned>(rank));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<gorx::node> nodes(static_cast<std::size_t>(local));
    for (auto& x : nodes)
        x = {std::acos(1.0 - 2.0 * uniform(node_random)),
             2.0 * std::numbers::pi * uniform(node_random)};
    gorx::transform_options transform;
    transform.threads = threads;
    const std::vector<double> values = gorx::evaluate_real(truth, nodes, transform);

    gorx::fit_options options;
    options.bandwidth = N;
    options.transform.threads = threads;
    MPI_Barrier(MPI_COMM_WORLD);
    auto start = std::chrono::steady_clock::now();
    const gorx::weights_result w = gorx::mpi::voronoi_weights(MPI_COMM_WORLD, nodes, threads);
    MPI_Barrier(MPI_COMM_WORLD);
    const double weights_time = seconds_since(start);
    options.weights = gorx::weighting::user;
    options.user_weights = w.weights;
    start = std::chrono::steady_clock::now();
    const gorx::fit_result r = gorx::mpi::fit(MPI_COMM_WORLD, nodes, values, options);
    MPI_Barrier(MPI_COMM_WORLD);
    const double fit_time = seconds_since(start);
    double error = 0.0, norm = 0.0;
    for (std::size_t i = 0; i < truth.data().size(); ++i) {
        error += std::norm(r.coefficients.data()[i] - truth.data()[i]);
        norm += std::norm(truth.data()[i]);
    }
    if (rank == 0)
        std::printf("ranks %d nodes %lld bandwidth %d threads %d weights_s %.3f fit_s %.3f "
                    "steps %d per_step_ms %.2f stop %s coefficient_error %.2e\n",
                    size, static_cast<long long>(weak ? total * size : total), N, threads,
                    weights_time, fit_time, r.total_steps,
                    1e3 * fit_time / std::max(r.total_steps, 1), gorx::to_string(r.stop),
                    std::sqrt(error / norm));
    MPI_Finalize();
    return 0;
}
