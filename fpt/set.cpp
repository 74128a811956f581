// Creation and release of a polynomial-transform set: node tables, buffers and the cosine
// transforms of the lengths 4, 8, ..., 2N (fpt/cosine_transform.hpp).
#include "fpt/set.hpp"

#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

template <class T> T* make_records(std::int64_t count) {
    T* p = gorx_alloc<T>(count);
    std::uninitialized_value_construct_n(p, count);
    return p;
}

// Table of L nodes cos(pi (k + 1/2) / L). The second half is the exact negative of the first, so
// that blocks rebuilt by mirroring (x_{L-1-k} = -x_k) see the nodes they were evaluated at.
double* make_node_table(std::int32_t L) {
    double* x = gorx_alloc<double>(L);
    for (std::int32_t k = 0; k < L / 2; ++k) {
        x[k] = std::cos(pi / L * (k + 0.5));
        x[L - 1 - k] = -x[k];
    }
    return x;
}

// One transform of each length L_j = 4, 8, ..., 2N, planned on cascade_buffer and
// cosine_scratch.
fftw_plan* make_plans(const fpt_transform_set& set, bool analysis, unsigned planner) {
    auto* plans = gorx_alloc<fftw_plan>(set.t);
    for (std::int32_t j = 0; j < set.t; ++j) {
        const std::int32_t L = 4 << j;
        plans[j] = fpt_cosine_plan(analysis, fpt_cosine_uses_redft(L), L, set.cascade_buffer,
                                   set.cosine_scratch, planner);
    }
    return plans;
}

void release_blocks(fpt_transform_record& r, std::int32_t t) {
    gorx_free(r.level_alpha);
    gorx_free(r.level_beta);
    gorx_free(r.level_gamma);
    r.level_alpha = r.level_beta = r.level_gamma = nullptr;
    if (r.blocks == nullptr) return;
    for (std::int32_t tau = 0; tau < t; ++tau) gorx_free(r.block_values[tau]);
    gorx_free(r.block_values);
    r.block_values = nullptr;
    for (std::int32_t tau = 1; tau < t; ++tau) gorx_free(r.blocks[tau]);
    gorx_free(r.blocks);
    r.blocks = nullptr;
}

} // namespace

fpt_transform_set* fpt_init(std::int32_t transform_count, std::int32_t t, std::uint32_t flags) {
    if (transform_count < 1 || t < 1 || t > 29) return nullptr;
    const gorx::fftw_planner_lock planning;
    auto* set = make_records<fpt_transform_set>(1);
    set->flags = flags;
    set->transform_count = transform_count;
    set->t = t;
    set->N = std::int32_t{1} << t;
    const std::int32_t N = set->N;
    set->transforms = make_records<fpt_transform_record>(transform_count);

    set->node_tables = gorx_alloc<double*>(t);
    for (std::int32_t j = 0; j < t; ++j) set->node_tables[j] = make_node_table(4 << j);

    set->cascade_buffer = gorx_alloc<gorx_complex>(2 * N);
    set->aux_buffer = gorx_alloc<gorx_complex>(2 * N);
    set->cosine_scratch = gorx_alloc<gorx_complex>(2 * N);
    if (!(flags & FPT_DIRECT_ONLY)) {
        set->block_u = gorx_alloc<gorx_complex>(N);
        set->block_v = gorx_alloc<gorx_complex>(N);
        set->stab_first = gorx_alloc<gorx_complex>(2 * N);
        set->stab_second = gorx_alloc<gorx_complex>(2 * N);
        set->stab_derived = gorx_alloc<gorx_complex>(2 * N);
        set->pruned_scratch = gorx_alloc<gorx_complex>(4 * N);
    }
    // The plans run later on the block operands, on aux_buffer and on the stabilisation sums
    // (at offsets of multiples of 4 complex values, 64 bytes). gorx_malloc gives all of them
    // FFTW's alignment; only an allocator hook could break that, and then the plans must not
    // rely on it.
    const int planned = fftw_alignment_of(reinterpret_cast<double*>(set->cascade_buffer));
    bool aligned_alike = true;
    for (gorx_complex* b : {set->aux_buffer, set->block_u, set->block_v, set->stab_first,
                            set->stab_second, set->stab_derived})
        if (b != nullptr && fftw_alignment_of(reinterpret_cast<double*>(b)) != planned)
            aligned_alike = false;
    const unsigned planner =
        aligned_alike ? fpt_cosine_planner : fpt_cosine_planner | FFTW_UNALIGNED;
    set->analysis_plans = make_plans(*set, true, planner);
    set->synthesis_plans = make_plans(*set, false, planner);
    set->twiddle_tables = gorx_alloc<gorx_complex*>(t);
    for (std::int32_t j = 0; j < t; ++j) {
        const std::int32_t L = 4 << j;
        set->twiddle_tables[j] = fpt_cosine_uses_redft(L) ? nullptr : fpt_cosine_twiddles(L);
    }

    bool pruned_made = true;
    if (!(flags & FPT_DIRECT_ONLY)) {
        set->pruned_plans = make_records<fpt_pruned_plan>((t + 1) * (t + 1));
        for (std::int32_t e = 3; e <= t; ++e)
            for (std::int32_t h = 1; (4 << h) <= (1 << e); ++h)
                pruned_made &= fpt_pruned_make(set->pruned_plans[e * (t + 1) + h], 1 << e, 1 << h,
                                               set->pruned_scratch, fpt_cosine_planner);
    }

    if (!(flags & FPT_DIRECT_ONLY)) {
        set->node_sum_tables = make_records<double*>((t + 1) * (t + 1));
        for (std::int32_t e = 3; e <= t; ++e)
            for (std::int32_t h = 2; (1 << h) <= fpt_node_sum_limit && (2 << h) <= (1 << e); ++h)
                set->node_sum_tables[e * (t + 1) + h] = fpt_node_sum_table(1 << e, 1 << h);
    }
    set->values_plans = make_records<fftw_plan>(N + 2);
    set->transposed_values_plans = make_records<fftw_plan>(N + 2);
    if (!(flags & FPT_FAST_ONLY)) {
        set->direct_nodes = gorx_alloc<double>(N + 1);
        set->direct_buffer = gorx_alloc<gorx_complex>(N + 1);
    }
    // A plan FFTW could not make would crash the transforms: no set then.
    if (!pruned_made) {
        fpt_finalize(set);
        return nullptr;
    }
    for (std::int32_t j = 0; j < t; ++j)
        if (set->analysis_plans[j] == nullptr || set->synthesis_plans[j] == nullptr) {
            fpt_finalize(set);
            return nullptr;
        }
    return set;
}

fftw_plan fpt_values_plan(fpt_transform_set& set, bool transposed, std::int32_t k_end) {
    fftw_plan& plan = (transposed ? set.transposed_values_plans : set.values_plans)[k_end + 1];
    if (plan != nullptr) return plan;
    const gorx::fftw_planner_lock planning;
    const int length[1] = {k_end + 1};
    const fftw_r2r_kind kinds[1] = {transposed ? FFTW_REDFT10 : FFTW_REDFT01};
    double* in = reinterpret_cast<double*>(set.cascade_buffer);
    double* out = transposed ? reinterpret_cast<double*>(set.aux_buffer) : in;
    plan = fftw_plan_many_r2r(1, length, 2, in, nullptr, 2, 1, out, nullptr, 2, 1, kinds,
                              FFTW_ESTIMATE);
    return plan;
}

void fpt_finalize(fpt_transform_set* set) {
    if (set == nullptr || set->owner != nullptr) return; // a slot's handle goes with its set
    const gorx::fftw_planner_lock planning;
    fpt_release_slots(*set);
    const bool borrowed = (set->flags & FPT_BORROW_RECURRENCE) != 0;
    for (std::int32_t m = 0; m < set->transform_count; ++m) {
        fpt_transform_record& r = set->transforms[m];
        release_blocks(r, set->t);
        if (!borrowed) {
            gorx_free(r.alpha);
            gorx_free(r.beta);
            gorx_free(r.gamma);
        }
        r.alpha = r.beta = r.gamma = nullptr;
    }
    gorx_free(set->transforms);
    for (std::int32_t j = 0; j < set->t; ++j) gorx_free(set->node_tables[j]);
    gorx_free(set->node_tables);
    gorx_free(set->cascade_buffer);
    gorx_free(set->aux_buffer);
    gorx_free(set->block_u);
    gorx_free(set->block_v);
    gorx_free(set->stab_first);
    gorx_free(set->stab_second);
    gorx_free(set->stab_derived);
    for (std::int32_t j = 0; j < set->t; ++j) {
        fftw_destroy_plan(set->synthesis_plans[j]);
        fftw_destroy_plan(set->analysis_plans[j]);
        gorx_free(set->twiddle_tables[j]);
    }
    for (fftw_plan* plans : {set->values_plans, set->transposed_values_plans}) {
        if (plans == nullptr) continue;
        for (std::int32_t length = 0; length <= set->N + 1; ++length)
            if (plans[length] != nullptr) fftw_destroy_plan(plans[length]);
        gorx_free(plans);
    }
    if (set->pruned_plans != nullptr)
        for (std::int32_t i = 0; i < (set->t + 1) * (set->t + 1); ++i)
            fpt_pruned_release(set->pruned_plans[i]);
    gorx_free(set->pruned_plans);
    if (set->node_sum_tables != nullptr)
        for (std::int32_t i = 0; i < (set->t + 1) * (set->t + 1); ++i)
            gorx_free(set->node_sum_tables[i]);
    gorx_free(set->node_sum_tables);
    gorx_free(set->pruned_scratch);
    gorx_free(set->synthesis_plans);
    gorx_free(set->analysis_plans);
    gorx_free(set->twiddle_tables);
    gorx_free(set->cosine_scratch);
    gorx_free(set->direct_nodes);
    gorx_free(set->direct_buffer);
    gorx_free(set);
}
