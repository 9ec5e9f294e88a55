#pragma once

#include "QuorLog/Log.h"
#include "QuorLog/LogSink.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Collects every log entry while it lives, in place of the process's sinks, and puts the previous
// sinks back when it goes. Given a minimum level (debug, say), it also lets those lines through while
// it lives; only this sink sees them.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()), saved_(Log::shared().sinks()) {
        Log::shared().setSinks({sink_});
    }
    explicit LogCapture(LogLevel minimumLevel) : LogCapture() {
        savedLevel_ = Log::shared().minimumLevel();
        Log::shared().setMinimumLevel(minimumLevel);
    }
    ~LogCapture() {
        if (savedLevel_)
            Log::shared().setMinimumLevel(*savedLevel_);
        Log::shared().setSinks(saved_);
    }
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
    // The messages of one level, in order.
    QStringList messages(LogLevel level) const {
        QStringList out;
        for (const LogEntry &entry : entries()) {
            if (entry.level == level)
                out << entry.message;
        }
        return out;
    }
    bool contains(LogLevel level, const QString &text) const {
        for (const QString &message : messages(level)) {
            if (message.contains(text))
                return true;
        }
        return false;
    }
    // Called on the writing thread for every entry while this lives.
    void onEntry(std::function<void(const LogEntry &)> action) { sink_->setAction(std::move(action)); }
    // Every message joined, for "never mentions" checks.
    QString allText() const { return lines().join(QLatin1Char('\n')); }
    void clear() { sink_->clear(); }

private:
    class Sink : public LogSink {
    public:
        void write(const LogEntry &entry) override {
            std::function<void(const LogEntry &)> call;
            {
                QMutexLocker lock(&mutex_);
                entries_.append(entry);
                call = action_;
            }
            if (call)
                call(entry);
        }
        void setAction(std::function<void(const LogEntry &)> action) {
            QMutexLocker lock(&mutex_);
            action_ = std::move(action);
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
        std::function<void(const LogEntry &)> action_;
    };

    std::shared_ptr<Sink> sink_;
    Log::SinkList saved_;
    std::optional<LogLevel> savedLevel_;
};
