/*
 * Passes a stop request on from one flag to its followers. The mutex guards the flag and the
 * follower list, and followers are cancelled only after it is released.
 */
#include "Copy/CancelFlag.h"

#include <algorithm>

void CancelFlag::cancel() {
    std::vector<std::shared_ptr<CancelFlag>> followers;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        // Cancelling works on this copy, so a follower taken off meanwhile may still be cancelled.
        followers = followers_;
    }
    for (const std::shared_ptr<CancelFlag> &follower : followers)
        follower->cancel();
}

bool CancelFlag::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

void CancelFlag::addFollower(const std::shared_ptr<CancelFlag> &follower) {
    bool cancelled = false;
    {
        std::lock_guard guard(lock_);
        // Adding and reading under one lock leaves no gap: a cancel either finds the follower in
        // the list or has already set the flag read here.
        followers_.push_back(follower);
        cancelled = cancelled_;
    }
    if (cancelled)
        follower->cancel();
}

void CancelFlag::removeFollower(const CancelFlag *follower) {
    std::lock_guard guard(lock_);
    std::erase_if(followers_,
                  [follower](const std::shared_ptr<CancelFlag> &f) { return f.get() == follower; });
}
