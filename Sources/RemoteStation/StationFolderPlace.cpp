/*
 * Works out which disk a station folder lies on and puts it into a sentence for the user. of()
 * finds the mount holding the folder in the mount table, names the disk by system role, label or
 * mount point, and adds sizes and a possible question; text() then builds the sentence from those
 * fields. All reading goes through the given PairingFiles, so the answer describes the machine
 * whose files it reads.
 */
#include "RemoteStation/StationFolderPlace.h"

#include "Copy/KnownMountPoints.h"
#include "Copy/MountText.h"
#include "RemoteStation/PairFolderDisk.h"
#include "RemoteStation/PairingFiles.h"

#include <QLocale>

namespace {

// An entry of another kind, a failed look-up and a failed read all come back as empty text, so
// callers treat them alike as nothing known.
std::string readOr(PairingFiles &files, const QString &path, qint64 largest) {
    try {
        if (files.entryKind(path) != PairingFiles::EntryKind::other)
            return std::string();
        return files.readSmallText(path, largest).toStdString();
    } catch (...) {
        return std::string();
    }
}

// The file system's label as udev recorded it for the mount's block device (a FUSE driver's mount names
// its device as the source); empty where udev keeps nothing.
QString udevLabel(PairingFiles &files, const KnownMountPoints::Mount &mount) {
    std::string device = mount.device;
    // For such a mount the device number is looked up by name instead: "/dev/sdb1" leads to
    // /sys/class/block/sdb1/dev. A source with a further slash, like "/dev/mapper/x", is not
    // looked up and keeps the mount's own number.
    if (mount.type == "fuseblk" && mount.source.compare(0, 5, "/dev/") == 0 &&
        mount.source.find('/', 5) == std::string::npos) {
        device = readOr(files,
                        QStringLiteral("/sys/class/block/") + QString::fromStdString(mount.source.substr(5)) +
                            QStringLiteral("/dev"),
                        64);
        // The sysfs value ends in a newline, which the digits-and-colon check below would reject:
        // "8:17\n" becomes "8:17".
        while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
            device.pop_back();
    }
    if (device.empty() || device.find_first_not_of("0123456789:") != std::string::npos)
        return QString();
    const std::string facts =
        readOr(files, QStringLiteral("/run/udev/data/b") + QString::fromStdString(device), 1 << 20);
    // The 14 characters compared include the "=", so a longer key such as ID_FS_LABEL_ENC does not
    // match. The first match wins.
    for (const std::string &line : MountText::split(facts, '\n'))
        if (line.compare(0, 14, "E:ID_FS_LABEL=") == 0)
            return QString::fromStdString(line.substr(14));
    return QString();
}

QString shownSize(quint64 bytes) {
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

} // namespace

QString StationFolderPlace::text(const QString &displayName) const {
    QString out = QStringLiteral("The station folder will be on ") + disk;
    if (systemDisk)
        out += QStringLiteral(" of ") + displayName;
    // Sizes are shown only when both are known; otherwise the sentence ends after the disk.
    if (size && free)
        out += QStringLiteral(" (") + shownSize(*size) + QStringLiteral(", ") + shownSize(*free) +
               QStringLiteral(" free)");
    return out + QLatin1Char('.');
}

std::optional<StationFolderPlace> StationFolderPlace::of(PairingFiles &files, const QString &stationFolder,
                                                         const QString &displayName) {
    // Read once and used for both the holding mount and the system disk check, so the two answers
    // rest on the same table.
    const std::string mountInfo =
        readOr(files, QStringLiteral("/proc/self/mountinfo"), qint64(KnownMountPoints::kLargestMountTable));
    const std::optional<KnownMountPoints::Mount> holding =
        KnownMountPoints::mountHolding(files.linkFree(stationFolder).toStdString(), mountInfo);
    if (!holding)
        return std::nullopt;
    StationFolderPlace place;
    place.systemDisk = KnownMountPoints::isSystemDisk(*holding, mountInfo);
    const QString label = place.systemDisk ? QString() : udevLabel(files, *holding);
    place.disk = place.systemDisk ? QStringLiteral("the system disk")
                 : label.isEmpty()
                     ? QStringLiteral("the disk mounted at ") + QString::fromStdString(holding->mountPoint)
                     : QStringLiteral("the disk “") + label + QStringLiteral("”");
    // The folder itself where it is there, else the folder it will be made in.
    const qsizetype slash = stationFolder.lastIndexOf(QLatin1Char('/'));
    // If /srv/a/b is not known to be a directory, /srv/a is measured. With the only slash in
    // front, or none, the path stays as it is, since cutting there would leave an empty one.
    const QString there = files.isDirectory(stationFolder) == std::optional<bool>(true) || slash <= 0
                              ? stationFolder
                              : stationFolder.left(slash);
    if (const std::optional<PairingFiles::DiskFigures> figures = files.diskFigures(there)) {
        place.size = figures->size;
        place.free = figures->free;
    }
    // A failure here leaves newFolderQuestion as it was and still returns the disk and sizes found
    // so far.
    try {
        place.newFolderQuestion =
            PairFolderDisk::newFolderOnSystemDiskQuestion(files, stationFolder, displayName);
    } catch (...) {
        // Asked again by the pairing itself, which says what went wrong.
    }
    return place;
}
