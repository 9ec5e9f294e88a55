#pragma once

#include "SSH/SSHBackground.h"
#include "SSH/SSHError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <type_traits>
#include <variant>

// A blocking worker thread uses the (blocking, one-call-at-a-time) SFTP session through a bounded
// wait: the call runs on a task thread of its own and hands its outcome back in a box, while the
// worker waits on a semaphore for at most the time limit. A call that does not return in time is
// neither stopped nor waited for; its late outcome is dropped with the box.

template <class T> struct ResultBox {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::mutex lock;
    // Empty as made; then the call's value or the error it threw.
    std::optional<std::variant<Value, std::exception_ptr>> _value;
};

// The body of the task: runs the call once, stores its outcome under the box's lock, then signals.
template <class T>
void bridgeTask(const std::function<T()> &operation, const std::shared_ptr<ResultBox<T>> &box,
                const std::shared_ptr<std::counting_semaphore<>> &semaphore) {
    std::variant<typename ResultBox<T>::Value, std::exception_ptr> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            operation();
            outcome = std::monostate();
        } else {
            outcome = operation();
        }
    } catch (...) {
        outcome = std::current_exception();
    }
    {
        std::lock_guard guard(box->lock);
        box->_value = std::move(outcome);
    }
    semaphore->release();
}

// Runs the call on a new thread and waits for it at most `timeoutSeconds`; returns its value or
// throws its error unchanged, or throws SSHError::stationStoppedAnswering when the time passes.
template <class T> T waitForAsync(double timeoutSeconds, std::function<T()> operation) {
    auto box = std::make_shared<ResultBox<T>>();
    auto semaphore = std::make_shared<std::counting_semaphore<>>(0);
    SSHBackground::start(
        [operation = std::move(operation), box, semaphore] { bridgeTask<T>(operation, box, semaphore); });
    const double limit = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, 1e7) : 0.0;
    const bool signalled = semaphore->try_acquire_for(
        std::chrono::milliseconds(static_cast<long long>(std::ceil(limit * 1000.0))));
    std::optional<std::variant<typename ResultBox<T>::Value, std::exception_ptr>> outcome;
    if (signalled) {
        std::lock_guard guard(box->lock);
        outcome = std::move(box->_value);
    }
    if (!outcome)
        throw SSHError::stationStoppedAnswering(timeoutSeconds);
    if (auto *error = std::get_if<std::exception_ptr>(&*outcome))
        std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<T>)
        return std::get<typename ResultBox<T>::Value>(std::move(*outcome));
}
