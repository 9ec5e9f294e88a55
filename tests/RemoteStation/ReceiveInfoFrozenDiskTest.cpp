// The destination's disk stops answering (its FUSE driver stopped) while the Backup Station publishes
// where pairing stations send: the window's thread is never held by the look at that disk, and the look
// records the disk by itself once the disk answers again.
#include "Copy/ArchiveDestinationDisk.h"
#include "RemoteStation/ReceiveInfo.h"

#include "FuseDiskImage.h"
#include "TestFiles.h"
#include "ThreadCpuTimes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

ArchiveDestinationDisk::Found recordIn(const QString &home, ArchiveDestinationDisk::Record &record) {
    return ArchiveDestinationDisk::read(home.toStdString(), record);
}

TEST(ReceiveInfoFrozenDisk, TheWindowsThreadIsNeverHeldByTheLookAtTheDestinationsDisk) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    const QString destination = disk.mountPoint() + QStringLiteral("/Archive");
    ASSERT_TRUE(QDir().mkpath(destination));
    // The home on a memory disk: writing receive.json there never waits on a disk of its own.
    QTemporaryDir home(QStringLiteral("/dev/shm/kestrune-receive-info-XXXXXX"));
    ASSERT_TRUE(home.isValid());

    ASSERT_TRUE(disk.freeze());
    const ThreadCpuTimes before = ThreadCpuTimes::ofThisThread();
    const auto began = Clock::now();
    ReceiveInfo::publish(destination, QStringLiteral("Kestrune v1.0 (7)"), home.path(),
                         ReceiveInfo::DiskLook::aside);
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count();
    const qint64 busy = ThreadCpuTimes::busyBetween(before, ThreadCpuTimes::ofThisThread());
    const qint64 heldMs = std::max<qint64>(0, took - busy) / 1000000;

    ArchiveDestinationDisk::Record record;
    // The look is still held by the disk: what follows is about a look that waits.
    ASSERT_EQ(recordIn(home.path(), record), ArchiveDestinationDisk::Found::absent);
    // Far below the moment a caller that waits would give the look; the rest is the file's own writing.
    EXPECT_LT(heldMs, 150) << "the caller was held " << heldMs << " ms of " << took / 1000000 << " ms";
    EXPECT_EQ(ReceiveInfo::decode(TestFiles::readFile(home.filePath(ReceiveInfo::relativePath))),
              (ReceiveInfo{destination, QStringLiteral("Kestrune v1.0 (7)")}));

    // The disk answers again: the look goes on and records it.
    ASSERT_TRUE(disk.thaw());
    QElapsedTimer waited;
    waited.start();
    while (recordIn(home.path(), record) != ArchiveDestinationDisk::Found::read && waited.elapsed() < 60000)
        QThread::msleep(20);
    ASSERT_EQ(recordIn(home.path(), record), ArchiveDestinationDisk::Found::read);
    EXPECT_EQ(record.folder, QFileInfo(destination).canonicalFilePath().toStdString());
}

} // namespace
