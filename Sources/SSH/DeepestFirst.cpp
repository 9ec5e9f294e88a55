/*
 * Ranks paths by their number of components, so that a folder comes after everything inside it.
 */
#include "SSH/DeepestFirst.h"

#include <QTextBoundaryFinder>

#include <algorithm>

// A component is counted at its first character, so leading, doubled and trailing slashes add
// nothing: "/a//b/" gives 2.
int DeepestFirst::pathDepth(const QString &path) {
    int depth = 0;
    bool inPiece = false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, path);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        const bool separator = end - start == 1 && path.at(start) == QLatin1Char('/');
        if (separator) {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++depth;
        }
        start = end;
    }
    return depth;
}

void DeepestFirst::sortDeepestFirst(QStringList &paths) {
    if (paths.size() < 2)
        return;
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString &a, const QString &b) { return pathDepth(a) > pathDepth(b); });
}

// "a/b/c" gives "a/b"; "a" has no slash and gives an empty string.
QString DeepestFirst::parentFolderOf(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}
