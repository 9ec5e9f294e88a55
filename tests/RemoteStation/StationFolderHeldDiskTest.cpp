#include "StationFolderOnAnArchiveDisk.h"

#include "RemoteStation/PairError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <unistd.h>

// Helpers of their own name: the suite is built in batches with the other station tests.
namespace HeldDisk {

using StationMark::everythingBelow;

const QString kKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIStation kestrune");

// The real pairing steps on the Backup Station's files here; what they throw, or empty.
QString pairInto(const BackupStationTarget &target, const KnownMountPoints::Sources &mounts,
                 const BackupStationPairing::NewFolderConfirmation &makeNewFolder = {}) {
    LocalPairingFiles files(QDir::homePath() + QLatin1Char('/'));
    try {
        BackupStationPairing::pair(files, target, kKey, BackupStationPairing::builtInHelperScript(), nullptr,
                                   {}, {}, mounts, makeNewFolder);
    } catch (const PairError &error) {
        return error.message();
    }
    return QString();
}

std::optional<StationFolderDisk::Record> recordOf(const QString &folder) {
    return StationFolderDisk::decode(
        TestFiles::readFile(QDir::homePath() + QLatin1Char('/') + StationFolderDisk::recordFolder +
                            QLatin1Char('/') +
                            QString::fromStdString(StationFolderDisk::recordName(folder.toStdString())))
            .toStdString());
}

// A disk no fstab line, unit or media folder knows: mounted by hand where the test's disk is.
class AHandMountedDisk : public StationMark::StationFolderOnAnArchiveDisk {
protected:
    void SetUp() override {
        StationFolderOnAnArchiveDisk::SetUp();
        TestFiles::writeFile(fstab, "# nothing of the archive disk\n");
        qputenv("KESTRUNE_FSTAB", fstab.toUtf8());
    }
};

enum class Pairing { aSecondStation, theSameStation };

class ASecondPairingWhileTheDiskIsAway : public AHandMountedDisk,
                                         public ::testing::WithParamInterface<Pairing> {};

// One station sends onto the disk, which records it; with the disk away, a second station pairing into
// the same folder (or this station pairing again, as its refusal advises) is refused in the disk's name,
// makes nothing on the system disk and leaves the record as it was; every send meanwhile is refused
// and deletes nothing. With the disk back, the pairing goes on, the next send lands there, and the
// record still names that disk.
TEST_P(ASecondPairingWhileTheDiskIsAway, KeepsTheRecordedDisk) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice, {}, 16 * 1024 * 1024,
                       QStringLiteral("Archive"));
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation station(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Stations"));
    ASSERT_TRUE(station.isValid());
    const QString root = station.root();
    addPhotos({QStringLiteral("first.jpg")});
    expectArchived(station, {QStringLiteral("first.jpg")}, root);
    const std::optional<StationFolderDisk::Record> recorded = recordOf(root);
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->state, StationFolderDisk::Record::State::recorded);
    ASSERT_FALSE(recorded->disk.uuid.empty());

    ASSERT_TRUE(disk.unmount()) << disk.unavailableReason().toStdString();
    BackupStationTarget target = station.target();
    if (GetParam() == Pairing::aSecondStation)
        target.stationName = QStringLiteral("Second");
    const QString refusal = pairInto(target, mounts, [](const QString &) { return true; });
    EXPECT_TRUE(refusal.contains(QStringLiteral("connect the disk “Archive” first")))
        << refusal.toStdString();
    EXPECT_EQ(everythingBelow(disk.mountPoint()), QStringList()) << "nothing made on the system disk";
    EXPECT_EQ(recordOf(root), recorded) << "the record still names the disk";
    addPhotos({QStringLiteral("second.jpg")});
    expectRefused(station, {QStringLiteral("second.jpg")}, disk.mountPoint(), QStringLiteral("Archive"));

    ASSERT_TRUE(disk.remount()) << disk.unavailableReason().toStdString();
    EXPECT_EQ(pairInto(target, mounts), QString());
    expectArchived(station, {QStringLiteral("second.jpg")}, root);
    const std::optional<StationFolderDisk::Record> after = recordOf(root);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->disk.uuid, recorded->disk.uuid) << "still held to the same disk";
    EXPECT_EQ(after->mark, recorded->mark);
}

INSTANTIATE_TEST_SUITE_P(Pairings, ASecondPairingWhileTheDiskIsAway,
                         ::testing::Values(Pairing::aSecondStation, Pairing::theSameStation),
                         [](const ::testing::TestParamInfo<Pairing> &info) {
                             return std::string(info.param == Pairing::aSecondStation ? "ASecondStation"
                                                                                      : "TheSameStation");
                         });

// A disk the system mounts at a folder that a link leads to (~/SrvLink -> the mount point): pairing and
// the receive match the folder the link leads to, and with the disk away refuse a station folder named
// through the link.
TEST_F(AHandMountedDisk, AMountPointReachedThroughALink) {
    FuseDiskImage disk(FuseDiskImage::Format::ntfs, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    const QString link = local.filePath(QStringLiteral("SrvLink"));
    ASSERT_TRUE(QFile::link(disk.mountPoint(), link));
    knowMountPoint(disk.mountPoint());
    LoopbackStation station(QStringLiteral("Studio"), link + QStringLiteral("/Stations"));
    ASSERT_TRUE(station.isValid());
    addPhotos({QStringLiteral("a.jpg")});
    expectArchived(station, {QStringLiteral("a.jpg")}, station.root());

    ASSERT_TRUE(disk.unmount()) << disk.unavailableReason().toStdString();
    QDir().mkpath(station.root());
    addPhotos({QStringLiteral("b.jpg")});
    expectRefused(station, {QStringLiteral("b.jpg")}, disk.mountPoint(), QStringLiteral("is not connected"));
    ASSERT_TRUE(QDir(disk.mountPoint() + QStringLiteral("/Stations")).removeRecursively());

    BackupStationTarget fresh = station.target();
    fresh.stationName = QStringLiteral("Fresh");
    fresh.remoteRoot = link + QStringLiteral("/Fresh");
    const QString refusal = pairInto(fresh, mounts, [](const QString &) { return true; });
    EXPECT_TRUE(refusal.contains(QStringLiteral("nothing is mounted at ") + disk.mountPoint()))
        << refusal.toStdString();
    EXPECT_EQ(everythingBelow(disk.mountPoint()), QStringList()) << "nothing made on the system disk";
}

// The Backup Station's destination on a disk of its own (<disk>/Archive): a station folder beside it on
// the same disk (<disk>/Stations/…) is refused by pairing and by the receive while that disk is away,
// even where a folder of that name stands on the system disk beneath.
TEST_F(AHandMountedDisk, AFolderBesideTheDestinationOnItsDisk) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    QDir().mkpath(disk.mountPoint() + QStringLiteral("/Archive"));
    publishDestination(disk.mountPoint() + QStringLiteral("/Archive"));
    ASSERT_TRUE(recordedDestination());
    ASSERT_TRUE(disk.unmount()) << disk.unavailableReason().toStdString();

    const QString beside = disk.mountPoint() + QStringLiteral("/Stations/Studio");
    BackupStationTarget target{QStringLiteral("anna"),
                               QStringLiteral("127.0.0.1"),
                               std::nullopt,
                               QStringLiteral("Backup Mac"),
                               beside,
                               QStringLiteral("Studio")};
    const QString refusal = pairInto(target, mounts, [](const QString &) { return true; });
    EXPECT_TRUE(refusal.contains(QStringLiteral("nothing is mounted at ") + disk.mountPoint()))
        << refusal.toStdString();
    EXPECT_EQ(everythingBelow(disk.mountPoint()), QStringList()) << "nothing made on the system disk";

    // What an earlier pairing left on the system disk beneath, noted as chosen.
    QDir().mkpath(beside);
    const auto removeBeneath =
        qScopeGuard([&] { QDir(disk.mountPoint() + QStringLiteral("/Stations")).removeRecursively(); });
    unpair(beside);
    ASSERT_TRUE(StationFolderDisk::noteChosen(QDir::homePath().toStdString(), beside.toStdString(),
                                              StationFolderMark::newIdentifier()));
    const StationFolderDisk::Opened opened = StationFolderDisk::open(
        beside.toStdString(), QDir::homePath().toStdString(), StationFolderDisk::Use::write, mounts);
    EXPECT_FALSE(opened.folder.valid());
    EXPECT_NE(opened.problem.find("nothing is mounted at " + disk.mountPoint().toStdString()),
              std::string::npos)
        << opened.problem;
    unpair(beside);
}

class AHandMountedDiskAwayWhilePairing : public AHandMountedDisk,
                                         public ::testing::WithParamInterface<FuseDiskImage::Format> {};

// Pairing into a hand-mounted disk's mount point while the disk is away, where the folder would be made
// new inside that empty folder of the system disk: the person is asked first, and with no one to ask or
// a no, nothing is made there. With the disk back the pairing asks nothing and the sends land on it.
TEST_P(AHandMountedDiskAwayWhilePairing, AsksAndMakesNothingWithoutAYes) {
    FuseDiskImage disk(GetParam(), FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    ASSERT_TRUE(disk.unmount()) << disk.unavailableReason().toStdString();
    BackupStationTarget target{QStringLiteral("anna"),
                               QStringLiteral("127.0.0.1"),
                               std::nullopt,
                               QStringLiteral("Backup Mac"),
                               disk.mountPoint() + QStringLiteral("/Studio"),
                               QStringLiteral("Studio")};
    unpair(target.remoteRoot);
    QStringList asked;
    const QString question = QStringLiteral("the station folder ") + target.remoteRoot +
                             QStringLiteral(" would be made new on the system disk of Backup Mac, inside the "
                                            "empty folder ") +
                             disk.mountPoint();
    const QString refusal = pairInto(target, mounts, [&](const QString &text) {
        asked << text;
        return false;
    });
    EXPECT_TRUE(refusal.startsWith(question)) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("connect that disk to Backup Mac"))) << refusal.toStdString();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().startsWith(question)) << asked.first().toStdString();
    EXPECT_TRUE(pairInto(target, mounts).startsWith(question)) << "no one to ask: refused";
    EXPECT_EQ(everythingBelow(disk.mountPoint()), QStringList()) << "nothing made on the system disk";
    EXPECT_FALSE(recordOf(target.remoteRoot)) << "no record of a folder never made";

    ASSERT_TRUE(disk.remount()) << disk.unavailableReason().toStdString();
    EXPECT_EQ(pairInto(target, mounts), QString()) << "on a disk of its own: nothing to ask";
    LoopbackStation station(QStringLiteral("Studio"), disk.mountPoint());
    ASSERT_TRUE(station.isValid());
    ASSERT_EQ(station.root(), target.remoteRoot);
    addPhotos({QStringLiteral("a.jpg")});
    expectArchived(station, {QStringLiteral("a.jpg")}, station.root());
}

INSTANTIATE_TEST_SUITE_P(Disks, AHandMountedDiskAwayWhilePairing,
                         ::testing::Values(FuseDiskImage::Format::exfat, FuseDiskImage::Format::ntfs),
                         [](const ::testing::TestParamInfo<FuseDiskImage::Format> &info) {
                             return std::string(StationMark::formatName(info.param));
                         });

// A station folder made on the system disk inside a hand-mounted disk's empty mount point (as an older
// pairing did) receives there; the disk then mounted over it hides what was received. A send is refused
// in words that say the folder is hidden, by which disk and where its photos are, and the Backup
// Station's window tells the same; nothing is deleted on the station.
TEST_F(AHandMountedDisk, PhotosHiddenBeneathAMountAreNamed) {
    FuseDiskImage disk(FuseDiskImage::Format::ntfs, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    ASSERT_TRUE(disk.unmount()) << disk.unavailableReason().toStdString();
    LoopbackStation station(QStringLiteral("Studio"), disk.mountPoint());
    ASSERT_TRUE(station.isValid());
    const QString root = station.root();
    addPhotos({QStringLiteral("a.jpg")});
    expectArchived(station, {QStringLiteral("a.jpg")}, root);
    const auto removeBeneath = qScopeGuard([&] {
        if (disk.unmount())
            QDir(root).removeRecursively();
    });

    ASSERT_TRUE(disk.remount()) << disk.unavailableReason().toStdString();
    ASSERT_FALSE(QFileInfo::exists(root + QStringLiteral("/a.jpg"))) << "hidden by the disk";
    const QString words = QStringLiteral("the station folder ") + root +
                          QStringLiteral(" is hidden beneath the disk mounted over it at ") +
                          disk.mountPoint();
    addPhotos({QStringLiteral("b.jpg")});
    expectRefused(station, {QStringLiteral("b.jpg")}, disk.mountPoint(), words);
    const std::optional<StationFolderDisk::Gone> told = StationMark::goneOf(root);
    ASSERT_TRUE(told) << "the Backup Station's window tells of it";
    EXPECT_NE(told->problem.find(words.toStdString()), std::string::npos) << told->problem;
    EXPECT_NE(told->problem.find("stays on the system disk, beneath " + disk.mountPoint().toStdString()),
              std::string::npos)
        << told->problem;
}

bool mountTool(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/") + arguments.first(), arguments.mid(1));
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A disk mounted one level under /media, at /media/<disk>: while it is there, a station folder on it
// receives (it is no account's media folder with a disk missing below it); while it is away, neither the
// receive nor pairing takes the bare folder of the system disk there.
TEST_F(AHandMountedDisk, AMediaFolderOfOneLevel) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    const QString media = QStringLiteral("/media/Kestrune-") + QString::number(::getpid()) +
                          QLatin1Char('-') + QFileInfo(local.path()).fileName();
    ASSERT_TRUE(QDir().mkpath(media));
    const auto removeMedia = qScopeGuard([&] {
        mountTool({QStringLiteral("umount"), media});
        QDir(media).removeRecursively();
    });
    ASSERT_TRUE(mountTool({QStringLiteral("mount"), QStringLiteral("--bind"), disk.mountPoint(), media}));
    LoopbackStation station(QStringLiteral("Studio"), media + QStringLiteral("/Stations"));
    ASSERT_TRUE(station.isValid());
    addPhotos({QStringLiteral("a.jpg")});
    expectArchived(station, {QStringLiteral("a.jpg")}, station.root());

    ASSERT_TRUE(mountTool({QStringLiteral("umount"), media}));
    addPhotos({QStringLiteral("b.jpg")});
    // The disk itself still mounted where the test put it first: the words say so.
    expectRefused(station, {QStringLiteral("b.jpg")}, media, QStringLiteral(", not at ") + media);
    BackupStationTarget bare = station.target();
    bare.stationName = QStringLiteral("Bare");
    bare.remoteRoot = media + QStringLiteral("/Bare");
    const QString refusal = pairInto(bare, mounts, [](const QString &) { return true; });
    EXPECT_TRUE(refusal.contains(QStringLiteral("nothing is mounted at ") + media)) << refusal.toStdString();
    EXPECT_EQ(everythingBelow(media), QStringList()) << "nothing made on the system disk";
}

} // namespace HeldDisk
