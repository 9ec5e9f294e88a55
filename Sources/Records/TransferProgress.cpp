/*
 * Turns the counts of a transfer into a status line, completed fractions and texts about the
 * current file. The phase decides first what can be said; where a share of the work is computed,
 * bytes are preferred, and file counts stand in when there are no bytes to copy. Nothing is kept
 * between calls: the moment and the estimator come from the caller.
 */
#include "Records/TransferProgress.h"

#include "Records/ByteCountText.h"
#include "Records/ETAEstimator.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Counts are shown with the grouping of the user's locale ("12,345"), even where the locale would
// leave it out by default.
QString countText(qint64 count) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(count);
}

QString lastPathComponent(const QString &path) {
    QString trimmed = path;
    // Trailing slashes would leave an empty name: "/a/b/" gives "b". The size check keeps "/"
    // itself, and a path without a slash comes back whole, since -1 + 1 starts at 0.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString TransferProgress::statusLine(const QDateTime &now, const ETAEstimator &estimator) const {
    switch (phase) {
    case Phase::listing:
        if (listed <= 0)
            return QStringLiteral("listing…");
        return QStringLiteral("listing… ") + countText(listed) + QStringLiteral(" files");
    case Phase::copying: {
        QStringList parts;
        parts << countText(filesDone) + QStringLiteral(" of ") + countText(filesTotal) +
                     QStringLiteral(" files");
        if (bytesDone >= 1)
            parts << ByteCountText::fileSize(bytesDone);
        if (const auto left = estimator.secondsLeft(*this, now))
            parts << timeLeftText(*left);
        return parts.join(QStringLiteral(" · "));
    }
    case Phase::finishing:
        break;
    }
    return QStringLiteral("finishing…");
}

std::optional<double> TransferProgress::fraction() const {
    switch (phase) {
    case Phase::listing:
        return std::nullopt;
    case Phase::finishing:
        return 1.0;
    case Phase::copying:
        break;
    }
    // Stays 1.0 when there is nothing to copy, neither bytes nor files.
    double value = 1.0;
    if (bytesTotal > 0)
        value = double(bytesDone) / double(bytesTotal);
    else if (filesTotal > 0)
        value = double(filesDone) / double(filesTotal);
    return std::min(value, 1.0);
}

std::optional<double> TransferProgress::overallFraction(const QList<TransferProgress> &values) {
    double bytesTotal = 0, bytesDone = 0, filesTotal = 0, filesDone = 0;
    bool any = false;
    for (const TransferProgress &value : values) {
        // A value still listing is left out; when it moves on, its totals join in and the fraction
        // can fall.
        if (value.phase == Phase::listing)
            continue;
        any = true;
        bytesTotal += double(value.bytesTotal);
        bytesDone += double(value.bytesDone);
        filesTotal += double(value.filesTotal);
        filesDone += double(value.filesDone);
    }
    if (!any)
        return std::nullopt;
    // Dividing the sums weighs each value by its size: 100 of 100 bytes and 0 of 300 give 0.25,
    // not the average 0.5.
    if (bytesTotal > 0)
        return std::min(bytesDone / bytesTotal, 1.0);
    // Unlike fraction(), nothing to copy gives no value here.
    if (filesTotal <= 0)
        return std::nullopt;
    return std::min(filesDone / filesTotal, 1.0);
}

std::optional<int> TransferProgress::currentFilePercent() const {
    if (!currentFile || currentFileSize < largeFileBytes)
        return std::nullopt;
    const double p = double(currentFileDone) / double(currentFileSize) * 100.0;
    // std::clamp would pass NaN through, and converting it to int is undefined.
    if (std::isnan(p))
        return 0;
    // Cut off, not rounded: 99.9 reads 99, and 100 appears only once the whole size is done.
    return static_cast<int>(std::trunc(std::clamp(p, 0.0, 100.0)));
}

std::optional<QString> TransferProgress::currentFileName() const {
    if (!currentFile)
        return std::nullopt;
    return lastPathComponent(*currentFile);
}

std::optional<QString> TransferProgress::currentFileText() const {
    const auto name = currentFileName();
    if (!name)
        return std::nullopt;
    if (const auto percent = currentFilePercent())
        return *name + QStringLiteral(" — ") + QString::number(*percent) + QStringLiteral(" %");
    return *name;
}

QString TransferProgress::timeLeftText(double secondsLeft) {
    if (std::isnan(secondsLeft) || secondsLeft < 60)
        return QStringLiteral("less than a minute left");
    // Rounds halves away from zero (90 s read "about 2 min"); clamped before the integer conversion.
    const double minutes = std::min(std::round(secondsLeft / 60.0), 9.0e15);
    // Rounded before the unit is chosen: 3570 s is 59.5 minutes, becomes 60 and reads "about 1 h 0
    // min left".
    const qint64 m = static_cast<qint64>(minutes);
    if (m > 59)
        return QStringLiteral("about %1 h %2 min left").arg(m / 60).arg(m % 60);
    return QStringLiteral("about %1 min left").arg(m);
}
