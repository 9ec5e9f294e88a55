/*
 * Counts the files of a transfer as they appear at their destination. The thread from start()
 * calls tick() each second; tick() drops arrived files from the pending list and reports the
 * totals on that same thread. The lock covers only the stop flag, so the totals are settled once
 * stop() has joined the thread.
 */
#include "SSH/ArrivalWatcher.h"

#include "SSH/LocalTree.h"

#include <chrono>

ArrivalWatcher::ArrivalWatcher(const QString &destination, QList<StationEntry> pending, Report report)
    : destination_(destination), pending_(std::move(pending)), report_(std::move(report)) {}

ArrivalWatcher::~ArrivalWatcher() {
    stop();
}

void ArrivalWatcher::start() {
    if (thread_.joinable())
        return;
    {
        std::lock_guard guard(lock_);
        stopping_ = false;
    }
    thread_ = std::thread([this] {
        auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            {
                std::unique_lock guard(lock_);
                if (wake_.wait_until(guard, next, [this] { return stopping_; }))
                    return;
            }
            tick();
            next += std::chrono::seconds(1);
            // A look due at 10.0 s that takes 2.5 s would leave the next at 11.0 s, already past;
            // it moves to 13.5 s instead of catching up in a burst.
            const auto now = std::chrono::steady_clock::now();
            if (next < now)
                next = now + std::chrono::seconds(1);
        }
    });
}

// Must not be called from the report, since a thread cannot join itself.
void ArrivalWatcher::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ArrivalWatcher::tick() {
    const int before = done_;
    pending_.removeIf([this](const StationEntry &entry) { return hasArrived(entry); });
    // Compares files, not bytes, because an empty file adds no bytes.
    if (done_ != before && report_)
        report_(done_, bytes_);
}

bool ArrivalWatcher::hasArrived(const StationEntry &entry) {
    // The folder may only appear once rsync has made it.
    if (!tree_ || !tree_->isOpen())
        // Only sizes are read here: letter case is the collection's to check.
        tree_ = std::make_unique<LocalTree>(destination_, LetterCase::Disk{});
    const auto info = tree_->regularFile(entry.rel);
    if (!info || info->size != entry.size)
        return false;
    ++done_;
    bytes_ += entry.size;
    return true;
}
