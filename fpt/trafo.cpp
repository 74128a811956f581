// Fast polynomial transform: Chebyshev coefficients of f = sum_{k=k_start}^{k_end} x_k P_k.
//
// Level by level, each block of degrees s ... s+2n-1 described by polynomials (A0, A1) of
// P_s, P_{s+1} and (B0, B1) of P_{s+n}, P_{s+n+1} is merged into
//   A0 P_s + A1 P_{s+1} + B0 P_{s+n} + B1 P_{s+n+1}
//     = (A0 + g (M11 B0 + M12 B1)) P_s + (A1 + M21 B0 + M22 B1) P_{s+1},
// the products formed at Chebyshev nodes between cosine transforms; a stabilised block carries
// B0, B1 straight to P_0, P_1 instead. In the end f = A P_0 + B P_1 with
// P_1 = g0 (a1 x + b1), converted with x T_0 = T_1, x T_j = (T_{j-1} + T_{j+1}) / 2.
#include "fpt/cascade.hpp"
#include "fpt/derived_blocks.hpp"
#include "fpt/set.hpp"
#include "fpt/small_blocks.hpp"

#include <algorithm>

namespace gorx::fpt {
namespace {

// Grids Ts = 2^e that received stabilised contributions in this call (bit e).
struct stab_sums {
    unsigned first = 0;  // parts multiplying P_0
    unsigned second = 0; // parts multiplying P_1
    // Grids with blocks of derived layouts (bit e): stab_derived holds the sum Q of their q
    // (fpt/cascade.hpp); the layout and factor g are those of every such block of an order.
    unsigned derived = 0;
    block_layout layout = block_layout::full;
    double g = 0.0;
};

// The sum Q of the stabilised blocks of derived layouts on the grid of block b (G nodes),
// cleared at its first use in this call.
gorx_complex* derived_sum(fpt_transform_set& set, const fpt_block& b, std::int32_t G,
                          stab_sums& sums) {
    const unsigned bit = 1u << b.stab_exponent;
    gorx_complex* Q = set.stab_derived + stab_offset(G);
    if (!(sums.derived & bit)) std::fill(Q, Q + G, gorx_complex{});
    sums.derived |= bit;
    sums.layout = b.layout;
    sums.g = b.gamma_factor;
    return Q;
}

// The block step of level tau, block l (L = 2n, s = l L) on the cascade slice c = cascade + 2s:
// A0 = c[0, n), A1 = c[n, 2n), B0 = c[2n, 3n), B1 = c[3n, 4n); afterwards S0 = c[0, L) and
// S1 = c[L, 2L). A stabilised block leaves A0, A1 as S0, S1 and adds its node values to the
// sums of its grid, analysed once per grid by add_stabilised; so does the block of the top level.
// The ordinary blocks of the short levels run in the level loop (fpt/small_blocks.hpp).
void forward_block(fpt_transform_set& set, const fpt_block& b, std::int32_t tau, std::int32_t l,
                   bool top, stab_sums& sums) {
    const std::int32_t L = 2 << tau, n = L / 2;
    gorx_complex* c = set.cascade_buffer + 2 * l * L;
    gorx_complex* u = set.block_u;
    gorx_complex* v = set.block_v;
    const auto [G, table] = grid_of(b, tau);
    const bool derived = !b.is_stable && is_derived(b.layout);

    // A stabilised block of a derived layout with few coefficients adds its q = (a u + b v) w to
    // the sum of its grid by direct sums of its operands at the nodes (u, v being the
    // syntheses of B0, B1 with their first coefficients doubled, that is 2 p_u and 2 p_v).
    if (const double* sum_table = derived ? node_sums_for(set, b.stab_exponent, n) : nullptr) {
        const double *first, *second;
        derived_pair(b, first, second);
        node_sum_accumulate(sum_table, G, n, c + 2 * n, c + 3 * n, first, second,
                            b.layout == block_layout::even_derived, 1.0 / G,
                            derived_sum(set, b, G, sums));
        std::copy(c + n, c + 2 * n, c + 2 * n);
        std::fill(c + n, c + 2 * n, gorx_complex{});
        std::fill(c + 3 * n, c + 4 * n, gorx_complex{});
        return;
    }

    // A stabilised block's operands have n coefficients on a grid of G >= 4n nodes: the pruned
    // synthesis reads only those.
    const pruned_plan* pruned = b.is_stable ? nullptr : pruned_for(set, b.stab_exponent, n);
    const double g = b.gamma_factor, w = 1.0 / (2.0 * G);
    if (derived && pruned != nullptr) {
        // Read from the cascade before the slice is rearranged, the first coefficients doubled
        // (see below).
        const gorx_complex* values = pruned_synthesis_reordered(*pruned, c + 2 * n, c + 3 * n, 2.0);
        std::copy(c + n, c + 2 * n, c + 2 * n);
        std::fill(c + n, c + 2 * n, gorx_complex{});
        std::fill(c + 3 * n, c + 4 * n, gorx_complex{});
        accumulate_derived_reordered(b, values, values + G, derived_sum(set, b, G, sums), G, w);
        return;
    }
    // Doubling the first coefficient makes the synthesis give 2 p(x_i); after the product and
    // the factor 1/(2G) the analysis returns the coefficients with the first one doubled. The
    // products have degree < G, so nothing aliases. On a grid of L nodes the synthesis reads
    // the operands straight from the cascade.
    const bool direct = pruned == nullptr && G == L;
    if (direct) {
        synthesis_from(set, table, c + 2 * n, n, 2.0, u);
        synthesis_from(set, table, c + 3 * n, n, 2.0, v);
    } else {
        std::copy(c + 2 * n, c + 3 * n, u);
        std::copy(c + 3 * n, c + 4 * n, v);
        if (pruned == nullptr) {
            std::fill(u + n, u + G, gorx_complex{});
            std::fill(v + n, v + G, gorx_complex{});
        }
        u[0] *= 2.0;
        v[0] *= 2.0;
    }
    std::copy(c + n, c + 2 * n, c + 2 * n);
    std::fill(c + n, c + 2 * n, gorx_complex{});
    std::fill(c + 3 * n, c + 4 * n, gorx_complex{});

    const bool with_u = is_nonzero(g);
    const double* x = set.node_tables[table];
    if (derived) {
        if (!direct) {
            synthesis(set, table, u);
            synthesis(set, table, v);
        }
        accumulate_derived(b, u, v, derived_sum(set, b, G, sums), G, w);
        return;
    }
    if (pruned != nullptr) {
        pruned_synthesis(*pruned, u, v);
    } else if (!direct) {
        synthesis(set, table, u);
        synthesis(set, table, v);
    }

    // The block of the top level goes straight to the final pair as well: its products join
    // the sums of its grid (length L = Nk), analysed once with the stabilised blocks' there.
    if (!b.is_stable || top) {
        const unsigned bit = 1u << (b.is_stable ? tau + 1 : b.stab_exponent);
        gorx_complex* first = set.stab_first + stab_offset(G);
        gorx_complex* second = set.stab_second + stab_offset(G);
        if (!(sums.second & bit)) std::fill(second, second + G, gorx_complex{});
        if (with_u && !(sums.first & bit)) std::fill(first, first + G, gorx_complex{});
        sums.second |= bit;
        if (with_u) sums.first |= bit;
        multiply_block<false, true>(b, x, G, {u, v, first, second}, g, w, with_u);
        return;
    }

    multiply_block<false, false>(b, x, G, {u, v, u, v}, g, w, with_u);
    // The analyses add their coefficients (the first one halved) to S0, S1.
    if (with_u) analysis_to(set, table, u, c, L, true, 0.5);
    analysis_to(set, table, v, c + L, L, true, 0.5);
}

// target[0, 2^e) += the coefficients of the node values sum[0, 2^e) (sum is overwritten): the
// analysis with its first coefficient halved, its last step adding to the target.
void add_analysed(fpt_transform_set& set, std::int32_t e, gorx_complex* sum, gorx_complex* target) {
    analysis_to(set, e - 2, sum, target, std::int32_t{1} << e, true, 0.5);
}

// Analyses the stabilisation sums of every grid used and adds them to the final pair:
// aux[0, Ts) (multiplying P_0) and aux[Nk, Nk + Ts) (multiplying P_1).
void add_stabilised(fpt_transform_set& set, stab_sums& sums, std::int32_t Nk) {
    for (std::int32_t e = 2; e <= set.t; ++e) {
        const std::int32_t Ts = std::int32_t{1} << e;
        gorx_complex* first_sum = set.stab_first + stab_offset(Ts);
        gorx_complex* second_sum = set.stab_second + stab_offset(Ts);
        if (sums.derived & (1u << e)) {
            // The derived parts join the other blocks' sums of this grid.
            const unsigned bit = 1u << e;
            const bool with_first = is_nonzero(sums.g);
            if (!(sums.second & bit)) std::fill(second_sum, second_sum + Ts, gorx_complex{});
            if (with_first && !(sums.first & bit))
                std::fill(first_sum, first_sum + Ts, gorx_complex{});
            sums.second |= bit;
            if (with_first) sums.first |= bit;
            add_derived_parts(sums.layout, set.node_tables[e - 2], Ts, sums.g,
                              set.stab_derived + stab_offset(Ts), with_first ? first_sum : nullptr,
                              second_sum);
        }
        for (const bool second : {false, true}) {
            if (!((second ? sums.second : sums.first) & (1u << e))) continue;
            add_analysed(set, e, second ? second_sum : first_sum,
                         set.aux_buffer + (second ? Nk : 0));
        }
    }
}

} // namespace
} // namespace gorx::fpt

using namespace gorx::fpt;

void fpt_trafo(fpt_transform_set* set, std::int32_t m, const gorx_complex* x, gorx_complex* y,
               std::int32_t k_end, std::uint32_t flags) {
    if (!callable(set, m, k_end)) return;
    if (k_end <= 3) {
        fpt_trafo_direct(set, m, x, y, k_end, flags);
        return;
    }
    if (set->flags & FPT_DIRECT_ONLY) return;
    const fpt_transform_record& r = set->transforms[m];
    const std::int32_t k_start = r.first_degree;
    const cascade_shape shape(k_start, k_end);
    const std::int32_t Nk = shape.Nk, tk = shape.tk;
    const bool values = (flags & FPT_NODE_VALUES) != 0;
    // Coefficients to values at cos(pi (j + 1/2) / (k_end + 1)), in place on cascade_buffer.
    fftw_plan to_values = values ? values_plan(*set, false, k_end) : nullptr;
    if (values && to_values == nullptr) return; // no plan: y stays untouched

    // Degree k owns cascade[2k], cascade[2k+1]: the coefficients of T_0, T_1 of its multiplier.
    gorx_complex* c = set->cascade_buffer;
    gorx_complex* aux = set->aux_buffer;
    std::fill(aux, aux + 2 * Nk, gorx_complex{});
    std::fill(c, c + 2 * k_start, gorx_complex{});
    for (std::int32_t k = k_start; k < shape.top; ++k) {
        c[2 * k] = x[k - k_start];
        c[2 * k + 1] = 0.0;
    }
    std::fill(c + 2 * std::max(shape.top, k_start), c + 2 * Nk, gorx_complex{});
    // All of x is read by now. A top degree Nk folds in through
    // P_Nk = (alpha x + beta) P_{Nk-1} + gamma P_{Nk-2}.
    if (k_end == Nk) {
        const gorx_complex a = x[k_end - k_start];
        c[2 * (Nk - 2)] += r.level_gamma[tk - 2] * a;
        c[2 * (Nk - 1)] += r.level_beta[tk - 2] * a;
        c[2 * (Nk - 1) + 1] = r.level_alpha[tk - 2] * a;
    }

    stab_sums sums;
    for (std::int32_t tau = 1; tau < tk; ++tau) {
        const std::int32_t L = 2 << tau;
        const bool top = tau == tk - 1;
        // The short ordinary blocks by their direct sums, without a call per block.
        const bool small = !top && L <= small_block_limit;
        for (std::int32_t l = shape.first_block(L); l <= shape.last_block(L); ++l) {
            const fpt_block& b = r.blocks[tau][l];
            if (small && b.is_stable)
                small_block<true>(b, set->node_tables[tau - 1], L, c + 2 * l * L,
                                  is_nonzero(b.gamma_factor));
            else
                forward_block(*set, b, tau, l, top, sums);
        }
    }
    add_stabilised(*set, sums, Nk);

    // f = A P_0 + B P_1 with A = aux[0, Nk), B = aux[Nk, 2Nk).
    for (std::int32_t i = 0; i < 2 * Nk; ++i) aux[i] += c[i];
    const gorx_complex* A = aux;
    const gorx_complex* B = aux + Nk;
    const double g0 = r.gamma_0, a1 = r.alpha_1, b1 = r.beta_1, h = 0.5 * a1;
    gorx_complex* out = values ? c : y; // node values are formed in the planned array
    out[0] = g0 * (A[0] + b1 * B[0] + h * B[1]);
    out[1] = g0 * (A[1] + b1 * B[1] + a1 * (B[0] + 0.5 * B[2]));
    for (std::int32_t j = 2; j <= k_end - 2; ++j)
        out[j] = g0 * (A[j] + b1 * B[j] + h * (B[j - 1] + B[j + 1]));
    out[k_end - 1] = g0 * (A[k_end - 1] + b1 * B[k_end - 1] + h * B[k_end - 2]);
    out[k_end] = g0 * h * B[k_end - 1];

    if (values) {
        // 2 f(x_j) = REDFT01 of the coefficients with the first one doubled.
        c[0] *= 2.0;
        fftw_execute(to_values);
        for (std::int32_t j = 0; j <= k_end; ++j) y[j] = 0.5 * c[j];
    }
}
