// fork() in a process whose team has workers: after a loop, or while another thread runs one.
// The child runs threaded loops and FFTW's threaded plans on a team of its own, or leaves at once
// through exit() (the static destructors); either way it ends with status 0. A child that hangs is
// killed after a bound no loaded machine comes near, and the test fails; it passes as soon as the
// child is done.
#include <gorx/threads.hpp>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define GORX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GORX_TSAN 1
#endif
#endif

namespace {

/// The child's wait status, or a description of what went wrong.
std::string wait_for(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
            if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
            return "status " + std::to_string(status);
        }
        if (done < 0) return "waitpid failed";
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return "still running after 300 s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

/// A loop of 2 items on 2 threads whose first item waits until a worker runs the second: it
/// returns only when the team has a worker that takes part.
void loop_with_a_worker() {
    std::atomic<bool> worker_ran{false};
    gorx::parallel_for(2, 2, [&](std::int64_t, int slot) {
        if (slot != 0)
            worker_ran = true;
        else
            while (!worker_ran) std::this_thread::yield();
    });
}

/// sum of 0 ... count-1 by a loop on `threads` threads, a partial sum per slot.
std::int64_t threaded_sum(int threads, std::int64_t count) {
    std::vector<std::int64_t> parts(static_cast<std::size_t>(threads), 0);
    gorx::parallel_for(threads, count, [&](std::int64_t i, int slot) {
        parts[static_cast<std::size_t>(slot)] += i;
    });
    return std::accumulate(parts.begin(), parts.end(), std::int64_t{0});
}

/// A two-dimensional FFT planned on 4 threads: FFTW runs its pieces as loops of the team.
class threaded_fft {
  public:
    threaded_fft() : data_(fftw_alloc_complex(n * n)) {
        gorx::prepare_fftw_threads();
        fftw_plan_with_nthreads(4);
        plan_ = fftw_plan_dft_2d(n, n, data_, data_, FFTW_FORWARD, FFTW_ESTIMATE);
        fftw_plan_with_nthreads(1);
    }
    threaded_fft(const threaded_fft&) = delete;
    threaded_fft& operator=(const threaded_fft&) = delete;
    ~threaded_fft() {
        fftw_destroy_plan(plan_);
        fftw_free(data_);
    }
    /// The transform of a fixed input.
    std::vector<double> run() {
        for (int i = 0; i < n * n; ++i) {
            data_[i][0] = i % 7;
            data_[i][1] = i % 3;
        }
        fftw_execute(plan_);
        return std::vector<double>(&data_[0][0], &data_[0][0] + 2 * n * n);
    }

  private:
    static constexpr int n = 256;
    fftw_complex* data_;
    fftw_plan plan_ = nullptr;
};

/// The child's part: threaded loops (the team's workers among their threads) and the threaded
/// FFT, or none of them.
[[noreturn]] void child(bool runs_loops, threaded_fft& fft, const std::vector<double>& expected) {
    bool ok = true;
    if (runs_loops) {
        loop_with_a_worker();
        ok = threaded_sum(4, 10000) == 10000 * 9999 / 2 && fft.run() == expected;
        loop_with_a_worker();
    }
    std::exit(ok ? 0 : 3);
}

TEST(TeamFork, TheChildRunsLoopsOfItsOwnOrLeavesCleanly) {
#ifdef GORX_TSAN
    GTEST_SKIP() << "ThreadSanitizer does not support threads in the child of a threaded fork";
#endif
    loop_with_a_worker(); // the parent's team has a worker
    threaded_fft fft;
    const std::vector<double> expected = fft.run();
    for (const bool during_a_loop : {false, true}) {
        for (const bool runs_loops : {true, false}) {
            const std::string what = std::string(during_a_loop ? "during" : "after") +
                                     " a loop, the child " +
                                     (runs_loops ? "runs loops" : "leaves at once");
            // During: another thread's loop holds the team, its two items waiting for release.
            std::atomic<int> inside{0};
            std::atomic<bool> release{false};
            std::thread running;
            if (during_a_loop) {
                running = std::thread([&] {
                    gorx::parallel_for(2, 2, [&](std::int64_t, int) {
                        inside.fetch_add(1);
                        while (!release) std::this_thread::yield();
                    });
                });
                while (inside.load() < 2) std::this_thread::yield();
            }
            std::fflush(nullptr);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0) << what;
            if (pid == 0) child(runs_loops, fft, expected);
            release = true;
            if (running.joinable()) running.join();
            EXPECT_EQ(wait_for(pid), "exit 0") << what;
        }
    }
    EXPECT_EQ(threaded_sum(4, 1000), 1000 * 999 / 2); // and the parent's team still serves
}

} // namespace
