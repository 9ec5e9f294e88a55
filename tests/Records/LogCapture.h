/*
 * Swaps the sinks of the shared logger for one that keeps entries in memory and puts the earlier
 * list back on destruction, so nested captures must end in reverse order.
 */
#pragma once

#include "QuorLog/Log.h"
#include "QuorLog/LogSink.h"

#include <QMutex>
#include <QStringList>

#include <memory>

// Collects every line the shared logger passes while it lives, as "<category>: <message>".
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()), saved_(Log::shared().sinks()) {
        Log::shared().setSinks({sink_});
    }
    ~LogCapture() { Log::shared().setSinks(saved_); }

    QStringList lines() const {
        // The copy is made under the lock, so a caller can read it while other threads keep
        // logging.
        QMutexLocker lock(&sink_->mutex);
        return sink_->lines;
    }
    QList<LogEntry> entries() const {
        QMutexLocker lock(&sink_->mutex);
        return sink_->entries;
    }
    // Matches a whole line including its category prefix, not a part of one.
    bool contains(const QString &line) const { return lines().contains(line); }

private:
    struct Sink : LogSink {
        void write(const LogEntry &entry) override {
            QMutexLocker lock(&mutex);
            entries.append(entry);
            lines.append(entry.category + QStringLiteral(": ") + entry.message);
        }
        mutable QMutex mutex;
        QList<LogEntry> entries;
        QStringList lines;
    };
    std::shared_ptr<Sink> sink_;
    Log::SinkList saved_;
};
