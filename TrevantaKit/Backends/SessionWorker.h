#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace TrevantaKit {

// The one thread on which a session talks to its server. run() hands it a job and waits for the
// result (or the exception); jobs run one at a time in the order they were handed in. A job that
// calls back into the same worker (a progress callback asking the session something) runs inline.
class SessionWorker {
public:
    SessionWorker();
    ~SessionWorker();
    SessionWorker(const SessionWorker &) = delete;
    SessionWorker &operator=(const SessionWorker &) = delete;

    template <class F> auto run(F &&job) -> decltype(job()) {
        using R = decltype(job());
        if (std::this_thread::get_id() == thread_.get_id())
            return job();
        std::packaged_task<R()> task(std::forward<F>(job));
        std::future<R> result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    // The job did not end within the time given to runWithin.
    struct TimedOut {};
    // Hands the job to the thread like run(), but waits for it at most `limit`; throws TimedOut when
    // it has not ended by then. It still runs later (the jobs after it wait behind it), so it must own
    // everything it uses. Its exception is thrown here when it ends in time.
    void runWithin(std::chrono::milliseconds limit, std::function<void()> job);

private:
    void post(std::function<void()> job);
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace TrevantaKit
