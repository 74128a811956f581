// Slots of a polynomial-transform set for calls from several threads: handles that share
// everything the precomputation made and own the buffers a call works in.
#include "fpt/set.hpp"

#include "fpt/cosine_transform.hpp"
#include "fpt/pruned_transform.hpp"

#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <memory>

namespace {

// A handle copies the set's record and replaces the buffers a call writes. A new field of the
// record must be looked at here: if calls write it, a handle needs its own.
static_assert(sizeof(fpt_transform_set) == 200 || sizeof(void*) != 8,
              "fpt_transform_set changed: check which fields make_handle must give its own");

template <class T> T* fresh(std::int64_t count) {
    T* p = gorx_alloc<T>(count);
    std::uninitialized_value_construct_n(p, count);
    return p;
}

fpt_transform_set* make_handle(const fpt_transform_set& set) {
    auto* h = gorx_alloc<fpt_transform_set>(1);
    std::construct_at(h, set);
    const std::int64_t N = set.N;
    h->cascade_buffer = fresh<gorx_complex>(2 * N);
    h->aux_buffer = fresh<gorx_complex>(2 * N);
    h->cosine_scratch = fresh<gorx_complex>(2 * N);
    const bool fast = set.block_u != nullptr, direct = set.direct_buffer != nullptr;
    h->block_u = fast ? fresh<gorx_complex>(N) : nullptr;
    h->block_v = fast ? fresh<gorx_complex>(N) : nullptr;
    h->stab_first = fast ? fresh<gorx_complex>(2 * N) : nullptr;
    h->stab_second = fast ? fresh<gorx_complex>(2 * N) : nullptr;
    h->stab_derived = fast ? fresh<gorx_complex>(2 * N) : nullptr;
    h->pruned_scratch = fast ? fresh<gorx_complex>(4 * N) : nullptr;
    // The pruned plans run on the scratch they were made on: the handle makes its own (FFTW
    // finds the same algorithms again, so the handles compute with the set's rounding).
    if (set.pruned_plans != nullptr) {
        const std::int32_t t = set.t, records = (t + 1) * (t + 1);
        h->pruned_plans = fresh<fpt_pruned_plan>(records);
        for (std::int32_t i = 0; i < records; ++i) {
            const fpt_pruned_plan& p = set.pruned_plans[i];
            if (p.T > 0)
                fpt_pruned_make(h->pruned_plans[i], p.T, p.n, h->pruned_scratch,
                                fpt_cosine_planner);
        }
    }
    h->direct_nodes = direct ? fresh<double>(N + 1) : nullptr;
    h->direct_buffer = direct ? fresh<gorx_complex>(N + 1) : nullptr;
    // The node-values plans are made on the buffers they run on: the handle makes its own.
    h->values_plans = fresh<fftw_plan>(N + 2);
    h->transposed_values_plans = fresh<fftw_plan>(N + 2);
    h->slots = nullptr;
    h->slot_count = 1;
    h->owner = &set;
    return h;
}

void release_handle(fpt_transform_set* h) {
    for (gorx_complex* b :
         {h->cascade_buffer, h->aux_buffer, h->cosine_scratch, h->block_u, h->block_v,
          h->stab_first, h->stab_second, h->stab_derived, h->pruned_scratch, h->direct_buffer})
        gorx_free(b);
    if (h->pruned_plans != nullptr) {
        const std::int32_t records = (h->t + 1) * (h->t + 1);
        for (std::int32_t i = 0; i < records; ++i) fpt_pruned_release(h->pruned_plans[i]);
        gorx_free(h->pruned_plans);
    }
    gorx_free(h->direct_nodes);
    for (fftw_plan* plans : {h->values_plans, h->transposed_values_plans}) {
        for (std::int32_t length = 0; length <= h->N + 1; ++length)
            if (plans[length] != nullptr) fftw_destroy_plan(plans[length]);
        gorx_free(plans);
    }
    gorx_free(h);
}

} // namespace

void fpt_release_slots(fpt_transform_set& set) {
    for (std::int32_t s = 1; s < set.slot_count; ++s) release_handle(set.slots[s - 1]);
    gorx_free(set.slots);
    set.slots = nullptr;
    set.slot_count = 1;
}

void fpt_reserve_slots(fpt_transform_set* set, std::int32_t count) {
    if (set == nullptr || set->owner != nullptr || count <= set->slot_count) return;
    const gorx::fftw_planner_lock planning;
    auto** slots = gorx_alloc<fpt_transform_set*>(count - 1);
    std::copy(set->slots, set->slots + (set->slot_count - 1), slots);
    for (std::int32_t s = set->slot_count; s < count; ++s) slots[s - 1] = make_handle(*set);
    gorx_free(set->slots);
    set->slots = slots;
    set->slot_count = count;
}

std::int32_t fpt_slot_count(const fpt_transform_set* set) {
    return set ? set->slot_count : 0;
}

fpt_transform_set* fpt_make_handle(fpt_transform_set* set) {
    if (set == nullptr || set->owner != nullptr) return nullptr;
    const gorx::fftw_planner_lock planning;
    return make_handle(*set);
}

void fpt_release_handle(fpt_transform_set* handle) {
    if (handle == nullptr) return;
    const gorx::fftw_planner_lock planning;
    release_handle(handle);
}

fpt_transform_set* fpt_slot(fpt_transform_set* set, std::int32_t slot) {
    if (set == nullptr || slot < 0 || slot >= set->slot_count) return nullptr;
    return slot == 0 ? set : set->slots[slot - 1];
}
