/*
 * Turns the recorded state of one transfer, its byte counts and its start and finish times, into
 * progress figures and the text shown for it. The status text is built from the smaller helpers:
 * duration feeds the average rate, and both are formatted only when they exist. A missing optional
 * means the figure is unknown, and its part of the sentence is left out. Nothing here changes the
 * item, so the results depend on the fields at the time of the call, plus the current time for a
 * running item.
 */
#include "TrevantaKit/TransferQueueItem.h"

#include "TrevantaKit/RemoteFile.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace TrevantaKit {

namespace {

// A rate or an elapsed figure in whole bytes, without ever converting a value that does not fit.
qint64 wholeBytes(double value) {
    if (!std::isfinite(value) || value <= 0)
        return 0;
    // The limit sits just under the largest qint64, about 9.22e18, because casting a double beyond
    // the range is undefined behaviour.
    if (value >= 9.0e18)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(value);
}

} // namespace

QString TransferQueueItem::rawValue(Direction direction) {
    return direction == Direction::download ? QStringLiteral("download") : QStringLiteral("upload");
}

// Inverse of rawValue, so the two must keep the same spellings. The match is exact and
// case-sensitive; other text gives nullopt.
std::optional<TransferQueueItem::Direction> TransferQueueItem::directionFromRawValue(const QString &text) {
    if (text == QLatin1String("download"))
        return Direction::download;
    if (text == QLatin1String("upload"))
        return Direction::upload;
    return std::nullopt;
}

QString TransferQueueItem::symbolName(Direction direction) {
    return direction == Direction::download ? QStringLiteral("arrow.down.circle")
                                            : QStringLiteral("arrow.up.circle");
}

double TransferQueueItem::fraction() const {
    // An unknown or zero total counts as no progress, which also avoids dividing by zero.
    if (totalBytes <= 0)
        return 0;
    // The clamp holds the result at 1 when more bytes arrive than the total announced: 150 of 100
    // gives 1.0, not 1.5.
    return std::clamp(static_cast<double>(bytesTransferred) / static_cast<double>(totalBytes), 0.0, 1.0);
}

std::optional<double> TransferQueueItem::duration() const {
    if (!startedAt || !finishedAt)
        return std::nullopt;
    const double seconds = static_cast<double>(startedAt->msecsTo(*finishedAt)) / 1000.0;
    // Equal or reversed timestamps give no duration, so averageRate can divide by the result.
    if (seconds <= 0)
        return std::nullopt;
    return seconds;
}

std::optional<double> TransferQueueItem::averageRate() const {
    const std::optional<double> d = duration();
    if (totalBytes <= 0 || !d)
        return std::nullopt;
    // Uses the total, not bytesTransferred, so the figure describes the whole file.
    return static_cast<double>(totalBytes) / *d;
}

std::optional<QString> TransferQueueItem::durationText() const {
    const std::optional<double> d = duration();
    if (!d)
        return std::nullopt;
    return formatDuration(*d);
}

std::optional<QString> TransferQueueItem::rateText() const {
    const std::optional<double> rate = averageRate();
    if (!rate)
        return std::nullopt;
    return RemoteFile::byteCountText(wholeBytes(*rate)) + QStringLiteral("/s");
}

std::optional<QString> TransferQueueItem::parallelText() const {
    if (!parallelRequests)
        return std::nullopt;
    if (*parallelRequests < 2)
        return QStringLiteral("1 at a time");
    return QString::number(*parallelRequests) + QStringLiteral(" parallel");
}

QString TransferQueueItem::formatDuration(double seconds) {
    // Infinity becomes a huge finite number and NaN becomes 0, since neither can be converted to
    // an integer below.
    if (!std::isfinite(seconds))
        seconds = seconds > 0 ? 9.0e15 : 0;
    if (seconds < 60)
        return QString::asprintf("%.1fs", seconds);
    // Fractions are dropped from a minute upwards: 125.7 becomes 125 and reads "2m 5s".
    const qint64 whole = static_cast<qint64>(std::min(seconds, 9.0e15));
    return QString::number(whole / 60) + QStringLiteral("m ") + QString::number(whole % 60) +
           QStringLiteral("s");
}

QString TransferQueueItem::timeOfDayText(const QDateTime &when) {
    const QLocale locale;
    // The long form carries the time zone; the time with its seconds is what the list shows.
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Matches a run of t with any spaces before it and optional parentheses, so "HH:mm:ss (t)"
    // becomes "HH:mm:ss". Trimming afterwards covers a zone that stood first.
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    format.remove(zone);
    return locale.toString(when.toLocalTime().time(), format.trimmed());
}

QString TransferQueueItem::statusText(const QDateTime &now) const {
    QString text;
    switch (state.kind) {
    case State::Case::queued:
        // Queued, cancelled and failed items return at once, so the parallel suffix is added to
        // running and finished ones alone.
        return QStringLiteral("Waiting\u2026");
    case State::Case::cancelled:
        return QStringLiteral("Cancelled");
    case State::Case::failed:
        return state.failure;
    case State::Case::running: {
        text = RemoteFile::byteCountText(bytesTransferred);
        if (totalBytes >= 1)
            text += QStringLiteral(" of ") + RemoteFile::byteCountText(totalBytes);
        if (startedAt) {
            const double elapsed = static_cast<double>(startedAt->msecsTo(now)) / 1000.0;
            // Under half a second the rate would swing wildly, so neither time nor rate is shown.
            // After that, 1,000,000 bytes in 4 seconds gives 250,000 per second.
            if (elapsed >= 0.5) {
                text += QStringLiteral(" \u2014 ") + formatDuration(elapsed);
                if (bytesTransferred > 0)
                    text += QStringLiteral(", ") +
                            RemoteFile::byteCountText(
                                wholeBytes(static_cast<double>(bytesTransferred) / elapsed)) +
                            QStringLiteral("/s");
            }
        }
        break;
    }
    case State::Case::finished:
        text = QStringLiteral("Completed");
        if (finishedAt)
            text += QLatin1Char(' ') + timeOfDayText(*finishedAt);
        if (const std::optional<QString> d = durationText()) {
            text += QStringLiteral(" in ") + *d;
            if (const std::optional<QString> rate = rateText())
                text += QStringLiteral(" (") + *rate + QLatin1Char(')');
        }
        break;
    }
    if (const std::optional<QString> parallel = parallelText())
        text += QStringLiteral(" \u00b7 ") + *parallel;
    return text;
}

QString TransferQueueItem::statusText() const {
    return statusText(QDateTime::currentDateTimeUtc());
}

} // namespace TrevantaKit
