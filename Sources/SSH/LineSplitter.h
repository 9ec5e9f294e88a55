#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

// Cuts the bytes of a child's output into text lines. A carriage return ends a line as a line feed
// does, so each progress update that rsync ends with a carriage return arrives as a line of its
// own; empty lines are dropped. Bytes that are not UTF-8 arrive as U+FFFD.
class LineSplitter {
public:
    explicit LineSplitter(std::function<void(const QString &)> onLine);

    // Adds bytes and hands every line they complete to the handler (outside the lock).
    void feed(const QByteArray &bytes);
    // Hands the bytes after the last line break to the handler as one last line.
    void flush();

private:
    std::mutex lock_;
    QByteArray pending_;
    std::function<void(const QString &)> onLine_;
};
