/*
 * Trims text at both ends by whole code points.
 */
#include "TrevantaKit/Whitespace.h"

#include <QChar>
#include <QList>

namespace TrevantaKit::Whitespace {

bool isTrimmable(char32_t c) {
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QString trimmed(const QString &text) {
    // UTF-32 makes a surrogate pair one element, so the trimming can't split it.
    const QList<uint> codePoints = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codePoints.size();
    while (begin < end && isTrimmable(codePoints[begin]))
        ++begin;
    while (end > begin && isTrimmable(codePoints[end - 1]))
        --end;
    // Untouched text goes back as it is, without a second conversion.
    if (begin == 0 && end == codePoints.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData() + begin), end - begin);
}

} // namespace TrevantaKit::Whitespace
