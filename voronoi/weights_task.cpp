// The Voronoi weights on a thread of their own: the triangulation is one serial chain of a few
// seconds for 1e6 nodes, which can run beside the caller's threaded setup. The constructor waits
// while the loops before the triangulation use the team; from the triangulation on until the
// caller asks for the weights, the team is the caller's, and the area loop waits for it.
// The regions clipped one by one (large sets on several threads) need the team from start to
// end: they run before the constructor returns, so that a set the clipping gives up on is
// still triangulated beside the caller's setup.
#include "voronoi/layer.hpp"
#include "voronoi/weights.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/threads.hpp>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace gorx {

struct voronoi_weights_task::state {
    voronoi::unit_vectors u; // the nodes as the weight block takes them
    int threads = 1;
    weights_result result;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable wanted;
    bool started = false; // the triangulation has started: the team is the caller's
    bool asked = false;   // get() was called (or the task is being destroyed)
    std::thread worker;

    void ask() {
        {
            std::lock_guard lock(mutex);
            asked = true;
        }
        wanted.notify_all();
    }
    // The loops before the triangulation are done (or the weights are): the constructor returns.
    void release_caller() {
        {
            std::lock_guard lock(mutex);
            started = true;
        }
        wanted.notify_all();
    }
    void wait_until_started() {
        std::unique_lock lock(mutex);
        wanted.wait(lock, [this] { return started; });
    }
    void wait_until_asked() {
        std::unique_lock lock(mutex);
        wanted.wait(lock, [this] { return asked; });
    }
    void run() {
        try {
            result.weights.resize(u.x.size());
            result.warning = voronoi::voronoi_weights(
                static_cast<int>(result.weights.size()), u.x.data(), u.y.data(), u.z.data(),
                result.weights.data(), threads,
                {[this] { release_caller(); }, [this] { wait_until_asked(); }});
        } catch (...) {
            failure = std::current_exception();
        }
        release_caller();
    }
};

voronoi_weights_task::voronoi_weights_task(std::span<const node> nodes, int threads)
    : state_(std::make_unique<state>()) {
    voronoi::check_arguments(nodes, threads);
    state_->threads = voronoi::team_size(threads);
    state_->u = voronoi::unit_vectors_of(nodes, state_->threads);
    state_->worker = std::thread([s = state_.get()] { s->run(); });
    state_->wait_until_started();
}

voronoi_weights_task::~voronoi_weights_task() {
    if (state_ && state_->worker.joinable()) {
        state_->ask();
        state_->worker.join();
    }
}

weights_result voronoi_weights_task::get() {
    if (!state_->worker.joinable())
        throw error("gorx::voronoi_weights_task::get: the weights were taken already");
    state_->ask();
    state_->worker.join();
    if (state_->failure) std::rethrow_exception(state_->failure);
    return std::move(state_->result);
}

} // namespace gorx
