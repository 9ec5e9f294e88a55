/*
 * Cuts text at grapheme boundaries found by Qt; the count is the length of that list, so counting
 * builds every piece too.
 */
#include "QuorCore/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace GraphemeText {

QStringList split(const QString &text) {
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

qsizetype count(const QString &text) {
    return split(text).size();
}

} // namespace GraphemeText
