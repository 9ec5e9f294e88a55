/*
 * Splits and rebuilds server paths as plain strings, and forwards four operations to a transfer
 * session. The path helpers share one rule: split at "/", drop empty parts, rebuild from the root.
 * Each forwarding function first tests the session's dynamic type and gives an SFTPSession the
 * call meant for untouched paths, while other sessions get their general one.
 */
#include "TrevantaKit/ListedPath.h"

#include "TrevantaKit/Backends/SFTPSession.h"

namespace TrevantaKit::ListedPath {

QString collapse(const QString &path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return RemotePath::root;
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString parent(const QString &path) {
    const QString clean = collapse(path);
    if (clean == RemotePath::root)
        return RemotePath::root;
    // For "/a/b" the last slash is at 2, which leaves "/a". For "/a" it is at 0 and nothing is
    // left, which stands for the root.
    const QString before = clean.left(clean.lastIndexOf(QLatin1Char('/')));
    return before.isEmpty() ? RemotePath::root : before;
}

QList<RemotePath::Crumb> breadcrumbs(const QString &path) {
    QList<RemotePath::Crumb> crumbs{{RemotePath::root, RemotePath::root}};
    QString running;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // "/a//b/" gives "/a" and then "/a/b", so each crumb carries the whole path to its folder.
        running += QLatin1Char('/') + part;
        crumbs.append({part, running});
    }
    return crumbs;
}

bool isUsableName(const QString &name) {
    return RemotePath::isSafeLocalName(name);
}

QList<RemoteFile> list(TransferSession &session, const QString &folder) {
    if (auto *sftp = dynamic_cast<SFTPSession *>(&session))
        return sftp->listExactly(folder);
    return session.list(folder);
}

void deleteItem(TransferSession &session, const QString &path, bool isDirectory) {
    if (auto *sftp = dynamic_cast<SFTPSession *>(&session))
        return sftp->deleteExactly(path, isDirectory);
    session.deleteItem(path, isDirectory);
}

void rename(TransferSession &session, const QString &from, const QString &to) {
    if (auto *sftp = dynamic_cast<SFTPSession *>(&session))
        return sftp->renameVerbatim(from, to);
    session.rename(from, to);
}

void createDirectory(TransferSession &session, const QString &path) {
    if (auto *sftp = dynamic_cast<SFTPSession *>(&session))
        return sftp->createDirectoryVerbatim(path);
    session.createDirectory(path);
}

} // namespace TrevantaKit::ListedPath
