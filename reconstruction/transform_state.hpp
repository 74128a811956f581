// The state behind a sphere_transform, shared with the iteration that runs on it.
#pragma once

#include "reconstruction/module_tables.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/sphere.hpp>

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

    impl(int bandwidth, std::int64_t count, bool use_fast, int m, double t, int thread_count)
        : N(bandwidth), M(count), fast(use_fast), cutoff(m), threshold(t), threads(thread_count),
          tables({bandwidth, use_fast, t, thread_count}) {}
    ~impl() {
        if (plan_ready) vexil_finalize(&plan);
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    /// The tables this transform needs are in force: call before every product.
    void prepare() { tables.ensure(); }
};

} // namespace gorx
