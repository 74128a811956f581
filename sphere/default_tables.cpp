// The module's default instance of the tables: the one vexil_precompute builds and vexil_forget
// releases, read by every plan without tables of its own.
#include <gorx/sphere.hpp>

#include <memory>

namespace gorx::sphere {
namespace {

// A plain pointer, never destroyed at exit: plans and precomputations of static objects may be
// released after this file's statics would be.
tables*& default_instance() {
    static tables* instance = nullptr;
    return instance;
}

} // namespace

const tables* default_tables() noexcept {
    return default_instance();
}

} // namespace gorx::sphere

void vexil_precompute(std::int32_t N, double threshold, std::uint32_t flags,
                      std::uint32_t fpt_flags) {
    vexil_precompute_threads(N, threshold, flags, fpt_flags, 1);
}

void vexil_precompute_threads(std::int32_t N, double threshold, std::uint32_t flags,
                              std::uint32_t fpt_flags, std::int32_t threads) {
    gorx::sphere::tables*& instance = gorx::sphere::default_instance();
    if (instance) return; // a precomputation is in force: it stays
    auto built = std::make_unique<gorx::sphere::tables>(N, threshold, flags, fpt_flags, threads);
    // The plans of the default instance run their orders on the set's slots.
    fpt_reserve_slots(built->poly_set(), threads);
    instance = built.release();
}

void vexil_forget() {
    gorx::sphere::tables*& instance = gorx::sphere::default_instance();
    delete instance;
    instance = nullptr;
}
