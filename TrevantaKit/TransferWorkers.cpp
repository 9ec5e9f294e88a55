#include "TrevantaKit/TransferWorkers.h"

#include "QuorLog/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <libssh/libssh.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace TrevantaKit::TransferWorkers {

namespace {

// Work that has not ended after this long at exit is left to the operating system.
constexpr std::chrono::milliseconds kExitWait{3000};

struct State {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

// Never destroyed: threads that outlive the exit wait may still touch it.
State &state() {
    static State *shared = new State();
    return *shared;
}

void waitAtExit() {
    waitForAll(kExitWait);
}

} // namespace

void start(std::function<void()> work) {
    static std::once_flag registered;
    // Exit handlers run last-registered first; the logger and libssh's crypto (which registers its
    // own exit clean-up on first use) are made before ours is registered, so the wait runs first.
    std::call_once(registered, [] {
        Log::shared();
        unsigned char byte = 0;
        ssh_get_random(&byte, 1, 0);
        std::atexit(waitAtExit);
    });
    State &shared = state();
    {
        std::lock_guard guard(shared.lock);
        ++shared.running;
    }
    std::thread([work = std::move(work)]() mutable {
        try {
            work();
        } catch (...) {
        }
        // The work's captures (a session, say) go before the count drops.
        work = nullptr;
        State &shared = state();
        {
            std::lock_guard guard(shared.lock);
            --shared.running;
        }
        shared.idle.notify_all();
    }).detach();
}

bool waitForAll(std::chrono::milliseconds limit) {
    State &shared = state();
    std::unique_lock guard(shared.lock);
    return shared.idle.wait_for(guard, limit, [&] { return shared.running == 0; });
}

int running() {
    State &shared = state();
    std::lock_guard guard(shared.lock);
    return shared.running;
}

void onMainThread(std::function<void()> call) {
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
}

} // namespace TrevantaKit::TransferWorkers
