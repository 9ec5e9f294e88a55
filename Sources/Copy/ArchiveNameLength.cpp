/*
 * Words the refusal of a name too long for the archive disk. tooLongTextAt asks the open folder
 * for its limit and disk kind and hands both to tooLongText, which measures the name in the unit
 * countsCharacters picks.
 */
#include "Copy/ArchiveNameLength.h"

#include "Platform/FileSystemKind.h"

#include <unistd.h>

bool ArchiveNameLength::countsCharacters(const QString &diskKind) {
    return diskKind == QLatin1String("exFAT") || diskKind == QLatin1String("NTFS") ||
           diskKind == QLatin1String("FAT");
}

QString ArchiveNameLength::tooLongText(const std::string &name, long limit, const QString &diskKind) {
    const bool characters = countsCharacters(diskKind);
    // A name "é.jpg" with a composed é is 5 UTF-16 units but 6 bytes.
    const qsizetype length =
        characters ? QString::fromUtf8(name.data(), qsizetype(name.size())).size() : qsizetype(name.size());
    const QString unit = characters ? QStringLiteral("characters") : QStringLiteral("bytes");
    const QString disk = diskKind.isEmpty() ? QStringLiteral("the archive disk")
                                            : QStringLiteral("the archive disk (%1)").arg(diskKind);
    return QStringLiteral("its name is %1 %2 long, and %3 takes names of at most %4 %2")
        .arg(length)
        .arg(unit, disk)
        .arg(limit);
}

std::optional<QString> ArchiveNameLength::tooLongTextAt(int folderFd, const std::string &name) {
    const long limit = ::fpathconf(folderFd, _PC_NAME_MAX);
    // fpathconf gives -1 both on failure and when there is no fixed limit; either way there is no
    // number to word.
    if (limit <= 0)
        return std::nullopt;
    return tooLongText(name, limit, FileSystemKind::ofFolder(folderFd));
}
