#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// A yes-or-no question to the person, between a worker thread, which asks and waits, and the sheet
// that shows it and gives the person's answer on the main thread. Once abandoned (the sheet went, or
// the work that asked ended) it answers every question with no at once, so that no worker waits for
// an answer nobody can give.
class PersonQuestion {
public:
    // Runs `show` (which hands the question to the main thread), then waits at most `limitSeconds`
    // for the answer; no answer is no. Called on the worker thread.
    bool ask(int limitSeconds, const std::function<void()> &show);
    // Whether the last question asked ran out of time with no answer (neither given nor abandoned).
    bool wentUnanswered();
    void answer(bool yes);
    void abandon();

private:
    std::mutex lock_;
    std::condition_variable answered_;
    std::optional<bool> answer_;
    bool abandoned_ = false;
    bool unanswered_ = false;
};
