/*
 * Hands a yes or no to a waiting worker through answer_, guarded by lock_; abandoned_ is never
 * cleared, so an abandoned question refuses later ones without running show.
 */
#include "SSH/PersonQuestion.h"

#include <chrono>

bool PersonQuestion::ask(int limitSeconds, const std::function<void()> &show) {
    {
        std::lock_guard guard(lock_);
        unanswered_ = false;
        if (abandoned_)
            return false;
        // An answer left from before is dropped ahead of show, since clearing it afterwards could
        // lose one given straight away.
        answer_.reset();
    }
    show();
    std::unique_lock guard(lock_);
    answered_.wait_for(guard, std::chrono::seconds(limitSeconds),
                       [this] { return answer_.has_value() || abandoned_; });
    const bool yes = !abandoned_ && answer_.value_or(false);
    unanswered_ = !abandoned_ && !answer_.has_value();
    answer_.reset();
    return yes;
}

bool PersonQuestion::wentUnanswered() {
    std::lock_guard guard(lock_);
    return unanswered_;
}

void PersonQuestion::answer(bool yes) {
    {
        std::lock_guard guard(lock_);
        answer_ = yes;
    }
    answered_.notify_all();
}

void PersonQuestion::abandon() {
    {
        std::lock_guard guard(lock_);
        abandoned_ = true;
    }
    answered_.notify_all();
}
