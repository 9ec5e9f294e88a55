#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// A small NTFS or exFAT disk image mounted through its FUSE driver (ntfs-3g, exfat-fuse), as the
// desktop mounts a plugged-in archive disk. Attached to a loop device first, the kernel lists the mount
// as "fuseblk"; mounted straight from the image file it is plain "fuse". Needs root, /dev/fuse, the
// tools (ntfs-3g, exfat-fuse, exfatprogs, losetup) and, for a loop device, a free one; what is missing
// is in unavailableReason(). Unmounts and detaches everything it made.
class FuseDiskImage {
public:
    // `ntfsIgnoringCase`: NTFS through lowntfs-3g with "ignore_case", which takes names that differ only
    // in letter case for one, as Windows does.
    enum class Format { ntfs, exfat, ntfsIgnoringCase };
    enum class Attach { loopDevice, imageFile };

    // `options` go to the driver as "-o <options>" (ntfs-3g's "windows_names", for one); `imageBytes` is
    // the disk's size; `label` the file system's label (none when empty).
    FuseDiskImage(Format format, Attach attach, const QString &options = {},
                  qint64 imageBytes = 16 * 1024 * 1024, const QString &label = {});
    ~FuseDiskImage();
    FuseDiskImage(const FuseDiskImage &) = delete;
    FuseDiskImage &operator=(const FuseDiskImage &) = delete;

    // Empty when the disk is mounted; otherwise why not.
    QString unavailableReason() const { return reason_; }
    QString mountPoint() const { return mountPoint_; }
    // "/dev/loopN" when attached to one.
    QString loopDevice() const { return loopDevice_; }

    // Kills the disk's driver, as pulling a USB disk out ends it: the mount stays, and every call on it
    // fails. True once the mount answers so (within 10 s). With `whileCached`, true as soon as the disk's
    // figures fail, while the kernel still answers a look at the mount point from its cache.
    bool killDriver(bool whileCached = false);
    // Mounts the image again after killDriver(), as plugging the disk in again does (on a fresh loop
    // device when attached to one).
    bool remount();
    // Another disk of the same kind in this one's place: the disk unmounted, a new file system (a new
    // UUID, no label, as before) made on the image, and mounted where this one was, from the same image
    // file or a fresh loop device.
    bool reformat();
    // Unmounts the disk, as ejecting it does; remount() brings it back.
    bool unmount();
    // Stops the disk's driver (SIGSTOP), as a disk that hangs or a server that stops answering: every
    // call on the mount that needs the driver waits until thaw(). The destructor thaws it first, and a
    // process that ends without either (a crash, a kill) has its driver woken all the same.
    bool freeze();
    // Freezes it in the middle of a program's call (as it reads or writes the disk's device for it): a
    // call it has taken up, which the program waits for until thaw() whatever happens to it, where one
    // that reaches a driver already stopped is given up by a program that ends. Waits at most `limitMs`
    // for such a call; false when none came. thaw() must come from the same thread.
    bool freezeWhileBusy(int limitMs);
    bool thaw();

private:
    bool mount();
    // A new file system on the image, with a serial of its own.
    bool makeFileSystem();
    // Attaches the image to a free loop device, kept in loopDevice_.
    bool attachLoopDevice();
    // The process whose arguments name the mount point, or 0.
    pid_t driver() const;
    // Starts the child of this process that wakes the driver `pid` should this process end while it is
    // stopped; endGuard() ends it.
    bool guard(pid_t pid);
    void endGuard();
    // Holds a thread of the driver `pid` at the start of a call on the disk's device, within `limitMs`;
    // the thread, or 0. Traced by the thread that calls it, which alone can let it go (thaw()).
    pid_t holdInADiskCall(pid_t pid, int limitMs) const;

    QTemporaryDir dir_;
    QString image_;
    QString mountTool_;
    QString makeTool_;
    QStringList makeArguments_;
    QStringList mountArguments_;
    QString reason_;
    QString mountPoint_;
    QString loopDevice_;
    bool mounted_ = false;
    pid_t frozen_ = 0;
    // The driver's thread held in the middle of a program's call by freezeWhileBusy().
    pid_t held_ = 0;
    // The child that wakes the driver should this process end while it is stopped.
    pid_t thawGuard_ = 0;
};
