#include "RemoteStation/PairFolderDisk.h"

#include "Copy/ArchiveDestinationDisk.h"
#include "Copy/StationFolderMark.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFiles.h"

#include <QStringList>

namespace {

// Everyone's to read: each account of the group that receives into the folder reads it.
constexpr unsigned kMarkMode = 0644;

std::string readOrEmpty(PairingFiles &files, const QString &path, std::size_t largest) {
    try {
        if (files.entryKind(path) != PairingFiles::EntryKind::other)
            return std::string();
        return files.readSmallText(path, qint64(largest)).toStdString();
    } catch (...) {
        return std::string();
    }
}

// The Backup Station's archive disk, when the folder lies beneath its destination and that disk is away.
// Throws PairError for a record that can't be read: nothing is made where its disk may be missing.
std::optional<KnownMountPoints::Missing> destinationDiskMissing(PairingFiles &files,
                                                                const std::string &folder,
                                                                const std::string &mountInfo,
                                                                const QString &displayName) {
    QString home = files.homeDirectory();
    if (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    std::optional<ArchiveDestinationDisk::Record> destination;
    try {
        // Folder by folder from the home down: a fresh account has none of them, and so no record.
        QString path = home;
        const QStringList parts =
            QString::fromLatin1(ArchiveDestinationDisk::recordPath).split(QLatin1Char('/'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            path += QLatin1Char('/') + parts[i];
            const PairingFiles::EntryKind kind = files.entryKind(path);
            if (kind == PairingFiles::EntryKind::missing)
                return std::nullopt;
            const bool last = i + 1 == parts.size();
            if (kind != (last ? PairingFiles::EntryKind::other : PairingFiles::EntryKind::folder))
                break;
            if (last)
                destination = ArchiveDestinationDisk::decode(
                    files.readSmallText(path, qint64(ArchiveDestinationDisk::kLargestRecord)).toStdString());
        }
    } catch (...) {
        destination.reset();
    }
    if (!destination)
        throw PairError(QString::fromStdString(ArchiveDestinationDisk::unreadableWords()) +
                        QStringLiteral(" (on ") + displayName + QLatin1Char(')'));
    return ArchiveDestinationDisk::missingAt(folder, *destination, mountInfo);
}

} // namespace

namespace PairFolderDisk {

std::optional<QString> missingDiskProblem(PairingFiles &files, const QString &stationFolder,
                                          const QString &displayName,
                                          const KnownMountPoints::Sources &mounts) {
    const std::string folder = stationFolder.toStdString();
    KnownMountPoints::Facts facts;
    facts.fstab =
        readOrEmpty(files, QString::fromStdString(mounts.fstabPath), KnownMountPoints::kLargestFstab);
    // Without a mount table every known mount point counts as empty: nothing is made where a disk may
    // be missing.
    facts.mountInfo =
        readOrEmpty(files, QStringLiteral("/proc/self/mountinfo"), KnownMountPoints::kLargestMountTable);
    for (const std::string &above : KnownMountPoints::foldersDownTo(folder)) {
        for (const std::string &units : mounts.unitFolders) {
            const QString unit = QString::fromStdString(units + '/' + KnownMountPoints::unitName(above));
            try {
                if (files.entryKind(unit) != PairingFiles::EntryKind::missing)
                    facts.unitMountPoints.push_back(above);
            } catch (...) {
                // A unit folder that can't be listed names no mount point.
            }
        }
    }
    std::optional<KnownMountPoints::Missing> missing = KnownMountPoints::missingAt(folder, facts);
    if (!missing)
        missing = destinationDiskMissing(files, folder, facts.mountInfo, displayName);
    if (!missing)
        return std::nullopt;
    return QStringLiteral("the station folder ") + stationFolder + QStringLiteral(" is on ") +
           QString::fromStdString(missing->described()) + QStringLiteral(", which is not connected to ") +
           displayName + QStringLiteral(" (nothing is mounted at ") +
           QString::fromStdString(missing->mountPoint) + QStringLiteral(") — connect it to ") + displayName +
           QStringLiteral(", then pair again");
}

QString markFolder(PairingFiles &files, const QString &stationFolder, const QString &displayName) {
    const QString path = stationFolder + QLatin1Char('/') + QString::fromLatin1(StationFolderMark::fileName);
    const PairingFiles::EntryKind kind = files.entryKind(path);
    if (kind == PairingFiles::EntryKind::other) {
        const std::optional<std::string> mark = StationFolderMark::decode(
            files.readSmallText(path, qint64(StationFolderMark::kLargestMark)).toStdString());
        if (!mark)
            throw PairError(path + QStringLiteral(" on ") + displayName +
                            QStringLiteral(" isn’t a station folder mark — remove it, then pair again"));
        return QString::fromStdString(*mark);
    }
    if (kind == PairingFiles::EntryKind::folder)
        throw PairError(path + QStringLiteral(" on ") + displayName +
                        QStringLiteral(" is a folder — remove it, then pair again"));
    const std::string mark = StationFolderMark::newIdentifier();
    if (mark.empty())
        throw PairError(QStringLiteral("no random identifier for the station folder’s mark"));
    files.writeTextWithMode(path, QString::fromStdString(StationFolderMark::encode(mark)), kMarkMode);
    return QString::fromStdString(mark);
}

} // namespace PairFolderDisk
