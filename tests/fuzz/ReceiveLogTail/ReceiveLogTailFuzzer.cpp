// The receive helper's log, read through windows of its last bytes the way the Backup Station reads
// it at every rescan. Windows start anywhere: inside a line, inside a character, between a
// carriage return and its line feed. Each window gives the events of its own text, no more than it
// can hold, and the whole file's events but for the line the window cuts; each event written as the
// helper writes it reads back the same.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "RemoteStation/ActivityLogTail.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>

namespace {

using ActivityLogTail::Event;

QTemporaryFile *logFile = nullptr;

// The shortest line that gives an event: a date without a fraction, a one-letter name, a
// one-letter verb, and its line break.
constexpr qsizetype kShortestLine = 25;

std::optional<QString> utf8Text(const QByteArray &bytes) {
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isSuffix(const QList<Event> &part, const QList<Event> &whole) {
    return part.size() <= whole.size() && whole.mid(whole.size() - part.size()) == part;
}

bool holdsLineBreak(const QString &text) {
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

void checkEvent(const Event &event) {
    FuzzCheck::require(event.date.isValid(), "an event has a time");
    FuzzCheck::require(!event.name.isEmpty() && !holdsLineBreak(event.name), "a name is one non-empty line");
    FuzzCheck::require(!event.name.startsWith(QLatin1Char(' ')) && !event.name.endsWith(QLatin1Char(' ')) &&
                           !event.name.contains(QLatin1String("  ")),
                       "a name's words are joined by single blanks");
    const QDateTime utc = event.date.toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return;
    const QString line = utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")) + QLatin1Char(' ') +
                         event.name + (event.isStart ? QStringLiteral(" start") : QStringLiteral(" finish"));
    FuzzCheck::require(ActivityLogTail::parse(line) == event, "an event written as a log line reads back");
}

// A line that parses starts with an internet date: ASCII digits and its few marks, nothing else.
void checkLines(const QString &text) {
    static const QRegularExpression lineBreaks(
        QStringLiteral("\\r\\n|[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    for (const QString &line : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        if (!ActivityLogTail::parse(line))
            continue;
        const QString date = line.split(QLatin1Char(' '), Qt::SkipEmptyParts).first();
        FuzzCheck::require(std::all_of(date.cbegin(), date.cend(),
                                       [](QChar ch) {
                                           return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
                                                  QStringLiteral("-:.+TZ").contains(ch);
                                       }),
                           "only an internet date in ASCII is read as a time");
    }
}

void checkWindow(const QByteArray &bytes, const std::optional<QList<Event>> &wholeEvents, qint64 lastBytes) {
    const QList<Event> events = ActivityLogTail::read(logFile->fileName(), lastBytes);
    const QByteArray window = bytes.right(qsizetype(std::min<qint64>(lastBytes, bytes.size())));
    const std::optional<QString> text = utf8Text(window);
    FuzzCheck::require(events == (text ? ActivityLogTail::events(*text) : QList<Event>()),
                       "a window gives the events of its text, none when it is no UTF-8");
    FuzzCheck::require(qsizetype(events.size()) * kShortestLine <= window.size() + 1,
                       "no more events than the window can hold");
    if (wholeEvents)
        FuzzCheck::require(isSuffix(events, *wholeEvents) || isSuffix(events.mid(1), *wholeEvents),
                           "a window's events are the file's last ones, but for the line it cuts");
    const QDateTime now(QDate(2025, 3, 1), QTime(14, 5), QTimeZone::utc());
    for (const QString &name : ActivityLogTail::activeNames(events, now, 21600)) {
        FuzzCheck::require(
            std::any_of(events.cbegin(), events.cend(),
                        [&](const Event &event) { return event.isStart && event.name == name; }),
            "only a name that started is sending");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    // In memory where there is such a folder: a file on disk makes every run wait for it.
    const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    logFile = new QTemporaryFile(folder + QStringLiteral("/kestrune-fuzz-receive-log-XXXXXX"));
    if (!logFile->open())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    logFile->resize(0);
    logFile->seek(0);
    if (logFile->write(bytes) != bytes.size() || !logFile->flush())
        std::abort();

    std::optional<QList<Event>> wholeEvents;
    if (const std::optional<QString> text = utf8Text(bytes)) {
        wholeEvents = ActivityLogTail::events(*text);
        checkLines(*text);
        for (const Event &event : *wholeEvents)
            checkEvent(event);
    }
    const qint64 length = bytes.size();
    for (const qint64 lastBytes : {qint64(0), qint64(1), qint64(7), length / 3, length / 2, length - 1,
                                   length, length + 1, qint64(65536)})
        checkWindow(bytes, wholeEvents, lastBytes);
    return 0;
}
