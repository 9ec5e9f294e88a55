/*
 * Builds a log entry from a message and its source location and hands it to each sink in turn, on
 * the calling thread. info and debug pass through the level check in log, while error and always
 * go straight to dispatch. The level and the sink list are the shared state; both are read and
 * replaced atomically, so either can be changed while other threads log.
 */
#include "QuorLog/Log.h"

#include "QuorLog/ConsoleLogSink.h"
#include "QuorLog/RotatingFileLogSink.h"

#include <cstring>

Log &Log::shared() {
    static Log instance;
    return instance;
}

Log::Log()
    : minimumLevel_(static_cast<int>(LogLevel::info)),
      sinks_(std::make_shared<const SinkList>(SinkList{std::make_shared<ConsoleLogSink>()})) {}

void Log::error(const QString &category, const QString &message, std::source_location loc) {
    dispatch(LogLevel::error, category, message, loc);
}

void Log::info(const QString &category, const QString &message, std::source_location loc) {
    log(LogLevel::info, category, message, loc);
}

void Log::debug(const QString &category, const QString &message, std::source_location loc) {
    log(LogLevel::debug, category, message, loc);
}

void Log::always(const QString &category, const QString &message, std::source_location loc) {
    // Recorded as info, yet written whatever the minimum level is.
    dispatch(LogLevel::info, category, message, loc);
}

void Log::log(LogLevel level, const QString &category, const QString &message, std::source_location loc) {
    // A greater number means a less important level, so those above the threshold are dropped.
    // Relaxed order is enough because the level guards no other data.
    if (static_cast<int>(level) > minimumLevel_.load(std::memory_order_relaxed))
        return;
    dispatch(level, category, message, loc);
}

LogLevel Log::minimumLevel() const {
    return static_cast<LogLevel>(minimumLevel_.load(std::memory_order_relaxed));
}

void Log::setMinimumLevel(LogLevel level) {
    minimumLevel_.store(static_cast<int>(level), std::memory_order_relaxed);
}

Log::SinkList Log::sinks() const {
    // Hands out a copy; altering it changes nothing until it is given to setSinks.
    return *sinks_.load();
}

void Log::setSinks(SinkList sinks) {
    // The list is swapped whole and never edited, so a dispatch still holding the old one finishes
    // with it.
    sinks_.store(std::make_shared<const SinkList>(std::move(sinks)));
}

std::shared_ptr<RotatingFileLogSink> Log::fileSink() const {
    const std::shared_ptr<const SinkList> list = sinks_.load();
    for (const std::shared_ptr<LogSink> &sink : *list) {
        // The cast gives null for null sinks and other kinds, so the first match is returned.
        if (auto file = std::dynamic_pointer_cast<RotatingFileLogSink>(sink))
            return file;
    }
    return nullptr;
}

QString Log::lastPathComponent(const char *path) {
    if (!path)
        return QString();
    const char *slash = std::strrchr(path, '/');
    // "a/b/c.cpp" gives "c.cpp"; a path without a slash is kept whole.
    return QString::fromUtf8(slash ? slash + 1 : path);
}

void Log::dispatch(LogLevel level, const QString &category, const QString &message,
                   const std::source_location &loc) {
    LogEntry entry;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.level = level;
    entry.category = category;
    entry.message = message;
    entry.file = lastPathComponent(loc.file_name());
    entry.line = static_cast<qint64>(loc.line());
    // One snapshot of the list, so a concurrent assignment cannot split an entry's delivery.
    const std::shared_ptr<const SinkList> list = sinks_.load();
    for (const std::shared_ptr<LogSink> &sink : *list) {
        if (sink)
            sink->write(entry);
    }
}
