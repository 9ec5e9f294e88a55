#pragma once

#include "QuorLog/LogEntry.h"
#include "QuorLog/LogSink.h"
#include "QuorLog/RotatingFileLogSink.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <source_location>

// The process-wide logger. Every call is tested against the minimum level, stamped once and
// handed to each sink in list order on the calling thread.
class Log {
public:
    using SinkList = QList<std::shared_ptr<LogSink>>;

    static Log &shared();

    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    void error(const QString &category, const QString &message,
               std::source_location loc = std::source_location::current());
    void info(const QString &category, const QString &message,
              std::source_location loc = std::source_location::current());
    void debug(const QString &category, const QString &message,
               std::source_location loc = std::source_location::current());
    // Writes at info level whatever the minimum level (the launch banner).
    void always(const QString &category, const QString &message,
                std::source_location loc = std::source_location::current());
    void log(LogLevel level, const QString &category, const QString &message,
             std::source_location loc = std::source_location::current());

    LogLevel minimumLevel() const;
    void setMinimumLevel(LogLevel level);

    SinkList sinks() const;
    // Meant to be assigned once at start-up; readers on other threads keep the list they took.
    void setSinks(SinkList sinks);

    // The first rotating file sink in list order, or null.
    std::shared_ptr<RotatingFileLogSink> fileSink() const;

    // The last path component of a source path ("a/b/c.cpp" -> "c.cpp"; no "/" -> unchanged).
    static QString lastPathComponent(const char *path);

private:
    Log();
    void dispatch(LogLevel level, const QString &category, const QString &message,
                  const std::source_location &loc);

    std::atomic<int> minimumLevel_;
    std::atomic<std::shared_ptr<const SinkList>> sinks_;
};
