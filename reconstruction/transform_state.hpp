// The state behind a sphere_transform, shared with the iteration that runs on it.
#pragma once

#include "reconstruction/grid_path.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/sphere.hpp>

#include <memory>

namespace gorx {

struct sphere_transform::impl {
    int N = 0;
    std::int64_t M = 0;
    bool fast = false;
    int cutoff = 0;
    double threshold = 1000.0;
    int threads = 1; ///< of the fast transforms
    /// Shared with every live transform of the same bandwidth (power of two), path and threshold;
    /// the plan reads them and has buffers of its own, so that transforms run on any threads.
    std::shared_ptr<const sphere::tables> tables;
    vexil_sphere_plan plan{};
    bool plan_ready = false;
    /// The grid path, when chosen: the operator instead of the plan, on the plan's arrays.
    std::unique_ptr<reconstruction::grid_path> grid;

    impl(int bandwidth, std::int64_t count, bool use_fast, int m, double t, int thread_count)
        : N(bandwidth), M(count), fast(use_fast), cutoff(m), threshold(t), threads(thread_count),
          tables(sphere::shared_tables(bandwidth, t, use_fast ? 0u : VEXIL_NO_FAST, 0u,
                                       thread_count)) {}
    ~impl() {
        if (plan_ready) vexil_finalize(&plan);
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    /// The operator of the products: the grid path or the plan.
    matvec_plan& op() { return grid ? static_cast<matvec_plan&>(*grid) : plan; }
};

} // namespace gorx
