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

using fpt_detail::clenshaw_lanes;
using fpt_detail::clenshaw_pairs;
using fpt_detail::clenshaw_pairs_all;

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

namespace {

struct recurrence {
    const double* alpha;
    const double* beta;
    const double* gamma;
};

// Fills `b` with ordinary block l of level tau (L = 2n); false when the threshold test fails.
bool make_ordinary_block(fpt_block& b, const fpt_transform_set& set, std::int32_t m,
                         const recurrence& rec, std::int32_t tau, std::int32_t l,
                         double threshold) {
    const std::int32_t L = 2 << tau, n = L / 2, s = l * L;
    // Above degree m the recurrence has beta = 0, so the four functions have the parities of
    // their degrees once every step they use (s+2 ... s+n+1) lies there.
    const bool symmetric =
        (set.flags & FPT_SYMMETRIC_BLOCKS) && (static_cast<double>(m) - 1.0) / L <= l;
    const std::int32_t V = symmetric ? n : L;
    const double* x = set.node_tables[tau - 1];
    double* w11 = gorx_alloc<double>(V);
    double* w12 = gorx_alloc<double>(V);
    double* w21 = gorx_alloc<double>(V);
    double* w22 = gorx_alloc<double>(V);
    const double* A = rec.alpha + s + 1;
    const double* B = rec.beta + s + 1;
    const double* G = rec.gamma + s + 1;
    bool stable = true;
    if (set.flags & FPT_SKIP_STABILITY_TEST) {
        clenshaw_pairs_all(x, V, n - 1, A, B, G, w11, w21);
        clenshaw_pairs_all(x, V, n, A, B, G, w12, w22);
    } else {
        stable = eval_clenshaw_thresh2(x, w11, w21, V, n - 1, A, B, G, threshold) == 0 &&
                 eval_clenshaw_thresh2(x, w12, w22, V, n, A, B, G, threshold) == 0;
    }
    if (!stable) {
        for (double* w : {w11, w12, w21, w22}) gorx_free(w);
        return false;
    }
    b.is_stable = true;
    b.m11 = w11;
    b.m12 = w12;
    b.m21 = w21;
    b.m22 = w22;
    b.gamma_factor = rec.gamma[s + 2];
    b.layout = symmetric ? fpt_block_layout::mirrored : fpt_block_layout::full;
    return true;
}

// Stabilised block l of level tau: D = s + n carried down to degrees 0 and 1 on the grid of
// Ts >= (l+1) L nodes, where the products (degree < (l+1) L) do not alias.
void make_stabilised_block(fpt_block& b, const fpt_transform_set& set, std::int32_t m,
                           const recurrence& rec, std::int32_t tau, std::int32_t l) {
    const std::int32_t L = 2 << tau, n = L / 2, D = l * L + n;
    int Ts = 0, e = 0;
    gorx_next_power_of_2_exp_int((l + 1) * L, &Ts, &e);
    const double* x = set.node_tables[e - 2];
    const double* A = rec.alpha + 1;
    const double* B = rec.beta + 1;
    const double* G = rec.gamma + 1;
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
        b.layout = fpt_block_layout::full;
        b.m11 = gorx_alloc<double>(Ts);
        b.m12 = gorx_alloc<double>(Ts);
        b.m21 = gorx_alloc<double>(Ts);
        b.m22 = gorx_alloc<double>(Ts);
        clenshaw_pairs_all(x, Ts, D - 1, A, B, G, b.m11, b.m21);
        clenshaw_pairs_all(x, Ts, D, A, B, G, b.m12, b.m22);
        return;
    }
    const std::int32_t V = Ts / 2;
    double* unused = reinterpret_cast<double*>(set.aux_buffer); // 4N doubles of scratch
    if (m % 2 == 0) {
        b.layout = fpt_block_layout::even_derived;
        b.m11 = gorx_alloc<double>(V);
        b.m12 = gorx_alloc<double>(V);
        clenshaw_pairs_all(x, V, D - 1, A, B, G, b.m11, unused);
        clenshaw_pairs_all(x, V, D, A, B, G, b.m12, unused);
    } else {
        b.layout = fpt_block_layout::odd_derived;
        b.m21 = gorx_alloc<double>(V);
        b.m22 = gorx_alloc<double>(V);
        clenshaw_pairs_all(x, V, D - 1, A, B, G, unused, b.m21);
        clenshaw_pairs_all(x, V, D, A, B, G, unused, b.m22);
    }
}

double* copy_of(const double* source, std::int32_t count) {
    double* p = gorx_alloc<double>(count);
    std::copy(source, source + count, p);
    return p;
}

} // namespace

void fpt_precompute(fpt_transform_set* set, std::int32_t m, double* alpha, double* beta,
                    double* gamma, std::int32_t k_start, double threshold) {
    if (set == nullptr || m < 0 || m >= set->transform_count || k_start < 0) return;
    fpt_transform_record& r = set->transforms[m];
    if (r.precomputed) return;
    const std::int32_t N = set->N, t = set->t;
    r.first_degree = k_start;
    r.gamma_0 = gamma[0];

    if (!(set->flags & FPT_DIRECT_ONLY)) {
        r.level_alpha = gorx_alloc<double>(t - 1);
        r.level_beta = gorx_alloc<double>(t - 1);
        r.level_gamma = gorx_alloc<double>(t - 1);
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
        r.blocks = gorx_alloc<fpt_block*>(t);
        r.blocks[0] = nullptr;
        for (std::int32_t tau = 1; tau < t; ++tau) {
            const std::int32_t L = 2 << tau, count = N / L;
            fpt_block* level = gorx_alloc<fpt_block>(count);
            std::uninitialized_value_construct_n(level, count);
            r.blocks[tau] = level;
            const auto first =
                static_cast<std::int32_t>(std::floor(static_cast<double>(k_tilde) / L));
            for (std::int32_t l = first; l < count; ++l)
                if (!make_ordinary_block(level[l], *set, m, rec, tau, l, threshold))
                    make_stabilised_block(level[l], *set, m, rec, tau, l);
        }
    }

    if (!(set->flags & FPT_FAST_ONLY)) {
        if (set->flags & FPT_BORROW_RECURRENCE) {
            r.alpha = alpha;
            r.beta = beta;
            r.gamma = gamma;
        } else {
            r.alpha = copy_of(alpha, N + 1);
            r.beta = copy_of(beta, N + 1);
            r.gamma = copy_of(gamma, N + 1);
        }
    }
    r.precomputed = true;
}
