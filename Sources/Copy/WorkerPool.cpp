/*
 * Runs submitted jobs on a fixed number of threads that share one queue, its lock and its stop
 * flags. Each thread holds its own reference to that shared state, which therefore outlives the
 * pool when its threads are detached. Destruction empties the queue and wakes all threads, then
 * joins them or lets them go.
 */
#include "Copy/WorkerPool.h"

#include <algorithm>

namespace {

std::atomic<int> &waiting() {
    static std::atomic<int> count{0};
    return count;
}

} // namespace

WorkerPool::WorkerPool(int threads, bool lastInFirstOut) : shared_(std::make_shared<Shared>(lastInFirstOut)) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([shared = shared_] { work(shared); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->stopping = true;
        shared_->queue.clear();
        if (abandoned_) {
            shared_->abandoned = true;
            // Added under the lock that sets the flag, so a thread that sees `abandoned` is
            // already counted. Idle threads are counted too, and take themselves off on waking.
            waiting() += static_cast<int>(threads_.size());
        }
    }
    shared_->wake.notify_all();
    for (std::thread &thread : threads_) {
        if (abandoned_)
            thread.detach();
        else
            thread.join();
    }
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->stopping)
            return;
        shared_->queue.push_back(std::move(job));
    }
    shared_->wake.notify_one();
}

int WorkerPool::waitingThreads() {
    return waiting().load();
}

void WorkerPool::work(const std::shared_ptr<Shared> &shared) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(shared->lock);
            shared->wake.wait(guard, [&] { return shared->stopping || !shared->queue.empty(); });
            if (shared->stopping) {
                if (shared->abandoned)
                    waiting() -= 1;
                return;
            }
            if (shared->lifo) {
                job = std::move(shared->queue.back());
                shared->queue.pop_back();
            } else {
                job = std::move(shared->queue.front());
                shared->queue.pop_front();
            }
        }
        // Runs without the lock, so other workers can take jobs meanwhile. An exception that left
        // the job would end the process.
        job();
    }
}

int WorkerPool::defaultCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the number is unknown; that becomes one thread.
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}
