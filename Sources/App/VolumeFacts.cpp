#include "App/VolumeFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace VolumeFacts {

namespace {

std::optional<QString> readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromLatin1(file.read(64)).trimmed();
}

} // namespace

std::optional<bool> isInternalDevice(const QString &resolvedDevicePath,
                                     const std::optional<QString> &removable) {
    if (resolvedDevicePath.isEmpty())
        return std::nullopt;
    // A disk behind a USB or Thunderbolt bridge often calls itself non-removable; the bus says more.
    const QString lower = resolvedDevicePath.toLower();
    if (lower.contains(QLatin1String("/usb")) || lower.contains(QLatin1String("/thunderbolt")))
        return false;
    if (!removable)
        return std::nullopt;
    if (*removable == QLatin1String("1"))
        return false;
    if (*removable == QLatin1String("0"))
        return true;
    return std::nullopt;
}

std::optional<bool> isInternal(const QString &path, const QString &sysfsRoot) {
    if (path.isEmpty())
        return std::nullopt;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const unsigned int major = major(info.st_dev);
    const unsigned int minor = minor(info.st_dev);
    // Major 0 is the kernel's anonymous devices: network, FUSE, tmpfs, btrfs subvolumes.
    if (major == 0)
        return std::nullopt;
    const QString link = sysfsRoot + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor);
    const QString resolved = QFileInfo(link).canonicalFilePath();
    if (resolved.isEmpty())
        return std::nullopt;
    // A partition's "removable" lives with its disk, one folder up.
    QString disk = resolved;
    if (QFileInfo::exists(resolved + QStringLiteral("/partition")))
        disk = QFileInfo(resolved).absolutePath();
    return isInternalDevice(resolved, readSmallFile(disk + QStringLiteral("/removable")));
}

} // namespace VolumeFacts
