/*
 * Turns the tail of a log file into events and the events into the set of names that are active
 * now. Data runs one way: read cuts the last bytes from the file and decodes them, events splits
 * the text into lines, parse makes at most one event of each line, and activeNames reduces the
 * list to the latest event per name. Nothing is kept between calls. Input that cannot be used
 * yields an empty list or no value, so a caller cannot tell a missing file from a quiet log.
 */
#include "RemoteStation/ActivityLogTail.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>

QList<ActivityLogTail::Event> ActivityLogTail::read(const QString &path, qint64 lastBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // With 1000 bytes in the file and 300 wanted, reading starts at 700; a file of 200 bytes is
    // read whole from 0. A negative lastBytes counts as 0 and gives no events.
    const qint64 size = std::max<qint64>(file.size(), 0);
    const qint64 wanted = std::max<qint64>(lastBytes, 0);
    const qint64 start = size > wanted ? size - wanted : 0;
    file.seek(start);
    const QByteArray bytes = file.read(std::min(wanted, size - start));
    file.close();
    if (bytes.isEmpty())
        return {};
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return events(text);
}

QList<ActivityLogTail::Event> ActivityLogTail::events(const QString &text) {
    static const QRegularExpression lineBreaks(
        QStringLiteral("\\r\\n|[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QList<Event> result;
    for (const QString &line : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        if (const auto event = parse(line))
            result.append(*event);
    }
    return result;
}

std::optional<QDateTime> ActivityLogTail::parseInternetDate(const QString &text) {
    static const QRegularExpression form(
        QStringLiteral("\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?(Z|([+-])(\\d{"
                       "2}):(\\d{2}))\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    int millisecond = 0;
    // The fraction is padded and cut to three digits, not rounded: "5" becomes 500, "25" becomes
    // 250 and "123456" becomes 123.
    if (match.hasCaptured(7))
        millisecond = (match.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int offsetHours = match.captured(10).toInt();
        const int offsetMinutes = match.captured(11).toInt();
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offset =
            (offsetHours * 3600 + offsetMinutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // The written time is taken as if it were UTC and the offset then subtracted, so
    // 14:03:12+01:00 becomes 13:03:12 UTC.
    const QDateTime local(date, time, QTimeZone::utc());
    return local.addSecs(-offset);
}

std::optional<ActivityLogTail::Event> ActivityLogTail::parse(const QString &line) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() <= 2)
        return std::nullopt;
    const auto date = parseInternetDate(words.takeFirst());
    if (!date)
        return std::nullopt;
    // A trailing exit code marks an end whatever the verb says, so it is removed first to leave
    // the verb as the last word.
    bool hasExitCode = false;
    if (words.last().startsWith(QLatin1String("exit="))) {
        words.removeLast();
        hasExitCode = true;
    }
    // Checked again because "<date> alpha exit=0" passes the first count but leaves no verb.
    if (words.size() < 2)
        return std::nullopt;
    // "<name> kept-replaced <folder>" names the folder of what a receive replaced; the folder's name
    // holds the station's name and may hold any word at all, so it is never read as a verb.
    if (words.indexOf(QLatin1String("kept-replaced"), 1) >= 0)
        return std::nullopt;
    const QString verb = words.takeLast().toLower();
    bool isStart = false;
    if (hasExitCode) {
        isStart = false;
    } else if (verb.contains(QLatin1String("end")) || verb.contains(QLatin1String("done")) ||
               verb.contains(QLatin1String("finish")) || verb.contains(QLatin1String("stop"))) {
        // End words are tested by substring, and "send-start" contains "end"; looking for "start"
        // here keeps such a verb a start.
        isStart = verb.contains(QLatin1String("start"));
    } else if (verb.contains(QLatin1String("start"))) {
        isStart = true;
    } else {
        return std::nullopt;
    }
    return Event{*date, words.join(QLatin1Char(' ')), isStart};
}

QSet<QString> ActivityLogTail::activeNames(const QList<Event> &events, const QDateTime &now, double within) {
    QHash<QString, Event> latest;
    for (const Event &event : events) {
        // On equal dates the later entry in the list wins, so an end logged in the same second as
        // its start replaces it.
        const auto kept = latest.constFind(event.name);
        if (kept == latest.constEnd() || kept->date <= event.date)
            latest.insert(event.name, event);
    }
    QSet<QString> active;
    for (const Event &event : std::as_const(latest)) {
        const double age = double(event.date.msecsTo(now)) / 1000.0;
        if (event.isStart && within > age)
            active.insert(event.name);
    }
    return active;
}
