#include "SSH/RsyncOutput.h"

#include <QRegularExpression>

bool RsyncOutput::isPartialTransfer(int status) {
    return status == 23 || status == 24;
}

QStringList RsyncOutput::lines(const QString &text) {
    return text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
}

// rsync quotes the path it names ("…/rel"), or names it bare, for a failed verification or at the end
// of the line after a colon ("could not make way for new regular file: Day 3/blocked.JPG").
QString RsyncOutput::reasonFor(const QStringList &errorLines, const QString &rel) {
    const QString quotedEnd = rel + QLatin1Char('"');
    const QString bare = QLatin1Char(' ') + rel + QStringLiteral(" failed verification");
    const QString named = QStringLiteral(": ") + rel;
    const QString namedFromList = QStringLiteral(": ./") + rel;
    for (const QString &line : errorLines) {
        const qsizetype at = line.indexOf(quotedEnd);
        if (at > 0 && (line.at(at - 1) == QLatin1Char('"') || line.at(at - 1) == QLatin1Char('/')))
            return line.trimmed();
        if (line.contains(bare))
            return line.trimmed();
        const QString trimmed = line.trimmed();
        if (trimmed.endsWith(named) || trimmed.endsWith(namedFromList))
            return trimmed;
    }
    return QString();
}

QString RsyncOutput::firstNonEmptyLine(const QString &text) {
    for (const QString &line : lines(text)) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return QString();
}

QString RsyncOutput::lastNonEmptyLine(const QString &text) {
    const QStringList all = lines(text);
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const QString line = all.at(i).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}
