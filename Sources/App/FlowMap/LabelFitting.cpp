/*
 * Splits text into grapheme clusters, cuts out the middle and searches for the longest cut that
 * fits a measured width. All lengths count clusters, not QChars, so they must not be used as
 * indexes into the QString.
 */
#include "App/FlowMap/LabelFitting.h"

#include <QTextBoundaryFinder>

QStringList LabelFitting::characters(const QString &text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    if (start < text.size())
        out.append(text.mid(start));
    return out;
}

int LabelFitting::characterCount(const QString &text) {
    return int(characters(text).size());
}

QString LabelFitting::middleTruncated(const QString &text, int n) {
    const QStringList chars = characters(text);
    const int count = int(chars.size());
    if (n <= 2 || n >= count)
        return text;
    // The ellipsis takes one place: n = 6 keeps 3 characters in front and 2 behind.
    const int head = n / 2;
    const int tail = n - head - 1;
    return chars.mid(0, head).join(QString()) + QStringLiteral("…") + chars.mid(count - tail).join(QString());
}

int LabelFitting::fittingLength(const QString &text, double width,
                                const std::function<double(const QString &)> &measure) {
    const int count = characterCount(text);
    if (measure(text) <= width)
        return count;
    // Binary search, relying on longer cuts not measuring narrower. A text of 7 characters or
    // fewer skips the loop and gets 6.
    int lo = 6;
    int hi = count - 1;
    while (lo < hi) {
        // Rounding up makes lo = mid always advance; rounding down would loop forever once hi is
        // lo + 1.
        const int mid = (lo + hi + 1) / 2;
        if (measure(middleTruncated(text, mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

QString LabelFitting::fitted(const QString &text, double width,
                             const std::function<double(const QString &)> &measure) {
    return middleTruncated(text, fittingLength(text, width, measure));
}
