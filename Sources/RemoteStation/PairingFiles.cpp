/*
 * Gives the defaults for file access that doesn't override them, built on entryKind and readText,
 * which each implementation supplies. linkFree isn't virtual but goes through resolvedPath, so
 * overriding that one changes both.
 */
#include "RemoteStation/PairingFiles.h"

#include "RemoteStation/PairError.h"

#include "Copy/KnownMountPoints.h"

#include <stdexcept>

std::optional<bool> PairingFiles::isDirectory(const QString &path) {
    try {
        const EntryKind kind = entryKind(path);
        if (kind == EntryKind::missing)
            return std::nullopt;
        return kind == EntryKind::folder;
    } catch (...) {
        return std::nullopt;
    }
}

QString PairingFiles::readSmallText(const QString &path, qint64 largest) {
    QString text = readText(path);
    // Counted in UTF-8 bytes, not characters: "ä" counts as two. The whole text has been read by
    // then.
    if (text.toUtf8().size() > largest)
        throw PairError(path + QStringLiteral(" is larger than it can be"));
    return text;
}

QString PairingFiles::resolvedPath(const QString &path) {
    if (entryKind(path) == EntryKind::missing)
        throw std::runtime_error("nothing at " + path.toStdString());
    return path;
}

std::optional<PairingFiles::DiskFigures> PairingFiles::diskFigures(const QString &) {
    return std::nullopt;
}

bool PairingFiles::holdsEntries(const QString &folder) {
    // Throws because an answer of false would pass for an empty folder.
    throw std::runtime_error("the folder " + folder.toStdString() + " can't be listed here");
}

QString PairingFiles::linkFree(const QString &path) {
    return QString::fromStdString(KnownMountPoints::resolvedBy(
        path.toStdString(), [this](const std::string &folder) -> std::optional<std::string> {
            // A folder that can't be resolved is reported as nothing, so the exception doesn't end
            // the walk over the path.
            try {
                return resolvedPath(QString::fromStdString(folder)).toStdString();
            } catch (...) {
                return std::nullopt;
            }
        }));
}
