/*
 * Reads a log file into lines and decides which of them to show and in which colour. The path runs
 * from read() through decode() and split() to a list of raw lines, which filteredLines() narrows
 * without changing them. Levels are recognised purely by searching for marker text anywhere in a
 * line.
 */
#include "QuorUIKit/LogViewerFilter.h"

#include "Platform/RegularFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <memory>

bool LogViewerFilter::passesFilters(const QString &line) const {
    if (LogViewerLines::isBlank(line))
        return false;
    const bool e = line.contains(LogViewerLines::errorMarker);
    const bool i = line.contains(LogViewerLines::infoMarker);
    const bool d = line.contains(LogViewerLines::debugMarker);
    // A line with both the error and the debug marker passes if either toggle is on, but does not
    // count as info; a line with no marker follows the info toggle.
    const bool countsAsInfo = i || (!e && !d);
    if (!((e && showError) || (countsAsInfo && showInfo) || (d && showDebug)))
        return false;
    return searchText.isEmpty() || line.contains(searchText, Qt::CaseInsensitive);
}

QStringList LogViewerFilter::filteredLines(const QStringList &rawLines) const {
    QStringList shown;
    for (const QString &line : rawLines) {
        if (passesFilters(line))
            shown.append(line);
    }
    return shown;
}

namespace LogViewerLines {

bool isBlank(const QString &line) {
    for (const QChar ch : line) {
        // A carriage return is a control character, not a space, so a line holding only that is
        // not blank.
        if (ch != QLatin1Char('\t') && ch.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

std::optional<QString> decode(const QByteArray &bytes) {
    // Stateless decoding treats a character cut off at the end of the bytes as an error instead of
    // waiting for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QStringList split(const QString &text) {
    return text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

std::optional<QStringList> read(const QString &path) {
    // The viewer runs on the main thread: a pipe or device under the log's name must not hold it.
    const std::unique_ptr<QFile> file = RegularFiles::open(path);
    if (!file || file->size() > maximumFileBytes)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(file->size()));
    // Read in pieces up to the cap: the file may still grow while it is read.
    QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
    for (;;) {
        // A negative count is a read error and discards what was read so far; zero is the end of
        // the file.
        const qint64 n = file->read(piece.data(), piece.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        // Checked before appending, so the buffer never grows past the cap even if the file does.
        if (bytes.size() + n > maximumFileBytes)
            return std::nullopt;
        bytes.append(piece.constData(), qsizetype(n));
    }
    const std::optional<QString> text = decode(bytes);
    if (!text)
        return std::nullopt;
    return split(*text);
}

LineColor lineColor(const QString &line) {
    if (line.contains(errorMarker))
        return LineColor::error;
    if (line.contains(debugMarker))
        return LineColor::debug;
    if (line.contains(infoMarker))
        return LineColor::info;
    return LineColor::label;
}

QString counterText(qsizetype shown, qsizetype total) {
    // A free function has no tr() of its own, so the translation context is named explicitly.
    return QCoreApplication::translate("LogViewerView", "%1 of %2").arg(qint64(shown)).arg(qint64(total));
}

QString copiedText(const QStringList &lines) {
    return lines.join(QLatin1Char('\n'));
}

} // namespace LogViewerLines
