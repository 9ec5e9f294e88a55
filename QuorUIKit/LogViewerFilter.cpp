#include "QuorUIKit/LogViewerFilter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

bool LogViewerFilter::passesFilters(const QString &line) const {
    if (LogViewerLines::isBlank(line))
        return false;
    const bool e = line.contains(LogViewerLines::errorMarker);
    const bool i = line.contains(LogViewerLines::infoMarker);
    const bool d = line.contains(LogViewerLines::debugMarker);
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
        if (ch != QLatin1Char('\t') && ch.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

std::optional<QString> decode(const QByteArray &bytes) {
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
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
    return QCoreApplication::translate("LogViewerView", "%1 of %2").arg(qint64(shown)).arg(qint64(total));
}

QString copiedText(const QStringList &lines) {
    return lines.join(QLatin1Char('\n'));
}

} // namespace LogViewerLines
