// Which tables a plan's transforms read.
#pragma once

#include <gorx/sphere.hpp>

namespace gorx::sphere {

/// The plan's own tables (vexil_use_tables), else the default instance; null if neither.
inline const tables* tables_of(const vexil_sphere_plan* plan) {
    return plan->tables ? plan->tables : default_tables();
}

} // namespace gorx::sphere
