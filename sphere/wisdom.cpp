// The module state: recurrence tables of the normalised associated Legendre functions for the
// precomputed bandwidth n_max (a power of two) and the fast path's polynomial-transform set.
#include "sphere/coefficients.hpp"
#include "sphere/fast_path.hpp"

#include <gorx/sphere.hpp>
#include <gorx/util.hpp>

// Keeps one global state that the precompute functions fill and the transforms read once ready is
// set. The recurrence tables are built first, then the polynomial set on top of them, and
// vexil_forget releases both so that another bandwidth can be prepared.
vexil_wisdom wisdom;

namespace {

// Reads wisdom.n_max, so that must be set first. vexil_forget repeats the same test on the stored
// flags and thus finalizes a set only if one was built.
bool builds_fast_path(std::uint32_t flags) {
    return !(flags & VEXIL_NO_FAST) && wisdom.n_max > gorx::sphere::direct_bandwidth_limit;
}

} // namespace

void vexil_precompute(std::int32_t N, double threshold, std::uint32_t flags,
                      std::uint32_t fpt_flags) {
    vexil_precompute_threads(N, threshold, flags, fpt_flags, 1);
}

void vexil_precompute_threads(std::int32_t N, double threshold, std::uint32_t flags,
                              std::uint32_t fpt_flags, std::int32_t threads) {
    // A repeated call changes nothing, even for a larger N; vexil_forget has to come first.
    if (wisdom.ready) return;
    wisdom.flags = flags;
    gorx_next_power_of_2_exp_int(N, &wisdom.n_max, &wisdom.t_max);
    if (flags & VEXIL_NO_TABLES) {
        // The null alpha makes fast_precompute generate each order's rows in temporaries.
        wisdom.alpha = wisdom.beta = wisdom.gamma = nullptr;
    } else {
        // Rows m = 0 ... n_max of n_max + 2 slots each.
        const std::int64_t size =
            (static_cast<std::int64_t>(wisdom.n_max) + 1) * (wisdom.n_max + 2);
        // For n_max = 8 each table holds 9 * 10 = 90 doubles.
        wisdom.alpha = gorx_alloc<double>(size);
        wisdom.beta = gorx_alloc<double>(size);
        wisdom.gamma = gorx_alloc<double>(size);
        alpha_al_all(wisdom.alpha, wisdom.n_max);
        beta_al_all(wisdom.beta, wisdom.n_max);
        gamma_al_all(wisdom.gamma, wisdom.n_max);
    }
    if (builds_fast_path(flags)) gorx::sphere::fast_precompute(threshold, fpt_flags, threads);
    wisdom.ready = true;
}

void vexil_forget() {
    if (!wisdom.ready) return;
    if (!(wisdom.flags & VEXIL_NO_TABLES)) {
        gorx_free(wisdom.alpha);
        gorx_free(wisdom.beta);
        gorx_free(wisdom.gamma);
        wisdom.alpha = wisdom.beta = wisdom.gamma = nullptr;
    }
    if (builds_fast_path(wisdom.flags)) gorx::sphere::fast_forget();
    wisdom.ready = false;
}
