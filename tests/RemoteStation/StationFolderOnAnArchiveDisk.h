#pragma once

#include "FuseDiskImage.h"
#include "LocalPairingFiles.h"
#include "LoopbackStation.h"
#include "TestFiles.h"

#include "Copy/ArchiveDestinationDisk.h"
#include "Copy/CancelFlag.h"
#include "Copy/Fd.h"
#include "Copy/MountText.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"
#include "Platform/FakeHostNames.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRun.h"
#include "Settings/HostIdentity.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <fcntl.h>

// Helpers of their own name: the suite is built in batches with the other station tests.
namespace StationMark {

inline QStringList everythingBelow(const QString &folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// What the Backup Station's window is told of the station folder (the home holds other tests' records).
inline std::optional<StationFolderDisk::Gone> goneOf(const QString &root) {
    for (const StationFolderDisk::Gone &gone : StationFolderDisk::goneIn(QDir::homePath().toStdString()))
        if (gone.folder == root.toStdString())
            return gone;
    return std::nullopt;
}

inline const char *formatName(FuseDiskImage::Format format) {
    return format == FuseDiskImage::Format::exfat ? "exFAT" : "NTFS";
}

// A Remote Station's folder of old photos and its sends through the real helper, rsync and receive
// tool (LoopbackStation); pairing with the real pairing steps on the Backup Station's files here, which
// knows the test's fstab-like file, as the receive tool does through KESTRUNE_FSTAB.
class StationFolderOnAnArchiveDisk : public ::testing::Test {
protected:
    void SetUp() override {
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        HostIdentity::setShared(hostNames);
        now = QDateTime::currentDateTimeUtc();
        fstab = local.filePath(QStringLiteral("fstab"));
        mounts.fstabPath = fstab.toStdString();
        mounts.unitFolders.clear();
    }
    void TearDown() override {
        for (const QString &path : leftBehind)
            QFile::remove(path);
        qunsetenv("KESTRUNE_FSTAB");
        QFile::remove(QDir::homePath() + QStringLiteral("/.ssh/authorized_keys"));
        HostIdentity::setShared(nullptr);
    }

    // The system knows `mountPoint` as where the disk "Archive" is mounted.
    void knowMountPoint(const QString &mountPoint) {
        TestFiles::writeFile(fstab,
                             QByteArray("# the archive disk\nLABEL=Archive ") +
                                 QByteArray::fromStdString(MountText::escaped(mountPoint.toStdString())) +
                                 " auto noauto,nofail 0 0\n");
        qputenv("KESTRUNE_FSTAB", fstab.toUtf8());
    }
    // Forgets every trace of a pairing of `root`: no record in the home, no mark in the folder.
    static void unpair(const QString &root) {
        QFile::remove(QDir::homePath() + QLatin1Char('/') + StationFolderDisk::recordFolder +
                      QLatin1Char('/') +
                      QString::fromStdString(StationFolderDisk::recordName(root.toStdString())));
        QFile::remove(root + QStringLiteral("/.kestrune-station-id"));
    }
    void pair(const LoopbackStation &station) {
        LocalPairingFiles files(QDir::homePath() + QLatin1Char('/'));
        BackupStationPairing::pair(files, station.target(),
                                   QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIStation kestrune"),
                                   BackupStationPairing::builtInHelperScript(), nullptr, {}, {}, mounts);
    }
    void addPhotos(const QStringList &names) {
        for (const QString &name : names) {
            const QString path = local.filePath(QStringLiteral("Photos/") + name);
            TestFiles::writeFile(path, name.toUtf8());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(now.addDays(-30), QFileDevice::FileModificationTime));
        }
    }
    bool kept(const QString &name) const {
        return TestFiles::readFile(local.filePath(QStringLiteral("Photos/") + name)) == name.toUtf8();
    }
    SendFolderSummary send(LoopbackStation &station) {
        RemoteStationSettings settings;
        settings.backupStation = station.target();
        settings.olderThanMinutes = 10;
        settings.deleteEnabled = true;
        settings.deleteAfterDays = 1;
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = local.filePath(QStringLiteral("Photos"));
        folder.enabled = true;
        settings.folders = {folder};
        SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        CancelFlag cancel;
        const SendRunResult result = SendRun::runSend(settings, link, station.target().stationName, cancel,
                                                      now, SendRun::Environment{});
        EXPECT_EQ(result.folders.size(), 1);
        return result.folders.value(0).summary;
    }
    // A send refused in words holding `words`, that deleted nothing and wrote nothing below `beneath`.
    void expectRefused(LoopbackStation &station, const QStringList &photos, const QString &beneath,
                       const QString &words) {
        const QStringList before = everythingBelow(beneath);
        const SendFolderSummary summary = send(station);
        ASSERT_TRUE(summary.failure) << summary.text().toStdString();
        EXPECT_TRUE(summary.failure->contains(words)) << summary.failure->toStdString();
        EXPECT_EQ(summary.deleted, 0);
        for (const QString &name : photos)
            EXPECT_TRUE(kept(name)) << name.toStdString() << " was deleted on the station";
        EXPECT_EQ(everythingBelow(beneath), before) << "nothing is written there";
    }
    // A send that archived every photo below `root` and deleted it on the station.
    void expectArchived(LoopbackStation &station, const QStringList &photos, const QString &root) {
        const SendFolderSummary summary = send(station);
        EXPECT_FALSE(summary.hasProblem()) << summary.text().toStdString();
        for (const QString &name : photos) {
            EXPECT_EQ(TestFiles::readFile(root + QLatin1Char('/') + name), name.toUtf8())
                << name.toStdString();
            EXPECT_FALSE(kept(name)) << "deleted once its copy is confirmed";
        }
    }

    // The Backup Station records the disk of `destination`, as it does when it publishes it at start
    // and when it is set; the test's home forgets it again at the end.
    void publishDestination(const QString &destination) {
        leftBehind << destinationRecord();
        ArchiveDestinationDisk::note(QDir::homePath().toStdString(), destination.toStdString());
    }
    static QString destinationRecord() {
        return QDir::homePath() + QLatin1Char('/') + ArchiveDestinationDisk::recordPath;
    }
    std::optional<ArchiveDestinationDisk::Record> recordedDestination() const {
        return ArchiveDestinationDisk::decode(TestFiles::readFile(destinationRecord()).toStdString());
    }

    std::shared_ptr<FakeHostNames> hostNames;
    QStringList leftBehind;
    QTemporaryDir local;
    QDateTime now;
    QString fstab;
    KnownMountPoints::Sources mounts;
};

} // namespace StationMark
