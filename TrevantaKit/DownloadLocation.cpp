#include "TrevantaKit/DownloadLocation.h"

#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <sys/stat.h>

namespace TrevantaKit::DownloadLocation {

namespace {

// Anything at the path counts, a dangling link included.
bool existsOnDisk(const QString &path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The base and the extension as a person reads them: the extension is what follows the last dot,
// unless that dot opens the name (".profile" has none).
void split(const QString &name, QString *base, QString *extension) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        *base = name;
        extension->clear();
        return;
    }
    *base = name.left(dot);
    *extension = name.mid(dot + 1);
}

QString withSuffix(const QString &base, const QString &suffix, const QString &extension) {
    QString name = base + QLatin1Char(' ') + suffix;
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

} // namespace

QString safeName(const QString &name) {
    QString last = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    last.remove(QChar(u'\0'));
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return QStringLiteral("download");
    return last;
}

QString standardized(const QString &path) {
    return QDir::cleanPath(path);
}

QString downloadsFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/Downloads");
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw TransferError::localWriteFailed(folder, QStringLiteral("couldn't create the download folder"));
    return folder;
}

QString uniqueURL(const QString &name, const QString &folder, const QSet<QString> &reserved) {
    const QString cleanFolder = standardized(folder);
    const QString safe = safeName(name);
    auto inFolder = [&](const QString &fileName) {
        const QString path = standardized(cleanFolder + QLatin1Char('/') + fileName);
        // One component without "/", "." or "..": it cannot leave the folder; should it ever, the
        // plain fallback name takes its place.
        if (QFileInfo(path).path() != cleanFolder)
            return standardized(cleanFolder + QStringLiteral("/download"));
        return path;
    };
    auto isFree = [&](const QString &path) { return !existsOnDisk(path) && !reserved.contains(path); };

    const QString first = inFolder(safe);
    if (isFree(first))
        return first;
    QString base;
    QString extension;
    split(safe, &base, &extension);
    for (int n = 2; n <= 1000; ++n) {
        const QString candidate = inFolder(withSuffix(base, QString::number(n), extension));
        if (isFree(candidate))
            return candidate;
    }
    return inFolder(
        withSuffix(base, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), extension));
}

QString url(const QString &name) {
    return uniqueURL(name, downloadsFolder(), {});
}

} // namespace TrevantaKit::DownloadLocation
