#pragma once

#include <memory>
#include <mutex>
#include <vector>

// A stop request shared between the thread that asks for it and the worker that runs a source.
// Set once and never cleared; every run makes a fresh flag.
class CancelFlag {
public:
    void cancel();
    bool isCancelled() const;

    // The flag of a thread that may outlive this one's holder is set together with this one, at once
    // when this one is set already, until it is taken off again.
    void addFollower(const std::shared_ptr<CancelFlag> &follower);
    void removeFollower(const CancelFlag *follower);

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::vector<std::shared_ptr<CancelFlag>> followers_;
};
