// Consistency check of a node-transform plan: the first violated condition, as a message.
#include <gorx/nonequispaced.hpp>

#include <cstdint>

const char* gorx_check(const gorx_plan* plan) {
    if (!plan->f) return "Member f not initialized.";
    if (!plan->x) return "Member x not initialized.";
    if (!plan->f_hat) return "Member f_hat not initialized.";
    if ((plan->flags & PRE_LIN_PSI) && plan->K < plan->M_total)
        return "Number of nodes too small to use PRE_LIN_PSI.";
    // Written so that a NaN coordinate fails as well.
    for (std::int64_t i = 0; i < plan->d * plan->M_total; ++i)
        if (!(plan->x[i] >= -0.5 && plan->x[i] < 0.5)) return "ths->x out of range [-0.5,0.5)";
    for (std::int64_t t = 0; t < plan->d; ++t) {
        if (plan->sigma[t] <= 1.0) return "Oversampling factor too small";
        if (plan->N[t] <= plan->m) return "Polynomial degree N is smaller than cut-off m";
        if (plan->N[t] % 2 != 0) return "polynomial degree N has to be even";
    }
    // A window of 2m+2 points wider than the grid is no inconsistency: it wraps around the
    // periodic grid (nonequispaced/wrapped_window.hpp).
    if (plan->m < 0) return "Cut-off m must not be negative";
    return nullptr;
}
