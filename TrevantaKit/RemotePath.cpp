/*
 * Handles remote paths purely as text, without asking a server. The functions that take a path
 * apart normalize it first, so they can count on a leading slash and no empty pieces; join does
 * not. Pieces "." and ".." are kept as they are.
 */
#include "TrevantaKit/RemotePath.h"

#include "TrevantaKit/Whitespace.h"

namespace TrevantaKit::RemotePath {

QString normalize(const QString &path) {
    const QString trimmed = Whitespace::trimmed(path);
    if (trimmed.isEmpty())
        return root;
    const QStringList pieces = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return root;
    return QLatin1Char('/') + pieces.join(QLatin1Char('/'));
}

// Drops at most one slash on each side of the seam, so "/docs/" and "/a" give "/docs/a". A folder
// of "/" becomes empty and leads to the last return.
QString join(const QString &folder, const QString &name) {
    QString f = folder;
    QString n = name;
    if (f.endsWith(QLatin1Char('/')))
        f.chop(1);
    if (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    if (!f.isEmpty())
        return f + QLatin1Char('/') + n;
    return QLatin1Char('/') + n;
}

QString lastComponent(const QString &path) {
    const QString normal = normalize(path);
    if (normal == root)
        return root;
    return normal.mid(normal.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parent(const QString &path) {
    const QString normal = normalize(path);
    if (normal == root)
        return root;
    // For "/docs" nothing is left before the only slash, hence the fallback to root.
    const QString before = normal.left(normal.lastIndexOf(QLatin1Char('/')));
    return before.isEmpty() ? root : before;
}

QList<Crumb> breadcrumbs(const QString &path) {
    QList<Crumb> crumbs{{root, root}};
    const QString normal = normalize(path);
    if (normal == root)
        return crumbs;
    QString running;
    for (const QString &piece : normal.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        running += QLatin1Char('/') + piece;
        crumbs.append({piece, running});
    }
    return crumbs;
}

// Accepts a name only if it is a single path component, so that appending it to a local folder
// cannot lead elsewhere through a slash or "..".
bool isSafeLocalName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

} // namespace TrevantaKit::RemotePath
