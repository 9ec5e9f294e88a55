/*
 * Formats a small image file, mounts it through a loop device and lets a test change bytes under
 * the mounted file system. The constructor goes through temporary folder, tool, image, format and
 * mount, and a failure at one of them leaves its text in reason_. A position from diskOffsetOf can
 * be handed to writeBeneath, which works on the unmounted image and mounts it again. mounted_
 * follows each of these steps so that the destructor knows whether to unmount.
 */
#include "KernelDiskImage.h"

#include "CopyTestSupport.h"

#include "Copy/Fd.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

KernelDiskImage::KernelDiskImage(Format format) {
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return;
    }
    image_ = dir_.filePath(QStringLiteral("disk.img"));
    mountPoint_ = dir_.filePath(QStringLiteral("disk"));
    QDir().mkpath(mountPoint_);
    const QString tool = format == Format::ext4 ? QStringLiteral("/usr/sbin/mkfs.ext4")
                                                : QStringLiteral("/usr/sbin/mkfs.btrfs");
    if (!QFile::exists(tool)) {
        reason_ = tool + QStringLiteral(" is not installed");
        return;
    }
    QFile file(image_);
    // Btrfs asks for more room than ext4 before it takes a disk of its own profiles.
    const qint64 bytes = format == Format::ext4 ? 32 * 1024 * 1024 : 160 * 1024 * 1024;
    // Resizing the fresh file only sets its length: 32 * 1024 * 1024 gives 33,554,432 bytes for
    // ext4.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
        reason_ = QStringLiteral("no image file");
        return;
    }
    file.close();
    // Both formats run quietly and forced, but ext4 spells force as -F and Btrfs as -f.
    const QStringList arguments = format == Format::ext4
                                      ? QStringList{QStringLiteral("-q"), QStringLiteral("-F"), image_}
                                      : QStringList{QStringLiteral("-q"), QStringLiteral("-f"), image_};
    reason_ = runTool(tool, arguments);
    if (reason_.isEmpty())
        reason_ = mount();
}

KernelDiskImage::~KernelDiskImage() {
    // The unmount has to come in the body, because dir_ removes its folder when the members are
    // destroyed afterwards.
    if (mounted_)
        runTool(QStringLiteral("/usr/bin/umount"), {mountPoint_});
}

QString KernelDiskImage::mount() {
    const QString problem = runTool(QStringLiteral("/usr/bin/mount"),
                                    {QStringLiteral("-o"), QStringLiteral("loop"), image_, mountPoint_});
    mounted_ = problem.isEmpty();
    return problem;
}

qint64 KernelDiskImage::diskOffsetOf(const QString &path) const {
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return -1;
    // A fiemap ends in an open array of extents, so the buffer adds room for one; the vector
    // zeroes it all.
    std::vector<char> room(sizeof(struct fiemap) + sizeof(struct fiemap_extent));
    auto *map = reinterpret_cast<struct fiemap *>(room.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    // Without the flush, freshly written data may have no place on the disk yet.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    // An empty file maps no extent, and data of unknown place or stored inline has no block of its
    // own to point at.
    if (::ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents < 1 ||
        (map->fm_extents[0].fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DATA_INLINE)))
        return -1;
    return qint64(map->fm_extents[0].fe_physical);
}

QString KernelDiskImage::writeBeneath(qint64 offset, const QByteArray &bytes) {
    if (QString problem = runTool(QStringLiteral("/usr/bin/umount"), {mountPoint_}); !problem.isEmpty())
        return problem;
    // Cleared before the write, so that a failed write leaves nothing for the destructor to
    // unmount.
    mounted_ = false;
    {
        Fd fd(::open(QFile::encodeName(image_).constData(), O_WRONLY | O_CLOEXEC));
        if (!fd.valid() ||
            ::pwrite(fd.get(), bytes.constData(), size_t(bytes.size()), offset) != bytes.size() ||
            ::fsync(fd.get()) != 0)
            return QStringLiteral("cannot write the image: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    return mount();
}
