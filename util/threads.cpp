// The library's team of worker threads. The workers are started when a loop first asks for them
// and then wait for the next loop, spinning for a while before they sleep; a loop is announced
// through one atomic word and hands its items out through one atomic counter.
//
// Fork: a child process has only the thread that called fork, and copies of the parent's team
// whose workers do not exist there (and whose mutexes a vanished worker may hold). The child
// therefore leaves that copy alone, never joins its threads, and builds a team of its own at its
// first loop; pthread_atfork tells it that it is a child.
#include <gorx/threads.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fftw3.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define GORX_HAVE_MXCSR 1
#endif

namespace gorx {
namespace {

/// One loop: its items, the floating-point control word of the thread that started it, and the
/// first exception an item threw.
struct loop {
    threads_detail::item_function function = nullptr;
    void* context = nullptr;
    std::int64_t count = 0;
    std::atomic<std::int64_t> next{0};
    unsigned control_word = 0;
    std::atomic<bool> failed{false};
    std::exception_ptr error; ///< written by the thread that set `failed` first

    /// Runs items until none is left. An exception stops the loop: it is kept (the first one
    /// only), and no item starts after it.
    void run(int slot) noexcept {
        try {
            for (std::int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
                 i = next.fetch_add(1, std::memory_order_relaxed))
                function(context, i, slot);
        } catch (...) {
            if (!failed.exchange(true)) error = std::current_exception();
            next.store(count, std::memory_order_relaxed);
        }
    }
};

unsigned control_word() {
#ifdef GORX_HAVE_MXCSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

void set_control_word([[maybe_unused]] unsigned word) {
#ifdef GORX_HAVE_MXCSR
    _mm_setcsr(word);
#endif
}

/// Set in the workers, so that a loop started inside an item runs inline.
thread_local bool inside_loop = false;

/// Forks survived by this process: incremented in the child by the pthread_atfork handler, so a
/// team made before the latest fork belongs to an ancestor.
std::atomic<unsigned> forks_seen{0};

void count_fork_in_child() {
    forks_seen.fetch_add(1, std::memory_order_relaxed);
}

/// How long a worker looks for the next loop, and the caller for the end of its loop, before
/// sleeping. A transform runs a few loops with short serial parts between them: a worker that
/// sleeps between them is woken through the kernel, which costs tens of microseconds per loop
/// and thread (more in a virtual machine), as much as a loop of a small transform takes. Workers
/// idle for longer give their core back.
constexpr auto spin_time = std::chrono::microseconds(500);

/// The CPU's hint that this is a wait loop.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

/// Polls ready() until it holds or spin_time has passed (checking the clock every 64 polls);
/// returns whether it holds.
template <class Ready> bool spin_until(Ready&& ready) {
    const auto deadline = std::chrono::steady_clock::now() + spin_time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() > deadline) return ready();
    }
}

class team {
  public:
    explicit team(unsigned generation) : process_generation(generation) {}

    team(const team&) = delete;
    team& operator=(const team&) = delete;

    ~team() {
        stop_.store(true, std::memory_order_seq_cst);
        publish(0);
        for (std::thread& t : workers_) t.join();
    }

    /// The value of forks_seen when the team was made: the team belongs to this process while
    /// the two agree.
    const unsigned process_generation;

    /// Runs the loop on `threads` threads, or on the caller alone when a loop is running. With
    /// fewer workers than asked for (the system refused a thread), on those there are.
    void run(loop& job, int threads) {
        std::unique_lock busy(busy_, std::try_to_lock);
        if (!busy.owns_lock() || inside_loop) return job.run(0);
        try {
            while (static_cast<int>(workers_.size()) < threads - 1) {
                const int slot = static_cast<int>(workers_.size()) + 1;
                // The worker starts from the loops announced so far: the next one is its first,
                // even when the thread starts only after it has been announced.
                const std::uint64_t seen = word_.load(std::memory_order_relaxed) >> count_bits;
                workers_.emplace_back([this, slot, seen] { work(slot, seen); });
            }
        } catch (const std::system_error&) {
            threads = static_cast<int>(workers_.size()) + 1;
        }
        threads = std::min(threads, max_threads);
        // Only the workers of the loop (slot < threads) read current_, and the next loop starts
        // after all of them are done: current_ stays as written while any of them reads it.
        current_ = &job;
        running_.store(threads - 1, std::memory_order_relaxed);
        publish(threads);
        inside_loop = true;
        job.run(0);
        inside_loop = false;
        if (!spin_until([this] { return running_.load(std::memory_order_acquire) == 0; }))
            for (int left = running_.load(std::memory_order_acquire); left != 0;
                 left = running_.load(std::memory_order_acquire))
                running_.wait(left, std::memory_order_acquire);
        current_ = nullptr;
    }

  private:
    /// Most threads of a loop: the low bits of the announcement word hold the count.
    static constexpr int count_bits = 16;
    static constexpr int max_threads = (1 << count_bits) - 1;

    /// Announces a new loop of `threads` threads (0: none, as at the stop), waking the sleeping
    /// workers. A worker about to sleep counts itself in sleepers_ and then reads the word again
    /// (both sequentially consistent, as the store and the load here): either it sees the new
    /// word, or it is counted and is woken under the mutex, after which it rereads the word.
    void publish(int threads) {
        const std::uint64_t generation = (word_.load(std::memory_order_relaxed) >> count_bits) + 1;
        word_.store(generation << count_bits | static_cast<std::uint64_t>(threads),
                    std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) {
            { const std::lock_guard lock(mutex_); }
            wake_.notify_all();
        }
    }

    void work(int slot, std::uint64_t seen) {
        inside_loop = true;
        for (;;) {
            std::uint64_t word = 0;
            auto announced = [&] {
                word = word_.load(std::memory_order_seq_cst);
                return (word >> count_bits) != seen;
            };
            if (!spin_until(announced)) {
                std::unique_lock lock(mutex_);
                sleepers_.fetch_add(1, std::memory_order_seq_cst);
                while (!announced()) wake_.wait(lock);
                sleepers_.fetch_sub(1, std::memory_order_relaxed);
            }
            if (stop_.load(std::memory_order_acquire)) return;
            seen = word >> count_bits;
            if (slot >= static_cast<int>(word & max_threads)) continue; // not of this loop
            loop* job = current_;
            set_control_word(job->control_word);
            job->run(slot);
            if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
        }
    }

    std::mutex busy_;  ///< held by the thread whose loop runs
    std::mutex mutex_; ///< of the sleeping workers
    std::condition_variable wake_;
    std::vector<std::thread> workers_;
    loop* current_ = nullptr;
    /// The latest loop: its number (upper bits) and thread count (count_bits low bits).
    std::atomic<std::uint64_t> word_{0};
    std::atomic<int> sleepers_{0}; ///< workers asleep or about to sleep on wake_
    std::atomic<int> running_{0};  ///< workers of the current loop not yet done
    std::atomic<bool> stop_{false};
};

/// The process's team, made at the first loop and again at the first loop after a fork. An
/// ancestor's team is abandoned, not destroyed: its workers are not in this process.
class team_holder {
  public:
    team_holder() { pthread_atfork(nullptr, nullptr, count_fork_in_child); }
    team_holder(const team_holder&) = delete;
    team_holder& operator=(const team_holder&) = delete;

    ~team_holder() {
        team* t = current_.load(std::memory_order_acquire);
        if (t && t->process_generation == forks_seen.load(std::memory_order_relaxed)) delete t;
    }

    team& get() {
        const unsigned generation = forks_seen.load(std::memory_order_relaxed);
        team* t = current_.load(std::memory_order_acquire);
        while (!t || t->process_generation != generation) {
            auto* made = new team(generation);
            if (current_.compare_exchange_strong(t, made, std::memory_order_acq_rel)) return *made;
            delete made; // another thread of this process made one first (no workers yet)
        }
        return *t;
    }

  private:
    std::atomic<team*> current_{nullptr};
};

team& the_team() {
    static team_holder holder;
    return holder.get();
}

/// FFTW's loop callback: its njobs pieces as items of one loop.
void fftw_loop(void* (*work)(char*), char* jobdata, std::size_t elsize, int njobs, void*) {
    parallel_for(njobs, njobs, [&](std::int64_t i, int) {
        work(jobdata + elsize * static_cast<std::size_t>(i));
    });
}

} // namespace

int hardware_threads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace threads_detail {
void run(int threads, std::int64_t count, item_function function, void* context) {
    loop job;
    job.function = function;
    job.context = context;
    job.count = count;
    job.control_word = control_word();
    the_team().run(job, static_cast<int>(std::min<std::int64_t>(threads, count)));
    if (job.error) std::rethrow_exception(job.error);
}
} // namespace threads_detail

void prepare_fftw_threads() {
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_init_threads();
        fftw_threads_set_callback(fftw_loop, nullptr);
    });
}

} // namespace gorx
