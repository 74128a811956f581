// The Voronoi weights on a thread of their own: the triangulation is one serial chain of a few
// seconds for 1e6 nodes, which can run beside the caller's threaded setup. Until the caller asks
// for the weights its work may need the team: the loops before the triangulation then run on
// this thread alone, and the area loop waits.
#include "reconstruction/nodes.hpp"
#include "reconstruction/weights.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/threads.hpp>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace gorx {

struct voronoi_weights_task::state {
    std::vector<double> x; // the nodes as the weight block takes them
    int threads = 1;
    weights_result result;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable wanted;
    bool asked = false; // get() was called (or the task is being destroyed)
    std::thread worker;

    void ask() {
        {
            std::lock_guard lock(mutex);
            asked = true;
        }
        wanted.notify_all();
    }
    void wait_until_asked() {
        std::unique_lock lock(mutex);
        wanted.wait(lock, [this] { return asked; });
    }
    void run() {
        try {
            result.weights.resize(x.size() / 2);
            result.warning = reconstruction::voronoi_weights(
                static_cast<int>(result.weights.size()), x.data(), result.weights.data(), threads,
                [this] { wait_until_asked(); },
                [this] {
                    std::lock_guard lock(mutex);
                    return asked;
                });
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

voronoi_weights_task::voronoi_weights_task(std::span<const node> nodes, int threads)
    : state_(std::make_unique<state>()) {
    if (threads < 0)
        reconstruction::fail("gorx::voronoi_weights",
                             "threads must be >= 0 (0: every hardware thread), not " +
                                 std::to_string(threads));
    reconstruction::check_nodes(nodes, "gorx::voronoi_weights");
    state_->x.resize(2 * nodes.size());
    reconstruction::store_nodes(nodes, state_->x.data());
    state_->threads = threads == 0 ? hardware_threads() : threads;
    state_->worker = std::thread([s = state_.get()] { s->run(); });
}

voronoi_weights_task::~voronoi_weights_task() {
    if (state_ && state_->worker.joinable()) {
        state_->ask();
        state_->worker.join();
    }
}

weights_result voronoi_weights_task::get() {
    if (!state_->worker.joinable())
        reconstruction::fail("gorx::voronoi_weights_task::get", "the weights were taken already");
    state_->ask();
    state_->worker.join();
    if (state_->failure) std::rethrow_exception(state_->failure);
    return std::move(state_->result);
}

} // namespace gorx
