// Slots of a polynomial-transform set for calls from several threads: handles that share
// everything the precomputation made and own the buffers a call works in; the set's storage
// owns them.
#include "fpt/set.hpp"

#include "fpt/cosine_transform.hpp"
#include "fpt/pruned_transform.hpp"

#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace gorx::fpt {
namespace {

// A handle copies the set's fields and replaces the buffers a call writes. A new field must be
// looked at here: if calls write it, a handle needs its own.
static_assert(sizeof(set_fields) == 200 || sizeof(void*) != 8,
              "set_fields changed: check which fields make_handle must give its own");

owned_set make_handle(const fpt_transform_set& set) {
    owned_set made = make_set();
    fpt_transform_set* h = made.get();
    static_cast<set_fields&>(*h) = set;
    storage& owned = h->owned;
    const auto fresh = [&owned](std::int64_t count) { return owned.array<gorx_complex>(count); };
    const std::int64_t N = set.N;
    h->cascade_buffer = fresh(2 * N);
    h->aux_buffer = fresh(2 * N);
    h->cosine_scratch = fresh(2 * N);
    const bool fast = set.block_u != nullptr, direct = set.direct_buffer != nullptr;
    h->block_u = fast ? fresh(N) : nullptr;
    h->block_v = fast ? fresh(N) : nullptr;
    h->stab_first = fast ? fresh(2 * N) : nullptr;
    h->stab_second = fast ? fresh(2 * N) : nullptr;
    h->stab_derived = fast ? fresh(2 * N) : nullptr;
    h->pruned_scratch = fast ? fresh(4 * N) : nullptr;
    // The pruned plans run on the scratch they were made on: the handle makes its own (FFTW
    // finds the same algorithms again, so the handles compute with the set's rounding).
    if (set.pruned_plans != nullptr) {
        const std::int32_t t = set.t, records = (t + 1) * (t + 1);
        h->pruned_plans = owned.pruned_table(records);
        for (std::int32_t i = 0; i < records; ++i) {
            const pruned_plan& p = set.pruned_plans[i];
            if (p.T > 0)
                make_pruned_plan(h->pruned_plans[i], p.T, p.n, h->pruned_scratch, cosine_planner);
        }
    }
    h->direct_nodes = direct ? owned.array<double>(N + 1) : nullptr;
    h->direct_buffer = direct ? fresh(N + 1) : nullptr;
    // The node-values plans are made on the buffers they run on: the handle makes its own.
    h->values_plans = owned.plan_table(N + 2);
    h->transposed_values_plans = owned.plan_table(N + 2);
    h->slots = nullptr;
    h->slot_count = 1;
    h->owner = &set;
    return made;
}

} // namespace
} // namespace gorx::fpt

using namespace gorx::fpt;

void fpt_reserve_slots(fpt_transform_set* set, std::int32_t count) {
    if (set == nullptr || set->owner != nullptr || count <= set->slot_count) return;
    const gorx::fftw_planner_lock planning;
    // The new table and handles first: if one of them cannot be made, the set keeps its slots.
    fpt_transform_set** slots = set->owned.array<fpt_transform_set*>(count - 1);
    std::copy(set->slots, set->slots + (set->slot_count - 1), slots);
    std::vector<owned_set> made;
    for (std::int32_t s = set->slot_count; s < count; ++s) made.push_back(make_handle(*set));
    for (std::int32_t s = set->slot_count; s < count; ++s)
        slots[s - 1] = set->owned.adopt_handle(std::move(made[s - set->slot_count]));
    set->slots = slots;
    set->slot_count = count;
}

std::int32_t fpt_slot_count(const fpt_transform_set* set) {
    return set ? set->slot_count : 0;
}

fpt_transform_set* fpt_make_handle(fpt_transform_set* set) {
    if (set == nullptr || set->owner != nullptr) return nullptr;
    const gorx::fftw_planner_lock planning;
    return make_handle(*set).release();
}

void fpt_release_handle(fpt_transform_set* handle) {
    if (handle != nullptr) set_deleter{}(handle);
}

fpt_transform_set* fpt_slot(fpt_transform_set* set, std::int32_t slot) {
    if (set == nullptr || slot < 0 || slot >= set->slot_count) return nullptr;
    return slot == 0 ? set : set->slots[slot - 1];
}
