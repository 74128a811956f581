// Bookkeeping of the spherical module state for the layer's transforms.
#include "reconstruction/module_tables.hpp"

#include <gorx/sphere.hpp>

#include <algorithm>
#include <map>

namespace gorx::reconstruction {
namespace {

// The live registrations and what the layer last built.
struct registry {
    std::map<std::uint64_t, table_need> live;
    std::uint64_t next_id = 1;
    bool built = false; // the module state is the one recorded below
    table_need what;    // what it was built for
    const double* alpha = nullptr;
    const fpt_transform_set* poly_set = nullptr;
};

registry& state() {
    static registry r;
    return r;
}

bool has_fast_set() {
    return !(wisdom.flags & VEXIL_NO_FAST) && wisdom.n_max > sphere::direct_bandwidth_limit;
}

// Whether the module state is still the one the layer built (not replaced by a vexil_forget and
// vexil_precompute of someone else).
bool still_ours(const registry& r) {
    return r.built && wisdom.ready && wisdom.alpha == r.alpha && wisdom.poly_set == r.poly_set;
}

bool serves(const registry& r, const table_need& need) {
    if (!wisdom.ready || (wisdom.flags & VEXIL_NO_TABLES) || !wisdom.alpha) return false;
    if (need.bandwidth > wisdom.n_max) return false;
    if (!need.fast || need.bandwidth <= sphere::direct_bandwidth_limit) return true;
    // The threshold of a set is known only for a set the layer built.
    return has_fast_set() && still_ours(r) && r.what.fast && r.what.threshold == need.threshold;
}

void build(registry& r, const table_need& what) {
    vexil_forget();
    const bool fast = what.fast && what.bandwidth > sphere::direct_bandwidth_limit;
    vexil_precompute_threads(what.bandwidth, what.threshold, fast ? 0u : VEXIL_NO_FAST, 0u,
                             what.threads);
    r.built = true;
    r.what = what;
    r.what.fast = fast;
    r.alpha = wisdom.alpha;
    r.poly_set = wisdom.poly_set;
}

// Builds for the largest bandwidth alive, with the fast set when any live transform needs it
// (threshold: the one of `need` if it is fast, else of the latest fast registration).
void rebuild_for_all(registry& r, const table_need& need) {
    table_need what = need;
    for (const auto& [id, other] : r.live) {
        what.bandwidth = std::max(what.bandwidth, other.bandwidth);
        what.threads = std::max(what.threads, other.threads);
        if (other.fast && other.bandwidth > sphere::direct_bandwidth_limit && !need.fast) {
            what.fast = true;
            what.threshold = other.threshold;
        }
    }
    build(r, what);
}

} // namespace

table_lease::table_lease(const table_need& need) : need_(need) {
    registry& r = state();
    if (r.live.empty())
        build(r, need);
    else if (!serves(r, need))
        rebuild_for_all(r, need);
    id_ = r.next_id++;
    r.live.emplace(id_, need);
}

table_lease::table_lease(table_lease&& other) noexcept : id_(other.id_), need_(other.need_) {
    other.id_ = 0;
}

table_lease::~table_lease() {
    if (id_ == 0) return;
    registry& r = state();
    r.live.erase(id_);
    if (r.live.empty()) {
        if (still_ours(r)) vexil_forget();
        r.built = false;
    }
}

void table_lease::ensure() const {
    registry& r = state();
    if (!serves(r, need_)) rebuild_for_all(r, need_);
    // A set built for fewer threads gets the slots of this need's (once).
    if (need_.fast) fpt_reserve_slots(wisdom.poly_set, need_.threads);
}

} // namespace gorx::reconstruction
