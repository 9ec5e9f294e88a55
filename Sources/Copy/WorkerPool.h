#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that take jobs from one queue. Stat and copy calls spend their time in the kernel, so
// several at once finish a folder tree sooner, on a local disk and even more so on a share.
class WorkerPool {
public:
    WorkerPool(int threads, bool lastInFirstOut);
    // Drops the jobs not started yet and waits for those running.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void submit(std::function<void()> job);

    // The number of workers the engine uses: the cores, at most four.
    static int defaultCount();

private:
    void work();

    const bool lifo_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
