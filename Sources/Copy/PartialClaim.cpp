/*
 * A claim inserts its key into one process-wide set under a mutex; only the object whose insert
 * succeeded erases it.
 */
#include "Copy/PartialClaim.h"

#include <mutex>
#include <unordered_set>

namespace {

std::mutex claimsLock;

std::unordered_set<std::string> &claims() {
    // Never deleted, so claims ending during exit still find it.
    static std::unordered_set<std::string> *held = new std::unordered_set<std::string>();
    return *held;
}

} // namespace

PartialClaim::PartialClaim(std::string key) : key_(std::move(key)) {
    std::lock_guard guard(claimsLock);
    held_ = claims().insert(key_).second;
}

PartialClaim::~PartialClaim() {
    if (!held_)
        return;
    std::lock_guard guard(claimsLock);
    claims().erase(key_);
}
