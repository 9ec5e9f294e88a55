#pragma once

#include "QuorLog/LogSink.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Keeps the newest entries in memory for a live view. Its state belongs to the main thread:
// write() may come from any thread and only posts the entry there.
class MemoryLogSink : public QObject, public LogSink, public std::enable_shared_from_this<MemoryLogSink> {
    Q_OBJECT
    Q_PROPERTY(QList<LogEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(qint64 capacity READ capacity WRITE setCapacity NOTIFY capacityChanged)

public:
    explicit MemoryLogSink(qint64 capacity, QObject *parent = nullptr);

    void write(const LogEntry &entry) override;

    // Oldest first, newest last.
    QList<LogEntry> entries() const { return entries_; }
    qint64 capacity() const { return capacity_; }
    // Does not trim by itself; the next write or load does.
    void setCapacity(qint64 capacity);

    // Main thread: adds the entry at the end, then drops the oldest beyond the capacity.
    void append(const LogEntry &entry);
    void clear();
    // Main thread: puts the last maxLines lines of a log file in front of the kept entries. A
    // file that cannot be read or is not UTF-8 changes nothing.
    void load(const QString &path, qint64 maxLines);

    // Reads one line in the formatted-line layout back into an entry; nothing for an empty
    // line. A line that does not start with a date becomes an info entry at the epoch.
    static std::optional<LogEntry> parse(const QString &line);
    // The entries' formatted lines joined with "\n".
    static QString text(const QList<LogEntry> &entries);

signals:
    void entriesChanged();
    void capacityChanged();

private:
    void trim();

    QList<LogEntry> entries_;
    qint64 capacity_;
};
