#include "TrevantaKit/DownloadLocation.h"

#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <climits>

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

// A download is written as "<name>.part" first, and that name too must fit the file system.
constexpr qsizetype maximumNameBytes = NAME_MAX - qsizetype(sizeof(".part") - 1);

// What a name takes on disk is what QFile::encodeName writes, which is not always what toUtf8()
// gives: an unpaired UTF-16 surrogate becomes one byte in the one and three in the other.
qsizetype encodedSize(const QString &text) {
    return QFile::encodeName(text).size();
}

// The longest start of the text that takes at most `bytes` bytes as the file system gets it, cut
// between characters (a surrogate pair stays whole).
QString encodedPrefix(const QString &text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair =
            text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype width = encodedSize(text.mid(end, units));
        if (used + width > bytes)
            break;
        used += width;
        end += units;
    }
    return text.left(end);
}

// The base, the suffix (if any) and the extension as one name that fits, with ".part", in one
// directory entry. The base is shortened first; an extension too long to leave any of the base counts
// as part of the base instead.
QString fittedName(const QString &base, const QString &suffix, const QString &extension) {
    QString numbered;
    if (!suffix.isEmpty())
        numbered = QLatin1Char(' ') + suffix;
    QString tail = numbered;
    if (!extension.isEmpty())
        tail += QLatin1Char('.') + extension;
    if (encodedSize(base) + encodedSize(tail) <= maximumNameBytes)
        return base + tail;
    if (const QString kept = encodedPrefix(base, maximumNameBytes - encodedSize(tail)); !kept.isEmpty())
        return kept + tail;
    QString whole = base;
    if (!extension.isEmpty())
        whole += QLatin1Char('.') + extension;
    return encodedPrefix(whole, maximumNameBytes - encodedSize(numbered)) + numbered;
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

    QString base;
    QString extension;
    split(safe, &base, &extension);
    const QString first =
        inFolder(encodedSize(safe) <= maximumNameBytes ? safe : fittedName(base, QString(), extension));
    if (isFree(first))
        return first;
    for (int n = 2; n <= 1000; ++n) {
        const QString candidate = inFolder(fittedName(base, QString::number(n), extension));
        if (isFree(candidate))
            return candidate;
    }
    return inFolder(
        fittedName(base, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), extension));
}

QString url(const QString &name) {
    return uniqueURL(name, downloadsFolder(), {});
}

} // namespace TrevantaKit::DownloadLocation
