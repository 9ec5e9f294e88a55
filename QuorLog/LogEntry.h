#pragma once

#include "QuorLog/LogLevel.h"

#include <QDateTime>
#include <QString>

// One accepted log call, as every sink receives it.
struct LogEntry {
    QDateTime timestamp;
    LogLevel level = LogLevel::info;
    QString category;
    QString message;
    // The last path component of the caller's source file.
    QString file;
    qint64 line = 0;

    // "yyyy-MM-dd HH:mm:ss.SSS [L] [category] message" in local time; nothing is escaped, so
    // a message with line breaks gives a text with line breaks.
    QString formattedLine() const;
};
