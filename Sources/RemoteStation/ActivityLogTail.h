#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Reads the end of the receive helper's log and works out which stations are sending now. A line
// reads: an internet date-time, the station name (one or more words), a verb, and optionally a
// word "exit=<code>".
namespace ActivityLogTail {

struct Event {
    QDateTime date;
    QString name;
    bool isStart = false;

    friend bool operator==(const Event &, const Event &) = default;
};

// The events of the last `lastBytes` bytes of the file, in file order; none on any problem.
QList<Event> read(const QString &path, qint64 lastBytes);
// The events of the text's lines, in order; lines that do not parse are skipped.
QList<Event> events(const QString &text);
std::optional<Event> parse(const QString &line);
// "2025-03-01T14:03:12Z", "…12.250+01:00": full date, T, time with seconds and an optional
// fraction, Z or a numeric offset.
std::optional<QDateTime> parseInternetDate(const QString &text);
// Names whose latest event is a start less than `within` seconds old (a start in the future counts).
QSet<QString> activeNames(const QList<Event> &events, const QDateTime &now, double within);

} // namespace ActivityLogTail
