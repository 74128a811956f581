// The spherical module's process-wide tables, managed for the transforms of this layer: every
// live transform registers what it needs, and before each transform the tables are checked and,
// if need be, rebuilt so that they serve every live transform.
#pragma once

#include <cstdint>

namespace gorx::reconstruction {

/// What one transform needs of the module state.
struct table_need {
    int bandwidth = 0;
    bool fast = false;        ///< the fast path's polynomial-transform set
    double threshold = 1000.; ///< its stabilisation threshold
    int threads = 1;          ///< threads of the set's precomputation and of its transforms
};

/// A registration, released at destruction. Registering while no other transform is alive builds
/// the tables exactly for this need; while others are alive, the tables are rebuilt only when
/// they lack something (a larger bandwidth, the fast set, another threshold) and then serve the
/// largest bandwidth alive. Releasing the last registration releases the tables.
class table_lease {
  public:
    explicit table_lease(const table_need& need);
    ~table_lease();
    table_lease(table_lease&& other) noexcept;
    table_lease& operator=(table_lease&&) = delete;
    table_lease(const table_lease&) = delete;
    table_lease& operator=(const table_lease&) = delete;

    /// Makes sure the module state serves this need (it may have been changed through the
    /// plan-style routines, vexil_forget or vexil_precompute, since).
    void ensure() const;

  private:
    std::uint64_t id_ = 0;
    table_need need_;
};

} // namespace gorx::reconstruction
