// Precomputation of the cascade. For a block of degrees s ... s+2n-1 the upper half is carried
// down to the block's first two degrees by
//   P_{s+n}   = Q^{s+1}_{n-1} P_{s+1} + gamma[s+2] Q^{s+2}_{n-2} P_s,
//   P_{s+n+1} = Q^{s+1}_n     P_{s+1} + gamma[s+2] Q^{s+2}_{n-1} P_s,
// the four associated polynomials being stored as values at Chebyshev nodes. A block whose
// polynomials exceed the threshold is stabilised: its upper half goes straight down to P_0, P_1
// (the same identities with s = 0 and n replaced by D = s + n).
#include "fpt/clenshaw.hpp"
#include "fpt/set.hpp"

#include <gorx/util.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace gorx::fpt;

std::int32_t eval_clenshaw_thresh2(const double* nodes, double* y, double* z, std::int32_t count,
                                   std::int32_t k, const double* A, const double* B,
                                   const double* G, double threshold) {
    if (k == 0) { // Q^r_0 = 1: nothing to test
        clenshaw_pairs_all(nodes, count, 0, A, B, G, y, z);
        return 0;
    }
    // Running maximum of log10 |z| against log10 |threshold|; it starts below every finite
    // logarithm but above log10 0 = -inf, so threshold 0 fails at the first node.
    const double limit = std::log10(std::fabs(threshold));
    double largest_log = -gorx_float_property(9);
    double largest_abs = 0.0;
    double cy[clenshaw_lanes], cz[clenshaw_lanes];
    for (std::int32_t i0 = 0; i0 < count; i0 += clenshaw_lanes) {
        const int w = static_cast<int>(std::min<std::int32_t>(clenshaw_lanes, count - i0));
        clenshaw_pairs(nodes + i0, w, k, A, B, G, cy, cz);
        for (int i = 0; i < w; ++i) {
            y[i0 + i] = cy[i];
            z[i0 + i] = cz[i];
            const double a = std::fabs(cz[i]);
            if (a > largest_abs) {
                largest_abs = a;
                largest_log = std::max(largest_log, std::log10(a));
            }
            if (largest_log > limit) return 1;
        }
    }
    return 0;
}

namespace gorx::fpt {
namespace {

struct recurrence {
    const double* alpha;
    const double* beta;
    const double* gamma;
};

// Ordinary block l of level tau (L = 2n), evaluated and tested at `scratch` (room for 4L
// values); on success its four vectors are scratch[0, 4V) and the number V is returned, on a
// failed threshold test 0.
std::int32_t make_ordinary_block(fpt_block& b, const fpt_transform_set& set, std::int32_t m,
                                 const recurrence& rec, std::int32_t tau, std::int32_t l,
                                 double threshold, double* scratch) {
    const std::int32_t L = 2 << tau, n = L / 2, s = l * L;
    // Above degree m the recurrence has beta = 0, so the four functions have the parities of
    // their degrees once every step they use (s+2 ... s+n+1) lies there.
    const bool symmetric =
        (set.flags & FPT_SYMMETRIC_BLOCKS) && (static_cast<double>(m) - 1.0) / L <= l;
    const std::int32_t V = symmetric ? n : L;
    const double* x = set.node_tables[tau - 1];
    double* w11 = scratch;
    double* w12 = scratch + V;
    double* w21 = scratch + 2 * V;
    double* w22 = scratch + 3 * V;
    const double* A = rec.alpha + s + 1;
    const double* B = rec.beta + s + 1;
    const double* G = rec.gamma + s + 1;
    if (set.flags & FPT_SKIP_STABILITY_TEST) {
        clenshaw_pairs_all(x, V, n - 1, A, B, G, w11, w21);
        clenshaw_pairs_all(x, V, n, A, B, G, w12, w22);
    } else if (eval_clenshaw_thresh2(x, w11, w21, V, n - 1, A, B, G, threshold) != 0 ||
               eval_clenshaw_thresh2(x, w12, w22, V, n, A, B, G, threshold) != 0) {
        return 0;
    }
    b.is_stable = true;
    b.m11 = w11;
    b.m12 = w12;
    b.m21 = w21;
    b.m22 = w22;
    b.gamma_factor = rec.gamma[s + 2];
    b.layout = symmetric ? block_layout::mirrored : block_layout::full;
    return V;
}

// Stabilised block l of level tau: D = s + n carried down to degrees 0 and 1 on the grid of
// Ts >= (l+1) L nodes, where the products (degree < (l+1) L) do not alias. Sets the record and
// returns the number of values it stores; the vectors are placed and filled by
// fill_stabilised.
std::int64_t plan_stabilised_block(fpt_block& b, const fpt_transform_set& set, std::int32_t m,
                                   const recurrence& rec, std::int32_t tau, std::int32_t l) {
    const std::int32_t L = 2 << tau, n = L / 2, D = l * L + n;
    int Ts = 0, e = 0;
    gorx_next_power_of_2_exp_int((l + 1) * L, &Ts, &e);
    b.is_stable = false;
    b.stab_length = Ts;
    b.stab_exponent = e;
    b.gamma_factor = rec.gamma[2];
    // For orders m >= 2 the steps below degree m are the factors 1 -+ x (the step of degree 2
    // being 1 + x, that of degree 3 having gamma = 0), hence Q^1_j = (1 + x) Q^2_{j-1}, and one
    // pair determines the other. Even m: Q^2_{D-2} is even, Q^2_{D-1} odd; odd m: Q^1_{D-1} is
    // odd, Q^1_D even - but only for D >= m: below it an odd number of factors 1 -+ x has no
    // parity, and such a block keeps all four functions at all nodes, as do orders 0 and 1
    // (whose stored values are exactly even or odd, so reading them equals mirroring).
    const bool halves = (set.flags & FPT_SYMMETRIC_BLOCKS) && m >= 2 && D >= m;
    if (!halves) {
        b.layout = block_layout::full;
        return 4 * std::int64_t{Ts};
    }
    b.layout = m % 2 == 0 ? block_layout::even_derived : block_layout::odd_derived;
    return Ts; // two vectors of Ts / 2
}

// The stabilised blocks of one transform all carry their degrees to P_0, P_1 with the same two
// families of associated polynomials, Q^1_j (m21 = Q^1_{D-1}, m22 = Q^1_D) and Q^2_j
// (m11 = Q^2_{D-2}, m12 = Q^2_{D-1}), at the nodes of their grid. So one forward run of each
// family per grid, up to the largest degree a block of that grid needs, gives every block of
// the grid at once: about Ts^2 / 2 steps per grid instead of 2 D Ts per block backwards from
// each D. Places the vectors of every stabilised block in `values` (in level and block order)
// and fills them.
void fill_stabilised(fpt_transform_record& r, const fpt_transform_set& set, const recurrence& rec,
                     double* values, std::int64_t stabilised_count) {
    // Targets of one grid and family: at most two per block.
    const auto first_targets =
        gorx::aligned_array<forward_target>::for_overwrite(2 * stabilised_count);
    const auto second_targets =
        gorx::aligned_array<forward_target>::for_overwrite(2 * stabilised_count);
    forward_target* first = first_targets.data();   // Q^1
    forward_target* second = second_targets.data(); // Q^2
    for (std::int32_t e = 2; e <= set.t; ++e) {
        std::int32_t n1 = 0, n2 = 0;
        for (std::int32_t tau = 1; tau < set.t; ++tau) {
            const std::int32_t L = 2 << tau, count = set.N / L;
            for (std::int32_t l = 0; l < count; ++l) {
                fpt_block& b = r.blocks[tau][l];
                if (b.is_stable || b.stab_exponent != e) continue;
                const std::int32_t Ts = b.stab_length, D = l * L + L / 2;
                const bool full = b.layout == block_layout::full;
                const std::int32_t V = full ? Ts : Ts / 2;
                const auto take = [&]() {
                    double* p = values;
                    values += V;
                    return p;
                };
                if (b.layout != block_layout::odd_derived) {
                    b.m11 = take();
                    b.m12 = take();
                    second[n2++] = {D - 2, V, b.m11};
                    second[n2++] = {D - 1, V, b.m12};
                }
                if (b.layout != block_layout::even_derived) {
                    b.m21 = take();
                    b.m22 = take();
                    first[n1++] = {D - 1, V, b.m21};
                    first[n1++] = {D, V, b.m22};
                }
            }
        }
        const auto by_degree = [](const forward_target& a, const forward_target& b) {
            return a.j < b.j;
        };
        std::sort(first, first + n1, by_degree);
        std::sort(second, second + n2, by_degree);
        const double* x = set.node_tables[e - 2];
        forward_values(x, first, n1, rec.alpha + 1, rec.beta + 1, rec.gamma + 1);
        forward_values(x, second, n2, rec.alpha + 2, rec.beta + 2, rec.gamma + 2);
    }
}

double* copy_of(fpt_transform_set& set, const double* source, std::int32_t count) {
    double* p = set.owned.array_for_overwrite<double>(count);
    std::copy(source, source + count, p);
    return p;
}

} // namespace
} // namespace gorx::fpt

void fpt_precompute(fpt_transform_set* set, std::int32_t m, double* alpha, double* beta,
                    double* gamma, std::int32_t k_start, double threshold) {
    if (set == nullptr || m < 0 || m >= set->transform_count || k_start < 0) return;
    fpt_transform_record& r = set->transforms[m];
    if (r.precomputed) return;
    const std::int32_t N = set->N, t = set->t;
    r.first_degree = k_start;
    r.gamma_0 = gamma[0];

    if (!(set->flags & FPT_DIRECT_ONLY)) {
        storage& owned = set->owned;
        r.level_alpha = owned.array_for_overwrite<double>(t - 1);
        r.level_beta = owned.array_for_overwrite<double>(t - 1);
        r.level_gamma = owned.array_for_overwrite<double>(t - 1);
        for (std::int32_t i = 2; i <= t; ++i) {
            r.level_alpha[i - 2] = alpha[std::int32_t{1} << i];
            r.level_beta[i - 2] = beta[std::int32_t{1} << i];
            r.level_gamma[i - 2] = gamma[std::int32_t{1} << i];
        }
        r.alpha_1 = alpha[1];
        r.beta_1 = beta[1];

        // Blocks entirely below k~ only ever see zero coefficients and are not built.
        const std::int64_t p = gorx_next_power_of_2(k_start);
        const std::int64_t k_tilde =
            std::max<std::int64_t>(0, std::min<std::int64_t>(k_start, p - 2));
        const recurrence rec{alpha, beta, gamma};
        fpt_block** blocks = owned.array<fpt_block*>(t);
        // The values of a level's ordinary blocks (at most 4N) are evaluated into one scratch
        // array and then moved into one allocation per level; the stabilised blocks' values,
        // whose number is known once every level is decided, share one more.
        double** block_values = owned.array<double*>(t);
        const auto scratch_values = gorx::aligned_array<double>::for_overwrite(4 * std::int64_t{N});
        double* scratch = scratch_values.data();
        std::int64_t stabilised_values = 0, stabilised_count = 0;
        for (std::int32_t tau = 1; tau < t; ++tau) {
            const std::int32_t L = 2 << tau, count = N / L;
            fpt_block* level = owned.array<fpt_block>(count);
            blocks[tau] = level;
            const auto first =
                static_cast<std::int32_t>(std::floor(static_cast<double>(k_tilde) / L));
            std::int64_t used = 0;
            for (std::int32_t l = first; l < count; ++l) {
                const std::int32_t V =
                    make_ordinary_block(level[l], *set, m, rec, tau, l, threshold, scratch + used);
                if (V > 0) {
                    used += 4 * std::int64_t{V};
                } else {
                    stabilised_values += plan_stabilised_block(level[l], *set, m, rec, tau, l);
                    ++stabilised_count;
                }
            }
            double* kept = owned.array_for_overwrite<double>(used);
            std::copy(scratch, scratch + used, kept);
            for (std::int32_t l = first; l < count; ++l) {
                fpt_block& b = level[l];
                if (!b.is_stable) continue;
                for (double** p : {&b.m11, &b.m12, &b.m21, &b.m22}) *p = kept + (*p - scratch);
            }
            block_values[tau] = kept;
        }
        block_values[0] = owned.array_for_overwrite<double>(stabilised_values);
        // The record takes the tables once they are complete; the storage owns them anyway.
        r.block_values = block_values;
        r.blocks = blocks;
        fill_stabilised(r, *set, rec, r.block_values[0], stabilised_count);
    }

    if (!(set->flags & FPT_FAST_ONLY)) {
        if (set->flags & FPT_BORROW_RECURRENCE) {
            r.alpha = alpha;
            r.beta = beta;
            r.gamma = gamma;
        } else {
            r.alpha = copy_of(*set, alpha, N + 1);
            r.beta = copy_of(*set, beta, N + 1);
            r.gamma = copy_of(*set, gamma, N + 1);
        }
    }
    r.precomputed = true;
}
