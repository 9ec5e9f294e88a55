#include "TrevantaKit/Backends/SessionWorker.h"

#include <memory>

namespace TrevantaKit {

SessionWorker::SessionWorker() : thread_([this] { loop(); }) {}

SessionWorker::~SessionWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SessionWorker::runWithin(std::chrono::milliseconds limit, std::function<void()> job) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        job();
        return;
    }
    // Shared with the job: a caller that stopped waiting leaves the outcome to the job alone.
    auto outcome = std::make_shared<std::promise<void>>();
    std::future<void> ended = outcome->get_future();
    post([job = std::move(job), outcome]() mutable {
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        // What the job holds goes before its caller hears of the end, never after the caller is gone.
        job = nullptr;
        if (failure)
            outcome->set_exception(failure);
        else
            outcome->set_value();
    });
    if (ended.wait_for(limit) != std::future_status::ready)
        throw TimedOut{};
    ended.get();
}

void SessionWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SessionWorker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace TrevantaKit
