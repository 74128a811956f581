// The library's team of worker threads. The workers are started when a loop first asks for them
// and then wait for the next loop; a loop hands its items out through one atomic counter.
//
// Fork: a child process has only the thread that called fork, and copies of the parent's team
// whose workers do not exist there (and whose mutexes a vanished worker may hold). The child
// therefore leaves that copy alone, never joins its threads, and builds a team of its own at its
// first loop; pthread_atfork tells it that it is a child.
#include <gorx/threads.hpp>

#include <algorithm>
#include <atomic>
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

class team {
  public:
    explicit team(unsigned generation) : process_generation(generation) {}

    team(const team&) = delete;
    team& operator=(const team&) = delete;

    ~team() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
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
        {
            std::lock_guard lock(mutex_);
            try {
                while (static_cast<int>(workers_.size()) < threads - 1) {
                    const int slot = static_cast<int>(workers_.size()) + 1;
                    workers_.emplace_back([this, slot] { work(slot); });
                }
            } catch (const std::system_error&) {
                threads = static_cast<int>(workers_.size()) + 1;
            }
            current_ = &job;
            wanted_ = threads;
            running_ = threads - 1;
            ++generation_;
        }
        wake_.notify_all();
        inside_loop = true;
        job.run(0);
        inside_loop = false;
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
        current_ = nullptr;
    }

  private:
    void work(int slot) {
        inside_loop = true;
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (generation_ != seen && slot < wanted_); });
            if (stop_) return;
            seen = generation_;
            loop* job = current_;
            lock.unlock();
            set_control_word(job->control_word);
            job->run(slot);
            lock.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

    std::mutex busy_; ///< held by the thread whose loop runs
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    loop* current_ = nullptr;
    int wanted_ = 0;  ///< threads of the current loop: workers of slot < wanted_ take part
    int running_ = 0; ///< workers of the current loop not yet done
    std::uint64_t generation_ = 0;
    bool stop_ = false;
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
