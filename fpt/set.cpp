// Creation and release of a polynomial-transform set: node tables, buffers and the cosine
// transforms of the lengths 4, 8, ..., 2N (fpt/cosine_transform.hpp), owned by the set's storage.
#include "fpt/set.hpp"

#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <cmath>
#include <memory>
#include <numbers>

namespace gorx::fpt {
namespace {

constexpr double pi = std::numbers::pi;

// Table of L nodes cos(pi (k + 1/2) / L). The second half is the exact negative of the first, so
// that blocks rebuilt by mirroring (x_{L-1-k} = -x_k) see the nodes they were evaluated at.
double* make_node_table(storage& owned, std::int32_t L) {
    double* x = owned.array_for_overwrite<double>(L);
    for (std::int32_t k = 0; k < L / 2; ++k) {
        x[k] = std::cos(pi / L * (k + 0.5));
        x[L - 1 - k] = -x[k];
    }
    return x;
}

// One transform of each length L_j = 4, 8, ..., 2N, planned on cascade_buffer and
// cosine_scratch.
fftw_plan* make_plans(fpt_transform_set& set, bool analysis, unsigned planner) {
    fftw_plan* plans = set.owned.plan_table(set.t);
    for (std::int32_t j = 0; j < set.t; ++j) {
        const std::int32_t L = 4 << j;
        plans[j] = cosine_plan(analysis, cosine_uses_redft(L), L, set.cascade_buffer,
                               set.cosine_scratch, planner);
    }
    return plans;
}

} // namespace

void set_deleter::operator()(fpt_transform_set* set) const noexcept {
    const gorx::fftw_planner_lock planning; // the storage destroys the set's FFTW plans
    std::destroy_at(set);
    gorx_free(set);
}

owned_set make_set() {
    owned_set set(gorx_alloc<fpt_transform_set>(1));
    std::construct_at(set.get());
    return set;
}

storage::~storage() {
    handles_.clear();
    for (const table<fftw_plan>& t : plan_tables_)
        for (std::int64_t i = 0; i < t.count; ++i)
            if (t.entries[i] != nullptr) fftw_destroy_plan(t.entries[i]);
    for (const table<pruned_plan>& t : pruned_tables_)
        for (std::int64_t i = 0; i < t.count; ++i) release_pruned_plan(t.entries[i]);
}

fftw_plan* storage::plan_table(std::int64_t count) {
    return listed(plan_tables_, count);
}

pruned_plan* storage::pruned_table(std::int64_t count) {
    return listed(pruned_tables_, count);
}

fpt_transform_set* storage::adopt_handle(owned_set handle) {
    const std::lock_guard lock(mutex_);
    handles_.push_back(std::move(handle));
    return handles_.back().get();
}

fftw_plan values_plan(fpt_transform_set& set, bool transposed, std::int32_t k_end) {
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

} // namespace gorx::fpt

using namespace gorx::fpt;

fpt_transform_set* fpt_init(std::int32_t transform_count, std::int32_t t, std::uint32_t flags) {
    if (transform_count < 1 || t < 1 || t > 29) return nullptr;
    const gorx::fftw_planner_lock planning;
    owned_set made = make_set();
    fpt_transform_set* set = made.get();
    storage& owned = set->owned;
    set->flags = flags;
    set->transform_count = transform_count;
    set->t = t;
    set->N = std::int32_t{1} << t;
    const std::int32_t N = set->N;
    set->transforms = owned.array<fpt_transform_record>(transform_count);

    set->node_tables = owned.array<double*>(t);
    for (std::int32_t j = 0; j < t; ++j) set->node_tables[j] = make_node_table(owned, 4 << j);

    const auto buffer = [&owned](std::int64_t count) {
        return owned.array_for_overwrite<gorx_complex>(count);
    };
    set->cascade_buffer = buffer(2 * N);
    set->aux_buffer = buffer(2 * N);
    set->cosine_scratch = buffer(2 * N);
    if (!(flags & FPT_DIRECT_ONLY)) {
        set->block_u = buffer(N);
        set->block_v = buffer(N);
        set->stab_first = buffer(2 * N);
        set->stab_second = buffer(2 * N);
        set->stab_derived = buffer(2 * N);
        set->pruned_scratch = buffer(4 * N);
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
    const unsigned planner = aligned_alike ? cosine_planner : cosine_planner | FFTW_UNALIGNED;
    set->analysis_plans = make_plans(*set, true, planner);
    set->synthesis_plans = make_plans(*set, false, planner);
    set->twiddle_tables = owned.array<gorx_complex*>(t);
    for (std::int32_t j = 0; j < t; ++j) {
        const std::int32_t L = 4 << j;
        if (!cosine_uses_redft(L)) set->twiddle_tables[j] = owned.adopt(cosine_twiddles(L));
    }

    bool pruned_made = true;
    if (!(flags & FPT_DIRECT_ONLY)) {
        set->pruned_plans = owned.pruned_table((t + 1) * (t + 1));
        for (std::int32_t e = 3; e <= t; ++e)
            for (std::int32_t h = 1; (4 << h) <= (1 << e); ++h)
                pruned_made &= make_pruned_plan(set->pruned_plans[e * (t + 1) + h], 1 << e, 1 << h,
                                                set->pruned_scratch, cosine_planner);
    }

    if (!(flags & FPT_DIRECT_ONLY)) {
        set->node_sum_tables = owned.array<double*>((t + 1) * (t + 1));
        for (std::int32_t e = 3; e <= t; ++e)
            for (std::int32_t h = 2; (1 << h) <= node_sum_limit && (2 << h) <= (1 << e); ++h)
                set->node_sum_tables[e * (t + 1) + h] = owned.adopt(node_sum_table(1 << e, 1 << h));
    }
    set->values_plans = owned.plan_table(N + 2);
    set->transposed_values_plans = owned.plan_table(N + 2);
    if (!(flags & FPT_FAST_ONLY)) {
        set->direct_nodes = owned.array_for_overwrite<double>(N + 1);
        set->direct_buffer = buffer(N + 1);
    }
    // A plan FFTW could not make would crash the transforms: no set then.
    if (!pruned_made) return nullptr;
    for (std::int32_t j = 0; j < t; ++j)
        if (set->analysis_plans[j] == nullptr || set->synthesis_plans[j] == nullptr) return nullptr;
    return made.release();
}

void fpt_finalize(fpt_transform_set* set) {
    if (set == nullptr || set->owner != nullptr) return; // a slot's handle goes with its set
    set_deleter{}(set);
}
