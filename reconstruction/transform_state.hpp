// The state behind a sphere_transform, shared with the iteration that runs on it.
#pragma once

#include "reconstruction/grid_path.hpp"
#include "reconstruction/module_tables.hpp"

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
    reconstruction::table_lease tables;
    vexil_sphere_plan plan{};
    bool plan_ready = false;
    /// The grid path, when chosen: the operator instead of the plan, on the plan's arrays.
    std::unique_ptr<reconstruction::grid_path> grid;

    impl(int bandwidth, std::int64_t count, bool use_fast, int m, double t, int thread_count)
        : N(bandwidth), M(count), fast(use_fast), cutoff(m), threshold(t), threads(thread_count),
          tables({bandwidth, use_fast, t, thread_count}) {}
    ~impl() {
        if (plan_ready) vexil_finalize(&plan);
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    /// The operator of the products: the grid path or the plan.
    matvec_plan& op() { return grid ? static_cast<matvec_plan&>(*grid) : plan; }

    /// The tables this transform needs are in force: call before every product.
    void prepare() { tables.ensure(); }
};

} // namespace gorx
