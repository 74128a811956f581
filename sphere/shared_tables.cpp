// Tables shared while alive: one object per content, found again by every transform that needs
// the same, released with the last of them.
#include <gorx/sphere.hpp>
#include <gorx/util.hpp>

#include <pthread.h>

#include <bit>
#include <map>
#include <mutex>
#include <tuple>

namespace gorx::sphere {
namespace {

// What decides the content of a tables object. The threshold matters only for a polynomial set
// and is compared by its bits (any double, NaN included, is a key).
struct content {
    std::int32_t n_max = 0;
    std::uint32_t flags = 0;
    std::uint32_t fpt_flags = 0;
    std::uint64_t threshold_bits = 0;

    friend bool operator<(const content& a, const content& b) {
        return std::tie(a.n_max, a.flags, a.fpt_flags, a.threshold_bits) <
               std::tie(b.n_max, b.flags, b.fpt_flags, b.threshold_bits);
    }
};

content content_of(std::int32_t bandwidth, double threshold, std::uint32_t flags,
                   std::uint32_t fpt_flags) {
    content c;
    std::int32_t t_max = 0;
    gorx_next_power_of_2_exp_int(bandwidth, &c.n_max, &t_max);
    c.flags = flags;
    c.fpt_flags = fpt_flags;
    const bool has_set = !(flags & VEXIL_NO_FAST) && c.n_max > direct_bandwidth_limit;
    c.threshold_bits = has_set ? std::bit_cast<std::uint64_t>(threshold) : 0;
    return c;
}

// One entry per content: its own lock, so that a build of one content does not hold up the
// others, while concurrent requests for the same content wait for the one build.
struct entry {
    std::mutex build;
    std::weak_ptr<const tables> live;
};

class cache {
  public:
    std::shared_ptr<const tables> get(std::int32_t bandwidth, double threshold, std::uint32_t flags,
                                      std::uint32_t fpt_flags, std::int32_t threads) {
        const std::shared_ptr<entry> e = find(content_of(bandwidth, threshold, flags, fpt_flags));
        const std::lock_guard lock(e->build);
        if (std::shared_ptr<const tables> t = e->live.lock()) return t;
        auto t = std::make_shared<const tables>(bandwidth, threshold, flags, fpt_flags, threads);
        e->live = t;
        return t;
    }

  private:
    std::shared_ptr<entry> find(const content& key) {
        const std::lock_guard lock(mutex_);
        // Entries of released tables go unless someone holds them (only this function hands
        // them out, under the same lock).
        std::erase_if(entries_, [](const auto& kv) {
            if (kv.second.use_count() != 1) return false;
            const std::lock_guard built(kv.second->build);
            return kv.second->live.expired();
        });
        std::shared_ptr<entry>& e = entries_[key];
        if (!e) e = std::make_shared<entry>();
        return e;
    }

    std::mutex mutex_;
    std::map<content, std::shared_ptr<entry>> entries_;
};

// Never destroyed: transforms of static objects may be released at exit after this file's statics
// would be. A child of fork() starts with an empty cache of its own: the parent's locks may be
// held by threads the child does not have (its transforms keep the tables they hold).
cache* shared = nullptr;

cache& the_cache() {
    static std::once_flag once;
    std::call_once(once, [] {
        shared = new cache;
        pthread_atfork(nullptr, nullptr, [] { shared = new cache; });
    });
    return *shared;
}

} // namespace

std::shared_ptr<const tables> shared_tables(std::int32_t bandwidth, double threshold,
                                            std::uint32_t flags, std::uint32_t fpt_flags,
                                            std::int32_t threads) {
    return the_cache().get(bandwidth, threshold, flags, fpt_flags, threads);
}

} // namespace gorx::sphere
