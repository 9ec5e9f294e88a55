#include "Platform/FileSystemKind.h"

#include <QFile>
#include <QList>

#include <blkid/blkid.h>
#include <systemd/sd-device.h>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {
constexpr unsigned long kFuseSuperMagic = 0x65735546UL;
// Far above the mount table of any machine.
constexpr qint64 kLargestMountTable = 16 * 1024 * 1024;

QByteArray mountTableText() {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The kernel's file reports no size: read in pieces, up to the limit.
    QByteArray table;
    while (table.size() < kLargestMountTable) {
        const QByteArray piece = file.read(64 * 1024);
        if (piece.isEmpty())
            break;
        table += piece;
    }
    return table;
}

// The type udev recorded for the block device, else the one its first blocks show.
QByteArray recordedDeviceType(dev_t device, const QByteArray &path) {
    sd_device *record = nullptr;
    if (sd_device_new_from_devnum(&record, 'b', device) >= 0) {
        const std::unique_ptr<sd_device, sd_device *(*)(sd_device *)> held(record, sd_device_unref);
        const char *type = nullptr;
        if (sd_device_get_property_value(record, "ID_FS_TYPE", &type) >= 0 && type && *type)
            return QByteArray(type);
    }
    // Only the very block device the disk is mounted from is read: the table's text names it, and a
    // name is no proof.
    struct stat node {};
    if (!path.startsWith("/dev/") || ::stat(path.constData(), &node) != 0 || !S_ISBLK(node.st_mode) ||
        node.st_rdev != device)
        return {};
    // The device's own first blocks, where this account may read them; nothing is written anywhere.
    blkid_probe probe = blkid_new_probe_from_filename(path.constData());
    if (!probe)
        return {};
    QByteArray value;
    const char *type = nullptr;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &type, nullptr) == 0 &&
        type)
        value = QByteArray(type);
    blkid_free_probe(probe);
    return value;
}

// The mount table writes a blank, tab, line break and backslash as octal escapes.
QByteArray decodedField(const QByteArray &field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}
} // namespace

namespace FileSystemKind {

QString shownName(const QByteArray &type) {
    const QByteArray t = type.toLower();
    if (t == "exfat")
        return QStringLiteral("exFAT");
    if (t == "ntfs" || t == "ntfs3")
        return QStringLiteral("NTFS");
    if (t == "vfat" || t == "msdos" || t == "fat" || t == "fat32" || t == "fat16")
        return QStringLiteral("FAT");
    if (t == "hfsplus")
        return QStringLiteral("HFS+");
    if (t == "cifs" || t == "smb3" || t == "smbfs")
        return QStringLiteral("SMB share");
    return QString::fromUtf8(type);
}

Mount mountOf(dev_t device, const QByteArray &mountInfo) {
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // "id parent major:minor root mountpoint options [tags…] - type source superoptions"
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        bool majorOk = false;
        bool minorOk = false;
        if (numbers.size() != 2 || numbers[0].toUInt(&majorOk) != ::major(device) || !majorOk ||
            numbers[1].toUInt(&minorOk) != ::minor(device) || !minorOk)
            continue;
        return Mount{fields[separator + 1], decodedField(fields[separator + 2])};
    }
    return {};
}

QString ofFolder(int folderFd) {
    struct statfs volume {};
    struct stat folder {};
    if (::fstatfs(folderFd, &volume) != 0 || ::fstat(folderFd, &folder) != 0)
        return {};
    const Mount mount = mountOf(folder.st_dev, mountTableText());
    if (static_cast<unsigned long>(volume.f_type) != kFuseSuperMagic)
        return shownName(mount.type);
    // A FUSE driver on a block device: the device knows what it holds.
    if (mount.type != "fuseblk" && !mount.type.startsWith("fuseblk."))
        return {};
    if (mount.type.startsWith("fuseblk.") && mount.type != "fuseblk.")
        return shownName(mount.type.mid(8));
    return shownName(recordedDeviceType(folder.st_dev, mount.source));
}

} // namespace FileSystemKind
