#include "TrevantaKit/TransferWorkers.h"

#include "QuorLog/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <libssh/libssh.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace TrevantaKit::TransferWorkers {

namespace {

const QString kWorkersCategory = QStringLiteral("transmit");
// How long work still running when the process ends is waited for: a disconnect from a server that
// answers takes milliseconds; one that stopped answering is not waited for past this.
constexpr std::chrono::milliseconds kExitWait{10000};

struct State {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
    // The process is leaving main: no new thread starts.
    bool drained = false;
};

// Never destroyed: threads that outlive the exit wait may still touch it.
State &state() {
    static State *shared = new State();
    return *shared;
}

void drainAtExit() {
    drain(kExitWait);
}

// The wait belongs to the application object's life, inside main: every global the work uses (Qt's
// date data, the logger, libssh's crypto) is still there. A process without one waits at exit, once.
void registerDrain() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        // Made before the exit handler is registered, so that they are destroyed after it runs.
        Log::shared();
        unsigned char byte = 0;
        ssh_get_random(&byte, 1, 0);
        qAddPostRoutine(drainAtExit);
        std::atexit(drainAtExit);
    });
}

void runHere(std::function<void()> &work) {
    try {
        work();
    } catch (...) {
    }
}

} // namespace

void start(std::function<void()> work) {
    registerDrain();
    State &shared = state();
    bool here = false;
    {
        std::lock_guard guard(shared.lock);
        here = shared.drained;
        if (!here)
            ++shared.running;
    }
    if (here) {
        // Nobody would wait for a thread now: the work is done before the caller goes on.
        runHere(work);
        return;
    }
    std::thread([work = std::move(work)]() mutable {
        runHere(work);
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

void drain(std::chrono::milliseconds limit, int status) {
    State &shared = state();
    int left = 0;
    {
        std::unique_lock guard(shared.lock);
        if (shared.drained)
            return;
        shared.drained = true;
        if (shared.idle.wait_for(guard, limit, [&] { return shared.running == 0; }))
            return;
        left = shared.running;
    }
    // Going on would destroy what that work still uses; the process ends without destroying anything.
    Log::shared().error(kWorkersCategory, QString::number(left) +
                                              QStringLiteral(" background task(s) still running after ") +
                                              QString::number(limit.count() / 1000.0) +
                                              QStringLiteral(" s at exit; ending the process now"));
    if (const auto file = Log::shared().fileSink())
        file->flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace TrevantaKit::TransferWorkers
