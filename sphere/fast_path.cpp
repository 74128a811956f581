// The fast path of the spherical module. This build has neither the polynomial-transform set nor
// the node-transform plans wired in: the module keeps no fast-path resources (poly_set stays
// null, node_plan stays zero) and the fast transforms leave their output untouched, exactly as
// for an unprepared module.
#include "sphere/fast_path.hpp"

namespace gorx::sphere {

void fast_precompute(double, std::uint32_t) {}
void fast_forget() {}
void fast_init_plan(vexil_sphere_plan*, std::uint32_t, std::int32_t) {}
void fast_finalize_plan(vexil_sphere_plan*) {}
void fast_precompute_x(vexil_sphere_plan*) {}
void fast_trafo(vexil_sphere_plan*) {}
void fast_adjoint(vexil_sphere_plan*) {}

} // namespace gorx::sphere
