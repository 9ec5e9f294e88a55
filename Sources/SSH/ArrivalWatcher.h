#pragma once

#include "SSH/StationEntry.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class LocalTree;

// Looks once a second, on a thread of its own, for each file that a transfer should deliver into
// the source folder, and reports how many files and bytes have arrived whenever that grows. A file
// counts as arrived when a regular file of the listed size stands at its place (the dates are
// confirmed after the transfer).
class ArrivalWatcher {
public:
    using Report = std::function<void(int files, qint64 bytes)>;

    ArrivalWatcher(const QString &destination, QList<StationEntry> pending, Report report);
    ~ArrivalWatcher();
    ArrivalWatcher(const ArrivalWatcher &) = delete;
    ArrivalWatcher &operator=(const ArrivalWatcher &) = delete;

    // First look one second from now, then every second.
    void start();
    // Ends the looks; a look in progress finishes first, and no report follows the return.
    void stop();
    // One look at the pending files (the watcher's thread, or a test while it is not started).
    void tick();

    int done() const { return done_; }
    qint64 bytes() const { return bytes_; }

private:
    bool hasArrived(const StationEntry &entry);

    QString destination_;
    QList<StationEntry> pending_;
    int done_ = 0;
    qint64 bytes_ = 0;
    Report report_;
    std::unique_ptr<LocalTree> tree_;

    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
