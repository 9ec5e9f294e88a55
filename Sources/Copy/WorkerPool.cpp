#include "Copy/WorkerPool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threads, bool lastInFirstOut) : lifo_(lastInFirstOut) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        if (stopping_)
            return;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            if (lifo_) {
                job = std::move(queue_.back());
                queue_.pop_back();
            } else {
                job = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        job();
    }
}

int WorkerPool::defaultCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}
