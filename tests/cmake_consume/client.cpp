// A client of the installed package: evaluates a constant spherical expansion of bandwidth 0 at
// a few nodes through the public headers alone, with the plan routines and with the C++ layer.
#include <gorx/gorx.hpp>
#include <gorx/sphere.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

int main() {
    vexil_precompute(0, 1000.0, VEXIL_NO_FAST, 0);
    vexil_sphere_plan plan;
    vexil_init_guru(&plan, 0, 3, VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F | VEXIL_NO_FAST, 0, 0);
    for (int j = 0; j < 3; ++j) {
        plan.x[2 * j] = -0.25 + 0.2 * j;
        plan.x[2 * j + 1] = 0.1 * j;
    }
    for (std::int64_t i = 0; i < plan.N_total; ++i) plan.f_hat[i] = 0.0;
    plan.f_hat[3] = {2.0, -1.0};
    vexil_trafo_direct(&plan);
    int bad = 0;
    for (int j = 0; j < 3; ++j)
        if (std::abs(plan.f[j] - std::complex<double>(2.0, -1.0)) > 1e-15) bad = 1;
    vexil_finalize(&plan);
    vexil_forget();
    // The same through the reconstruction layer: a(0, 0) Y_0^0 with Y_0^0 = 1 / sqrt(4 pi).
    gorx::coefficients a(0);
    a(0, 0) = {2.0, -1.0};
    const std::vector<gorx::node> nodes = {{0.0, 0.0}, {1.0, -2.0}, {3.0, 7.0}};
    for (const std::complex<double>& v : gorx::evaluate(a, nodes))
        if (std::abs(v * std::sqrt(4 * std::numbers::pi) - a(0, 0)) > 1e-14) bad = 1;
    std::printf("gorx client: %s\n", bad ? "wrong values" : "ok");
    return bad;
}
