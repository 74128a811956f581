// Transposed fast polynomial transform: x_k = sum_j y_j T(j, k), T(j, k) being output j of
// fpt_trafo for the unit input at degree k. The cascade runs downwards with every step of the
// forward transform replaced by its transpose. With C3 = REDFT01, C2 = REDFT10 and D = doubling
// of entry 0 one has C3^T = diag(1/2, 1, ..., 1) C2, hence (halve-first C2)^T = C3 and
// (C3 D)^T = C2: the synthesis runs without doubling and the analysis without halving. A zero
// factor g of a block, for which the forward form skips the part through P_s, skips its
// transpose here as well.
#include "fpt/cascade.hpp"
#include "fpt/derived_blocks.hpp"
#include "fpt/set.hpp"
#include "fpt/small_blocks.hpp"

#include <algorithm>

namespace gorx::fpt {
namespace {

// Grids Ts = 2^e whose synthesised final pair is in stab_first / stab_second (bit e).
struct stab_cache {
    unsigned first = 0;   // A' (multiplies P_0) at the Ts nodes
    unsigned second = 0;  // B' (multiplies P_1)
    unsigned derived = 0; // rho of the blocks of derived layouts (fpt/cascade.hpp)
};

// Node values of A' = aux[0, Ts) or B' = aux[Nk, Nk + Ts) on the grid Ts, synthesised once per
// call and grid: the transpose of summing the stabilised blocks before one analysis.
const gorx_complex* stab_values(fpt_transform_set& set, stab_cache& cache, bool second,
                                std::int32_t Ts, std::int32_t e, std::int32_t Nk) {
    gorx_complex* values = (second ? set.stab_second : set.stab_first) + stab_offset(Ts);
    unsigned& ready = second ? cache.second : cache.first;
    if (!(ready & (1u << e))) {
        const gorx_complex* source = set.aux_buffer + (second ? Nk : 0);
        synthesis_from(set, e - 2, source, Ts, 1.0, values);
        ready |= 1u << e;
    }
    return values;
}

// The factor rho that the stabilised blocks of derived layouts on the grid Ts share, in
// stab_derived, formed once per call and grid from A' and B' (the layout and g being those of
// every such block of an order).
const gorx_complex* derived_values(fpt_transform_set& set, stab_cache& cache, const fpt_block& b,
                                   std::int32_t Ts, std::int32_t e, std::int32_t Nk) {
    gorx_complex* rho = set.stab_derived + stab_offset(Ts);
    if (!(cache.derived & (1u << e))) {
        const double g = b.gamma_factor;
        const bool with_u = is_nonzero(g);
        const gorx_complex* A = with_u ? stab_values(set, cache, false, Ts, e, Nk) : nullptr;
        const gorx_complex* B = stab_values(set, cache, true, Ts, e, Nk);
        derived_rho(b.layout, set.node_tables[e - 2], Ts, g, 1.0 / (2.0 * Ts), with_u, A, B, rho);
        cache.derived |= 1u << e;
    }
    return rho;
}

// Transpose of forward_block (fpt/trafo.cpp) on the slice c = cascade + 2s: reads
// S0' = c[0, L), S1' = c[L, 2L) (a stabilised block reads the final pair A', B' instead) and
// leaves A0' = c[0, n), A1' = c[n, 2n), B0' = c[2n, 3n), B1' = c[3n, 4n). The ordinary blocks
// of the short levels run in the level loop (fpt/small_blocks.hpp).
void transposed_block(fpt_transform_set& set, const fpt_block& b, std::int32_t tau, std::int32_t l,
                      bool top, std::int32_t Nk, stab_cache& cache) {
    const std::int32_t L = 2 << tau, n = L / 2;
    gorx_complex* c = set.cascade_buffer + 2 * l * L;
    gorx_complex* u = set.block_u;
    gorx_complex* v = set.block_v;
    const auto [G, table] = grid_of(b, tau);
    const double g = b.gamma_factor, w = 1.0 / (2.0 * G);
    const bool with_u = is_nonzero(g);
    const double* x = set.node_tables[table];
    if (!b.is_stable && is_derived(b.layout)) {
        const gorx_complex* rho = derived_values(set, cache, b, G, b.stab_exponent, Nk);
        const pruned_plan* pruned = pruned_for(set, b.stab_exponent, n);
        // A0' = B0' of the slice; the n coefficients of a rho and b rho go to B0', B1'.
        std::copy(c + 2 * n, c + 3 * n, c + n);
        if (const double* sum_table = node_sums_for(set, b.stab_exponent, n)) {
            // Few coefficients: the analysis of a rho and b rho as direct sums at the nodes.
            const double *first, *second;
            derived_pair(b, first, second);
            node_sum_project(sum_table, G, n, rho, first, second,
                             b.layout == block_layout::even_derived, 2.0, c + 2 * n, c + 3 * n,
                             reinterpret_cast<double*>(set.pruned_scratch));
        } else if (pruned != nullptr) {
            gorx_complex* nodes = pruned_nodes(*pruned);
            scale_derived_reordered(b, rho, nodes, nodes + G, G);
            pruned_analysis_reordered(*pruned, c + 2 * n, c + 3 * n);
        } else {
            scale_derived(b, rho, u, v, G);
            analysis(set, table, u);
            analysis(set, table, v);
            std::copy(u, u + n, c + 2 * n);
            std::copy(v, v + n, c + 3 * n);
        }
        return;
    }

    block_operands operands{u, v, u, v};
    if (b.is_stable && top) {
        // S0', S1' of the top level are A', B' themselves: their node values on the grid Nk,
        // which the stabilised blocks of that grid read too.
        operands.in_u = with_u ? stab_values(set, cache, false, G, tau + 1, Nk) : nullptr;
        operands.in_v = stab_values(set, cache, true, G, tau + 1, Nk);
    } else if (b.is_stable) {
        if (with_u) synthesis_from(set, table, c, L, 1.0, u);
        synthesis_from(set, table, c + L, L, 1.0, v);
    } else {
        const std::int32_t e = b.stab_exponent;
        operands.in_u = with_u ? stab_values(set, cache, false, G, e, Nk) : nullptr;
        operands.in_v = stab_values(set, cache, true, G, e, Nk);
    }
    std::copy(c + 2 * n, c + 3 * n, c + n);

    multiply_block<true, false>(b, x, G, operands, g, w, with_u);
    // Only n coefficients of a stabilised block's products are kept: on a grid of G >= 4n nodes
    // the pruned analysis forms only those.
    const pruned_plan* pruned = b.is_stable ? nullptr : pruned_for(set, b.stab_exponent, n);
    if (pruned != nullptr) {
        pruned_analysis(*pruned, u, v);
        std::copy(u, u + n, c + 2 * n);
        std::copy(v, v + n, c + 3 * n);
    } else {
        analysis_to(set, table, u, c + 2 * n, n, false, 1.0);
        analysis_to(set, table, v, c + 3 * n, n, false, 1.0);
    }
}

} // namespace
} // namespace gorx::fpt

using namespace gorx::fpt;

void fpt_transposed(fpt_transform_set* set, std::int32_t m, gorx_complex* x, const gorx_complex* y,
                    std::int32_t k_end, std::uint32_t flags) {
    if (!callable(set, m, k_end)) return;
    if (k_end <= 3) {
        // The direct transposed form leaves y unchanged, so a const y may pass.
        fpt_transposed_direct(set, m, x, const_cast<gorx_complex*>(y), k_end, flags);
        return;
    }
    if (set->flags & FPT_DIRECT_ONLY) return;
    const fpt_transform_record& r = set->transforms[m];
    const std::int32_t k_start = r.first_degree;
    const cascade_shape shape(k_start, k_end);
    const std::int32_t Nk = shape.Nk, tk = shape.tk;
    gorx_complex* c = set->cascade_buffer;
    gorx_complex* aux = set->aux_buffer;

    // Y = aux[0, k_end]; y is consumed here, before anything is written to x.
    if (flags & FPT_NODE_VALUES) {
        // Transpose of the node-value step: REDFT10 of length k_end + 1 from cascade_buffer
        // into aux_buffer.
        fftw_plan plan = values_plan(*set, true, k_end);
        if (plan == nullptr) return; // no plan: x stays untouched
        std::copy(y, y + k_end + 1, c);
        fftw_execute(plan);
        for (std::int32_t j = 0; j <= k_end; ++j) aux[j] *= 0.5;
    } else {
        std::copy(y, y + k_end + 1, aux);
    }

    // Transpose of the final conversion: A' = c[0, Nk), B' = c[Nk, 2Nk).
    const double g0 = r.gamma_0, a1 = r.alpha_1, b1 = r.beta_1, h = 0.5 * a1;
    const gorx_complex* Y = aux;
    std::fill(c, c + 2 * Nk, gorx_complex{});
    for (std::int32_t j = 0; j < k_end; ++j) c[j] = g0 * Y[j];
    c[Nk] = g0 * (b1 * Y[0] + a1 * Y[1]);
    for (std::int32_t j = 1; j < k_end; ++j)
        c[Nk + j] = g0 * (h * (Y[j - 1] + Y[j + 1]) + b1 * Y[j]);
    // The stabilised blocks of every level read A', B' from aux.
    std::copy(c, c + 2 * Nk, aux);

    stab_cache cache;
    for (std::int32_t tau = tk - 1; tau >= 1; --tau) {
        const std::int32_t L = 2 << tau;
        const bool top = tau == tk - 1;
        // The short ordinary blocks by their direct sums, without a call per block.
        const bool small = !top && L <= small_block_limit;
        for (std::int32_t l = shape.first_block(L); l <= shape.last_block(L); ++l) {
            const fpt_block& b = r.blocks[tau][l];
            if (small && b.is_stable)
                small_block<false>(b, set->node_tables[tau - 1], L, c + 2 * l * L,
                                   is_nonzero(b.gamma_factor));
            else
                transposed_block(*set, b, tau, l, top, Nk, cache);
        }
    }

    for (std::int32_t k = k_start; k < shape.top; ++k) x[k - k_start] = c[2 * k];
    if (k_end == Nk)
        x[k_end - k_start] = r.level_gamma[tk - 2] * c[2 * (Nk - 2)] +
                             r.level_beta[tk - 2] * c[2 * (Nk - 1)] +
                             r.level_alpha[tk - 2] * c[2 * (Nk - 1) + 1];
}
