#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// A look at a folder that a person's action waits for (a picked folder, where a dialog opens), asked on
// a worker: the folder's disk or server may stop answering, and the call then waits for as long as it
// does. The main thread waits for the answer at most `limit`; an answer that comes later goes to `late`
// on the main thread, or nowhere when there is none.
template <typename T> class BoundedLook {
public:
    static std::optional<T> ask(std::function<T()> look, std::chrono::milliseconds limit,
                                std::function<void(T)> late = {}) {
        auto shared = std::make_shared<Shared>();
        std::thread([shared, look = std::move(look), late = std::move(late)] {
            T answer = look();
            bool handOver = false;
            {
                const std::lock_guard lock(shared->mutex);
                handOver = shared->abandoned;
                if (!handOver)
                    shared->answer = answer;
            }
            shared->arrived.notify_all();
            QCoreApplication *application = QCoreApplication::instance();
            if (!handOver || !late || !application)
                return;
            QMetaObject::invokeMethod(
                application, [late, answer] { late(answer); }, Qt::QueuedConnection);
        }).detach();
        std::unique_lock lock(shared->mutex);
        if (shared->arrived.wait_for(lock, limit, [&] { return shared->answer.has_value(); }))
            return shared->answer;
        shared->abandoned = true;
        return std::nullopt;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<T> answer;
        bool abandoned = false;
    };
};
