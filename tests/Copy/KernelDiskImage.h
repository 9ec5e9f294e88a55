#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A small disk image with a file system of the kernel's own (ext4, Btrfs), mounted through a loop device,
// as an archive disk plugged in. Needs root and the format's tools; what is missing is in
// unavailableReason(). Unmounts what it mounted.
class KernelDiskImage {
public:
    enum class Format { ext4, btrfs };

    explicit KernelDiskImage(Format format);
    ~KernelDiskImage();
    KernelDiskImage(const KernelDiskImage &) = delete;
    KernelDiskImage &operator=(const KernelDiskImage &) = delete;

    QString unavailableReason() const { return reason_; }
    QString mountPoint() const { return mountPoint_; }

    // Where the first byte of the file lies on the disk (its first extent, once flushed), or -1.
    qint64 diskOffsetOf(const QString &path) const;
    // Writes the bytes at the offset into the image beneath the mounted file system, then mounts it
    // again so that nothing it cached of them stays: as a disk that changes what it holds. Empty, or why
    // it failed.
    QString writeBeneath(qint64 offset, const QByteArray &bytes);

private:
    QString mount();

    QTemporaryDir dir_;
    QString image_;
    QString mountPoint_;
    QString reason_;
    bool mounted_ = false;
};
