// Entry points of the spherical transforms. vexil_trafo and vexil_adjoint choose between the
// direct sums (N <= 4) and the fast pipeline (N > 4); absent tables, tables without the fast path
// or a bandwidth above their n_max leave the output untouched.
#include "sphere/coefficients.hpp"
#include "sphere/direct.hpp"
#include "sphere/fast_path.hpp"

#include <gorx/sphere.hpp>

namespace {

bool dispatch_allowed(const vexil_sphere_plan* plan) {
    const gorx::sphere::tables* t = gorx::sphere::tables_of(plan);
    return t && !(t->flags() & VEXIL_NO_FAST) && plan->N <= t->n_max();
}

// The direct sums read whole tables of a bandwidth >= N: without them they do nothing.
bool direct_allowed(const vexil_sphere_plan* plan) {
    const gorx::sphere::tables* t = gorx::sphere::tables_of(plan);
    return t && t->alpha() && plan->N <= t->n_max();
}

} // namespace

void vexil_trafo(vexil_sphere_plan* plan) {
    if (!dispatch_allowed(plan)) return;
    if (plan->N > gorx::sphere::direct_bandwidth_limit)
        gorx::sphere::fast_trafo(plan);
    else if (direct_allowed(plan))
        gorx::sphere::direct_trafo(plan);
}

void vexil_adjoint(vexil_sphere_plan* plan) {
    if (!dispatch_allowed(plan)) return;
    if (plan->N > gorx::sphere::direct_bandwidth_limit)
        gorx::sphere::fast_adjoint(plan);
    else if (direct_allowed(plan))
        gorx::sphere::direct_adjoint(plan);
}

void vexil_trafo_direct(vexil_sphere_plan* plan) {
    if (direct_allowed(plan)) gorx::sphere::direct_trafo(plan);
}

void vexil_adjoint_direct(vexil_sphere_plan* plan) {
    if (direct_allowed(plan)) gorx::sphere::direct_adjoint(plan);
}
