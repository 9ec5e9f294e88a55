// The mount table's comings and goings and the folder watch, on real files in a temporary folder.
#include "Platform/InotifyFolderWatcher.h"
#include "Platform/MountTable.h"

#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
const QByteArray kRoot = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

using TestFiles::writeFile;
} // namespace

TEST(MountTableTest, ReadsMountPointsWithTheirEscapes) {
    const QByteArray info =
        kRoot + "40 22 0:45 / /media/My\\040Photos rw - cifs //nas/photos rw\n" +
        "41 22 0:46 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\nshort line\n";
    EXPECT_EQ(MountTable::parseMountPoints(info),
              (QStringList{QStringLiteral("/"), QStringLiteral("/media/My Photos"),
                           QStringLiteral("/run/user/1000/gvfs")}));
}

TEST(MountTableTest, SignalsWhatCameAndWentInTheKernelTableAndUnderGvfs) {
    TempHome home;
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("mountinfo"));
    const QString gvfs = dir.filePath(QStringLiteral("gvfs"));
    ASSERT_TRUE(QDir().mkpath(gvfs));
    writeFile(info, kRoot + "40 22 0:45 / /media/old rw - cifs //nas/old rw\n");

    MountTable table(info, gvfs);
    QSignalSpy mounted(&table, &MountTable::mounted);
    QSignalSpy unmounted(&table, &MountTable::unmounted);
    EXPECT_TRUE(table.mountPoints().contains(QStringLiteral("/media/old")));

    writeFile(info, kRoot + "42 22 0:47 / /media/new rw - cifs //nas/new rw\n");
    const QString share = gvfs + QStringLiteral("/smb-share:server=nas,share=photos");
    ASSERT_TRUE(QDir().mkpath(share));
    table.rescan();
    ASSERT_EQ(mounted.size(), 2);
    EXPECT_EQ(mounted.at(0).at(0).toString(), QStringLiteral("/media/new"));
    EXPECT_EQ(mounted.at(1).at(0).toString(), share);
    ASSERT_EQ(unmounted.size(), 1);
    EXPECT_EQ(unmounted.at(0).at(0).toString(), QStringLiteral("/media/old"));

    table.rescan();
    EXPECT_EQ(mounted.size(), 2) << "nothing changed, nothing signalled";
}

TEST(FolderWatchTest, SignalsANewEntry) {
    TempHome home;
    QTemporaryDir dir;
    InotifyFolderWatcher watcher;
    EXPECT_EQ(watcher.watch(dir.filePath(QStringLiteral("missing"))), nullptr);
    auto watch = watcher.watch(dir.path());
    ASSERT_NE(watch, nullptr);
    QSignalSpy changed(watch.get(), &FolderWatch::changed);
    writeFile(dir.filePath(QStringLiteral("checkin.json")), "{}");
    EXPECT_TRUE(changed.wait(5000));
}
