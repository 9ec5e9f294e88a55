// A look the main thread waits for is bounded: an answer in time is used at once, a late one reaches the
// main thread when it comes and never the waiting call.
#include "App/BoundedLook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A disk that answers only when told to; the worker keeps it alive past the test.
struct SlowFolder {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;

    void release() {
        {
            const std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
    }
    int look() {
        std::unique_lock guard(lock);
        opened.wait_for(guard, 30s, [this] { return open; });
        return 7;
    }
};

TEST(BoundedLook, AnAnswerInTimeIsUsedAndALateOneComesOnTheMainThread) {
    int lateCalls = 0;
    EXPECT_EQ(BoundedLook<int>::ask([] { return 3; }, 5000ms, [&](int) { ++lateCalls; }), 3);

    auto disk = std::make_shared<SlowFolder>();
    std::optional<int> late;
    Qt::HANDLE lateThread = nullptr;
    QElapsedTimer waited;
    waited.start();
    const std::optional<int> answer = BoundedLook<int>::ask([disk] { return disk->look(); }, 200ms,
                                                            [&](int value) {
                                                                late = value;
                                                                lateThread = QThread::currentThreadId();
                                                            });
    EXPECT_FALSE(answer.has_value());
    EXPECT_LT(waited.elapsed(), 10000) << "the waiting call ends at its limit, not with the disk";
    disk->release();
    QElapsedTimer timer;
    timer.start();
    while (!late && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_EQ(late, 7);
    EXPECT_EQ(lateThread, QThread::currentThreadId());
    QCoreApplication::processEvents();
    EXPECT_EQ(lateCalls, 0) << "an answer in time is not handed over again";
}

} // namespace
