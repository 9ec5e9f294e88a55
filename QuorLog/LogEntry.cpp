#include "QuorLog/LogEntry.h"

QString LogEntry::formattedLine() const {
    // QDateTime::toString with a format always uses the C locale (ASCII digits, Gregorian),
    // and is safe to call from any thread.
    const QString date = timestamp.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QString line;
    line.reserve(date.size() + category.size() + message.size() + 8);
    line += date;
    line += QStringLiteral(" [");
    line += LogLevels::letter(level);
    line += QStringLiteral("] [");
    line += category;
    line += QStringLiteral("] ");
    line += message;
    return line;
}
