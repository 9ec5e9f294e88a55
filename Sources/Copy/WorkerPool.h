#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that take jobs from one queue. Stat and copy calls spend their time in the kernel, so
// several at once finish a folder tree sooner, on a local disk and even more so on a share.
class WorkerPool {
public:
    WorkerPool(int threads, bool lastInFirstOut);
    // Drops the jobs not started yet and waits for those running; after abandon(), waits for none.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void submit(std::function<void()> job);

    // A job waits in a call that may never return (a read from a frozen share): the pool is let go of
    // without waiting for its threads. Each ends once its job returns; until then it counts among the
    // waiting threads. The jobs must then hold what they touch themselves.
    void abandon() { abandoned_ = true; }

    // The threads of abandoned pools whose jobs have not returned yet, process-wide.
    static int waitingThreads();
    // Beyond this many, no run starts more threads on sources that may keep them.
    static constexpr int waitingThreadsLimit = 32;

    // The number of workers the engine uses: the cores, at most four.
    static int defaultCount();

private:
    struct Shared {
        explicit Shared(bool lastInFirstOut) : lifo(lastInFirstOut) {}
        const bool lifo;
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
        bool abandoned = false;
    };
    static void work(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> shared_;
    bool abandoned_ = false;
    std::vector<std::thread> threads_;
};
