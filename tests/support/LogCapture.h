#pragma once

#include "QuorLog/Log.h"
#include "QuorLog/LogSink.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>

// Collects every log entry while it lives, in place of the process's sinks, and puts the previous
// sinks back when it goes.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()), saved_(Log::shared().sinks()) {
        Log::shared().setSinks({sink_});
    }
    ~LogCapture() { Log::shared().setSinks(saved_); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<LogEntry> entries() const { return sink_->entries(); }
    // "category<separator>message" per entry, in order.
    QStringList lines(const QString &separator = QStringLiteral("|")) const {
        QStringList out;
        for (const LogEntry &entry : entries())
            out << entry.category + separator + entry.message;
        return out;
    }
    // The messages of one category, in order.
    QStringList messages(const QString &category) const {
        QStringList out;
        for (const LogEntry &entry : entries()) {
            if (entry.category == category)
                out << entry.message;
        }
        return out;
    }
    // Every message joined, for "never mentions" checks.
    QString allText() const { return lines().join(QLatin1Char('\n')); }
    void clear() { sink_->clear(); }

private:
    class Sink : public LogSink {
    public:
        void write(const LogEntry &entry) override {
            QMutexLocker lock(&mutex_);
            entries_.append(entry);
        }
        QList<LogEntry> entries() const {
            QMutexLocker lock(&mutex_);
            return entries_;
        }
        void clear() {
            QMutexLocker lock(&mutex_);
            entries_.clear();
        }

    private:
        mutable QMutex mutex_;
        QList<LogEntry> entries_;
    };

    std::shared_ptr<Sink> sink_;
    Log::SinkList saved_;
};
