#include "StationFolderOnAnArchiveDisk.h"

#include "FuseDiskImage.h"
#include "LocalPairingFiles.h"
#include "LoopbackStation.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace StationMark {

struct AwayCase {
    FuseDiskImage::Format format;
    bool atTheMountPoint;
};

void PrintTo(const AwayCase &c, std::ostream *out) {
    *out << formatName(c.format) << (c.atTheMountPoint ? " at the mount point" : " below the mount point");
}

class PairingWhileTheDiskIsAway : public StationFolderOnAnArchiveDisk,
                                  public ::testing::WithParamInterface<AwayCase> {};

// Pairing with the archive disk away, the station folder at its mount point or below it: refused in
// words that name the disk and say to connect it, nothing made on the system disk beneath, and a
// station whose line is there from before keeps every photo. Once the disk is back, pairing again
// sends there.
TEST_P(PairingWhileTheDiskIsAway, IsRefusedAndPairingOnceTheDiskIsBackSendsThere) {
    const AwayCase c = GetParam();
    FuseDiskImage disk(c.format, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    const QFileInfo mountPoint(disk.mountPoint());
    LoopbackStation station(c.atTheMountPoint ? mountPoint.fileName() : QStringLiteral("Studio"),
                            c.atTheMountPoint ? mountPoint.absolutePath() : disk.mountPoint());
    ASSERT_TRUE(station.isValid());
    const QString root = station.root();
    unpair(root);
    if (!c.atTheMountPoint) {
        ASSERT_TRUE(QDir(root).removeRecursively());
    }
    ASSERT_TRUE(disk.unmount()) << disk.unavailableReason().toStdString();
    knowMountPoint(disk.mountPoint());
    ASSERT_EQ(everythingBelow(disk.mountPoint()), QStringList()) << "the bare mount point";

    try {
        pair(station);
        ADD_FAILURE() << "paired into a mount point with nothing mounted";
    } catch (const PairError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("the station folder ") + root +
                      QStringLiteral(" is on the disk \"Archive\", which is not connected to "
                                     "Backup Mac (nothing is mounted at ") +
                      disk.mountPoint() + QStringLiteral(") — connect it to Backup Mac, then pair again"));
    }
    EXPECT_EQ(everythingBelow(disk.mountPoint()), QStringList()) << "nothing made on the system disk";
    EXPECT_EQ(goneOf(root), std::nullopt) << "no record of it";

    const QStringList photos{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
    addPhotos(photos);
    const QString parent = QFileInfo(disk.mountPoint()).absolutePath();
    expectRefused(station, photos, parent,
                  QStringLiteral("is on the disk \"Archive\", which is not connected"));
    EXPECT_EQ(everythingBelow(disk.mountPoint()), QStringList());

    ASSERT_TRUE(disk.remount()) << disk.unavailableReason().toStdString();
    ASSERT_NO_THROW(pair(station));
    std::string mark;
    {
        Fd held(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_EQ(StationFolderMark::readFrom(held.get(), mark), StationFolderMark::Found::read);
    }
    expectArchived(station, photos, root);
}

INSTANTIATE_TEST_SUITE_P(Disks, PairingWhileTheDiskIsAway,
                         ::testing::Values(AwayCase{FuseDiskImage::Format::exfat, false},
                                           AwayCase{FuseDiskImage::Format::exfat, true},
                                           AwayCase{FuseDiskImage::Format::ntfs, false},
                                           AwayCase{FuseDiskImage::Format::ntfs, true}),
                         [](const ::testing::TestParamInfo<AwayCase> &info) {
                             return std::string(formatName(info.param.format)) +
                                    (info.param.atTheMountPoint ? "AtTheMountPoint" : "BelowTheMountPoint");
                         });

class AnOlderPairingWhoseDiskIsAway : public StationFolderOnAnArchiveDisk,
                                      public ::testing::WithParamInterface<bool> {};

// A station paired before records and marks were kept, its disk away, and in the bare mount point the
// check-in folder an earlier check-in left there: refused, whether or not the system knows the mount
// point, and nothing is taken from the leftovers. With the disk back, its folder is proven by the disk
// (one with a UUID, not the system disk), gets its mark, and the sends go on.
TEST_P(AnOlderPairingWhoseDiskIsAway, IsRefusedForWhatItsMountPointHolds) {
    const bool known = GetParam();
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation station(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Ext"));
    ASSERT_TRUE(station.isValid());
    const QString root = station.root();
    unpair(root);
    TestFiles::writeFile(root + QStringLiteral("/.kestrune-stations/Studio.json"), "{}");
    ASSERT_TRUE(disk.unmount()) << disk.unavailableReason().toStdString();
    if (known)
        knowMountPoint(disk.mountPoint());
    const QString leftover = root + QStringLiteral("/.kestrune-stations/Studio.json");
    TestFiles::writeFile(leftover, "{\"left\":\"by an earlier check-in\"}");

    const QStringList photos{QStringLiteral("a.jpg"), QStringLiteral("Shoot/b.jpg")};
    addPhotos(photos);
    expectRefused(station, photos, disk.mountPoint(),
                  known ? QStringLiteral("is on the disk \"Archive\", which is not connected")
                        : QStringLiteral("has no mark of this archive"));
    const auto checkIn = station.runHelper(QStringLiteral("kestrune-checkin"), "{\"ok\":true}");
    EXPECT_NE(checkIn.status, 0);
    EXPECT_EQ(TestFiles::readFile(leftover), QByteArray("{\"left\":\"by an earlier check-in\"}"));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + QLatin1Char('/') + StationFolderDisk::recordFolder +
                                   QLatin1Char('/') +
                                   QString::fromStdString(StationFolderDisk::recordName(root.toStdString()))))
        << "no disk is recorded for the leftovers";

    ASSERT_TRUE(QDir(disk.mountPoint() + QStringLiteral("/Ext")).removeRecursively());
    ASSERT_TRUE(disk.remount()) << disk.unavailableReason().toStdString();
    expectArchived(station, photos, root);
    Fd held(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string mark;
    EXPECT_EQ(StationFolderMark::readFrom(held.get(), mark), StationFolderMark::Found::read);
}

INSTANTIATE_TEST_SUITE_P(MountPoints, AnOlderPairingWhoseDiskIsAway, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "KnownToTheSystem" : "UnknownToTheSystem");
                         });

class AnotherDiskWithTheSameLabel : public StationFolderOnAnArchiveDisk,
                                    public ::testing::WithParamInterface<FuseDiskImage::Attach> {};

// Another disk of the same kind and label in the archive disk's place, at the same mount point, holding
// a folder of the station folder's name. Mounted from its image file it has no UUID that can be read, and
// only the mark tells it apart; on a loop device it has a UUID of its own, which refuses it even where
// the archive's station folder, mark and all, was copied onto it. Either way nothing arrives there, the
// station keeps its photos, and the Backup Station's window tells the same words.
TEST_P(AnotherDiskWithTheSameLabel, IsRefused) {
    const bool withUuid = GetParam() == FuseDiskImage::Attach::loopDevice;
    // exFAT's driver takes block devices only; mkntfs gives two disks made within a second one serial.
    FuseDiskImage disk(withUuid ? FuseDiskImage::Format::exfat : FuseDiskImage::Format::ntfs, GetParam());
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation station(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Ext"));
    ASSERT_TRUE(station.isValid());
    const QString root = station.root();
    addPhotos({QStringLiteral("first.jpg")});
    expectArchived(station, {QStringLiteral("first.jpg")}, root);
    StationFolderDisk::Identity recorded;
    {
        Fd held(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        recorded = StationFolderDisk::of(held.get()).value_or(StationFolderDisk::Identity{});
    }
    EXPECT_EQ(recorded.uuid.empty(), !withUuid) << recorded.described();

    QTemporaryDir copy;
    if (withUuid) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/cp"),
                                    {QStringLiteral("-a"), root + QStringLiteral("/."), copy.path()}),
                  0);
    }
    ASSERT_TRUE(disk.reformat()) << disk.unavailableReason().toStdString();
    ASSERT_TRUE(QDir().mkpath(root));
    if (withUuid) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/cp"),
                                    {QStringLiteral("-a"), copy.path() + QStringLiteral("/."), root}),
                  0);
    } else {
        TestFiles::writeFile(root + QStringLiteral("/.kestrune-stations/Studio.json"), "{}");
    }
    if (!withUuid) {
        Fd held(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto now = StationFolderDisk::of(held.get());
        ASSERT_TRUE(now);
        ASSERT_TRUE(now->sameDisk(recorded)) << "told apart by nothing but the mark";
    }

    const QStringList photos{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
    addPhotos(photos);
    const QString words = withUuid ? QStringLiteral("is not on its disk")
                                   : QStringLiteral("the folder at ") + root +
                                         QStringLiteral(" is not this archive's station folder: it has no "
                                                        "station folder mark");
    expectRefused(station, photos, disk.mountPoint(), words);
    const std::optional<StationFolderDisk::Gone> gone = goneOf(root);
    ASSERT_TRUE(gone) << "the window lists it";
    EXPECT_NE(gone->problem.find(words.toStdString()), std::string::npos) << gone->problem;
}

INSTANTIATE_TEST_SUITE_P(
    Disks, AnotherDiskWithTheSameLabel,
    ::testing::Values(FuseDiskImage::Attach::imageFile, FuseDiskImage::Attach::loopDevice),
    [](const ::testing::TestParamInfo<FuseDiskImage::Attach> &info) {
        return std::string(info.param == FuseDiskImage::Attach::loopDevice ? "WithAUuid" : "WithoutAUuid");
    });

// The Backup Station's own destination on a disk mounted at a folder the system knows nothing of (no
// fstab entry, no mount unit, no removable-media folder). With the disk away, pairing a station folder
// beneath the destination is refused in words that name the disk, and nothing is made on the system disk;
// a receive into a station folder that an earlier pairing left there on the system disk is refused too,
// and the station keeps its photos. With the disk back, pairing again sends onto the disk.
class ADestinationDiskTheSystemDoesNotKnow : public StationFolderOnAnArchiveDisk,
                                             public ::testing::WithParamInterface<FuseDiskImage::Format> {};

TEST_P(ADestinationDiskTheSystemDoesNotKnow, IsAwayForPairingAndReceivesBeneathTheDestination) {
    FuseDiskImage disk(GetParam(), FuseDiskImage::Attach::loopDevice, {}, 16 * 1024 * 1024,
                       QStringLiteral("Archive"));
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    const QString destination = disk.mountPoint() + QStringLiteral("/Backups");
    ASSERT_TRUE(QDir().mkpath(destination));
    publishDestination(destination);
    const std::optional<ArchiveDestinationDisk::Record> recorded = recordedDestination();
    ASSERT_TRUE(recorded) << "the destination's disk is recorded while it is there";
    EXPECT_EQ(recorded->folder, destination.toStdString());
    EXPECT_EQ(recorded->disk.mountPoint, disk.mountPoint().toStdString());
    EXPECT_EQ(recorded->disk.label, "Archive");
    EXPECT_FALSE(recorded->disk.uuid.empty());

    LoopbackStation station(QStringLiteral("Studio"), destination);
    ASSERT_TRUE(station.isValid());
    const QString root = station.root();
    unpair(root);
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(disk.unmount()) << disk.unavailableReason().toStdString();
    ASSERT_EQ(everythingBelow(disk.mountPoint()), QStringList()) << "the bare mount point";

    try {
        pair(station);
        ADD_FAILURE() << "paired beneath the destination while its disk is away";
    } catch (const PairError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("the station folder ") + root +
                      QStringLiteral(" is on the disk \"Archive\", which is not connected to "
                                     "Backup Mac (nothing is mounted at ") +
                      disk.mountPoint() + QStringLiteral(") — connect it to Backup Mac, then pair again"));
    }
    EXPECT_EQ(everythingBelow(disk.mountPoint()), QStringList()) << "nothing made on the system disk";

    // What a pairing made before this check: the folder on the system disk, chosen for the first look.
    ASSERT_TRUE(QDir().mkpath(root));
    station.noteChosen();
    publishDestination(destination);
    EXPECT_EQ(recordedDestination(), recorded) << "the folder on the system disk is not taken for it";
    const QStringList photos{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
    addPhotos(photos);
    expectRefused(station, photos, disk.mountPoint(),
                  QStringLiteral("the station folder ") + root +
                      QStringLiteral(" is on the disk \"Archive\", which is not connected to the Backup "
                                     "Station (nothing is mounted at ") +
                      disk.mountPoint() + QStringLiteral(") — connect it"));
    const std::optional<StationFolderDisk::Gone> gone = goneOf(root);
    EXPECT_FALSE(gone) << "no disk recorded for it: " << gone->problem;

    unpair(root);
    ASSERT_TRUE(QDir(destination).removeRecursively());
    ASSERT_TRUE(disk.remount()) << disk.unavailableReason().toStdString();
    ASSERT_NO_THROW(pair(station));
    expectArchived(station, photos, root);
    Fd held(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<StationFolderDisk::Identity> on = StationFolderDisk::of(held.get());
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->sameDisk(recorded->disk)) << on->described();
}

INSTANTIATE_TEST_SUITE_P(Disks, ADestinationDiskTheSystemDoesNotKnow,
                         ::testing::Values(FuseDiskImage::Format::exfat, FuseDiskImage::Format::ntfs),
                         [](const ::testing::TestParamInfo<FuseDiskImage::Format> &info) {
                             return std::string(formatName(info.param));
                         });

// A station paired before marks were kept, beneath the destination on a disk with no UUID that can be
// read: nothing but the Backup Station's record of its own destination's disk proves it, and with that
// record its folder gets its mark and the sends go on.
TEST_F(StationFolderOnAnArchiveDisk, AnOlderPairingBeneathTheDestinationIsMarkedOnTheDestinationsDisk) {
    FuseDiskImage disk(FuseDiskImage::Format::ntfs, FuseDiskImage::Attach::imageFile);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    const QString destination = disk.mountPoint() + QStringLiteral("/Backups");
    LoopbackStation station(QStringLiteral("Studio"), destination);
    ASSERT_TRUE(station.isValid());
    const QString root = station.root();
    unpair(root);
    TestFiles::writeFile(root + QStringLiteral("/.kestrune-stations/Studio.json"), "{}");
    const QStringList photos{QStringLiteral("a.jpg")};
    addPhotos(photos);
    expectRefused(station, photos, disk.mountPoint(), QStringLiteral("has no mark of this archive"));

    publishDestination(destination);
    const std::optional<ArchiveDestinationDisk::Record> recorded = recordedDestination();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->disk.uuid, "") << "proven by nothing else";
    expectArchived(station, photos, root);
    Fd held(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string mark;
    EXPECT_EQ(StationFolderMark::readFrom(held.get(), mark), StationFolderMark::Found::read);
}

// A record of the destination's disk that can't be read stops pairing and every receive in words, and
// is kept as it is.
TEST_F(StationFolderOnAnArchiveDisk, AnUnreadableRecordOfTheDestinationsDiskStopsEverything) {
    LoopbackStation station(QStringLiteral("Studio"));
    ASSERT_TRUE(station.isValid());
    leftBehind << destinationRecord();
    TestFiles::writeFile(destinationRecord(), "not a record");
    try {
        pair(station);
        ADD_FAILURE() << "paired without the record";
    } catch (const PairError &error) {
        EXPECT_TRUE(
            error.message().startsWith(QString::fromStdString(ArchiveDestinationDisk::unreadableWords())))
            << error.message().toStdString();
    }
    const QStringList photos{QStringLiteral("a.jpg")};
    addPhotos(photos);
    expectRefused(station, photos, station.root(),
                  QString::fromStdString(ArchiveDestinationDisk::unreadableWords()));
    EXPECT_EQ(TestFiles::readFile(destinationRecord()), QByteArray("not a record"));
}

bool run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The words a refused station gets say where its disk is: connected at another mount point, mounted
// read-only, and never "not connected" of the system disk, which is always there.
TEST_F(StationFolderOnAnArchiveDisk, TheWordsSayWhereTheDiskIs) {
    const QString mount = QStringLiteral("/usr/bin/mount");
    const QString umount = QStringLiteral("/usr/bin/umount");
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice, {}, 16 * 1024 * 1024,
                       QStringLiteral("Photos"));
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation station(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Ext"));
    ASSERT_TRUE(station.isValid());
    addPhotos({QStringLiteral("first.jpg")});
    expectArchived(station, {QStringLiteral("first.jpg")}, station.root());

    // The disk taken away and connected again at another mount point, as the desktop does when a
    // folder of its name is in the way.
    const QString elsewhere = local.filePath(QStringLiteral("Photos1"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(run(mount, {QStringLiteral("--bind"), disk.mountPoint(), elsewhere}));
    const auto unmountElsewhere = qScopeGuard([&] { run(umount, {elsewhere}); });
    ASSERT_TRUE(run(umount, {disk.mountPoint()}));
    const QStringList photos{QStringLiteral("a.jpg")};
    addPhotos(photos);
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "a mount point the system knows" : "a mount point of its own");
        if (known)
            knowMountPoint(disk.mountPoint());
        expectRefused(station, photos, disk.mountPoint(),
                      QStringLiteral("the disk \"Photos\" is connected at ") + elsewhere +
                          QStringLiteral(", not at ") + disk.mountPoint());
    }
    qunsetenv("KESTRUNE_FSTAB");

    // A station folder on the system disk, with a disk mounted over it.
    LoopbackStation onSystemDisk(QStringLiteral("Desk"));
    onSystemDisk.install();
    expectArchived(onSystemDisk, photos, onSystemDisk.root());
    addPhotos(photos);
    ASSERT_TRUE(run(mount, {QStringLiteral("--bind"), elsewhere, onSystemDisk.root()}));
    {
        const auto unmountOver = qScopeGuard([&] { run(umount, {onSystemDisk.root()}); });
        const SendFolderSummary summary = send(onSystemDisk);
        ASSERT_TRUE(summary.failure);
        EXPECT_TRUE(summary.failure->contains(
            QStringLiteral(" is hidden beneath the disk mounted over it at ") + onSystemDisk.root()))
            << summary.failure->toStdString();
        EXPECT_TRUE(
            summary.failure->contains(QStringLiteral("what was received there stays on the system disk")))
            << summary.failure->toStdString();
        EXPECT_FALSE(summary.failure->contains(QStringLiteral("not connected")))
            << summary.failure->toStdString();
        EXPECT_TRUE(kept(photos.first()));
    }

    // A disk mounted read-only: refused for what it is.
    const QString readOnly = local.filePath(QStringLiteral("Read-only"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_TRUE(run(mount, {QStringLiteral("--bind"), readOnly, readOnly}));
    const auto unmountReadOnly = qScopeGuard([&] { run(umount, {readOnly}); });
    LoopbackStation onReadOnly(QStringLiteral("Cam"), readOnly);
    expectArchived(onReadOnly, photos, onReadOnly.root());
    addPhotos(photos);
    ASSERT_TRUE(run(mount, {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), readOnly}));
    const QStringList later{QStringLiteral("b.jpg")};
    addPhotos(later);
    // What it holds is still listed, and confirms what it has; nothing more is received there.
    const SendFolderSummary summary = send(onReadOnly);
    EXPECT_TRUE(summary.text().contains(QStringLiteral(", which is mounted read-only")))
        << summary.text().toStdString();
    EXPECT_TRUE(kept(later.first()));
    EXPECT_FALSE(QFileInfo::exists(onReadOnly.root() + QStringLiteral("/b.jpg")));
}

// A disk whose driver ended under its mount (a USB disk pulled out) is named, and to be connected again.
TEST_F(StationFolderOnAnArchiveDisk, ADeadDiskIsNamed) {
    FuseDiskImage disk(FuseDiskImage::Format::ntfs, FuseDiskImage::Attach::loopDevice, {}, 16 * 1024 * 1024,
                       QStringLiteral("Photos"));
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation station(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Ext"));
    ASSERT_TRUE(station.isValid());
    addPhotos({QStringLiteral("first.jpg")});
    expectArchived(station, {QStringLiteral("first.jpg")}, station.root());
    ASSERT_TRUE(disk.killDriver());
    const QStringList photos{QStringLiteral("a.jpg")};
    addPhotos(photos);
    const SendFolderSummary summary = send(station);
    ASSERT_TRUE(summary.failure) << summary.text().toStdString();
    EXPECT_TRUE(
        summary.failure->contains(QStringLiteral("the disk \"Photos\" does not answer (its driver has "
                                                 "ended) — connect it again")))
        << summary.failure->toStdString();
    EXPECT_TRUE(kept(photos.first()));
}

// A mount unit of the administrator's names where a disk belongs as well as fstab does: pairing and the
// receive tool both refuse a station folder in it while nothing is mounted there, and a masked unit (a
// link to /dev/null) names none for the receive tool, which lists the units.
TEST_F(StationFolderOnAnArchiveDisk, AMountUnitsFolderIsWhereADiskBelongs) {
    const QString units = local.filePath(QStringLiteral("units"));
    const QString archive = local.filePath(QStringLiteral("srv/my-archive"));
    ASSERT_TRUE(QDir().mkpath(units));
    ASSERT_TRUE(QDir().mkpath(archive));
    const QString unit =
        units + QLatin1Char('/') + QString::fromStdString(KnownMountPoints::unitName(archive.toStdString()));
    TestFiles::writeFile(unit, "[Mount]\nWhat=/dev/disk/by-label/Archive\n");
    mounts.unitFolders = {units.toStdString()};
    LoopbackStation station(QStringLiteral("Studio"), archive);
    ASSERT_TRUE(QDir(station.root()).removeRecursively());
    unpair(station.root());
    try {
        pair(station);
        ADD_FAILURE() << "paired into a mount unit's folder with nothing mounted";
    } catch (const PairError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("is on the disk that belongs at ") + archive))
            << error.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(station.root()));

    ASSERT_TRUE(QDir().mkpath(station.root()));
    station.noteChosen();
    const std::string root = station.root().toStdString();
    const std::string home = QDir::homePath().toStdString();
    EXPECT_NE(StationFolderDisk::open(root, home, StationFolderDisk::Use::write, mounts)
                  .problem.find("which is not connected to the Backup Station (nothing is mounted at " +
                                archive.toStdString() + ")"),
              std::string::npos);
    ASSERT_TRUE(QFile::remove(unit));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), unit));
    EXPECT_EQ(StationFolderDisk::open(root, home, StationFolderDisk::Use::write, mounts).problem, "");
}

// Stations that choose one folder share its mark: pairing takes the mark the folder carries, and one
// that is no mark stops the pairing in words, the file left as it is.
TEST_F(StationFolderOnAnArchiveDisk, StationsThatChooseOneFolderShareItsMark) {
    LoopbackStation station(QStringLiteral("Studio"));
    ASSERT_TRUE(station.isValid());
    const QString markPath = station.root() + QStringLiteral("/.kestrune-station-id");
    unpair(station.root());
    ASSERT_NO_THROW(pair(station));
    const QByteArray first = TestFiles::readFile(markPath);
    ASSERT_TRUE(StationFolderMark::decode(first.toStdString()));
    EXPECT_EQ(QFileInfo(markPath).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther)
        << "every account of the group reads it";
    BackupStationTarget other = station.target();
    other.stationName = QStringLiteral("Attic");
    LocalPairingFiles files(QDir::homePath() + QLatin1Char('/'));
    ASSERT_NO_THROW(BackupStationPairing::pair(
        files, other, QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAttic kestrune"),
        BackupStationPairing::builtInHelperScript(), nullptr, {}, {}, mounts));
    EXPECT_EQ(TestFiles::readFile(markPath), first);
    const QString recordPath =
        QDir::homePath() + QLatin1Char('/') + StationFolderDisk::recordFolder + QLatin1Char('/') +
        QString::fromStdString(StationFolderDisk::recordName(station.root().toStdString()));
    const auto record = StationFolderDisk::decode(TestFiles::readFile(recordPath).toStdString());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mark, *StationFolderMark::decode(first.toStdString()));

    TestFiles::writeFile(markPath, "not a mark");
    try {
        pair(station);
        ADD_FAILURE() << "paired over a damaged mark";
    } catch (const PairError &error) {
        // The receive's words, where the station is told of it.
        EXPECT_EQ(error.message(),
                  QString::fromStdString(StationFolderDisk::damagedMarkWords(station.root().toStdString())) +
                      QStringLiteral(" (on Backup Mac)"));
        EXPECT_TRUE(
            error.message().contains(markPath + QStringLiteral(" is damaged) — remove that file, then pair "
                                                               "this station again")))
            << error.message().toStdString();
    }
    EXPECT_EQ(TestFiles::readFile(markPath), QByteArray("not a mark"));
}

} // namespace StationMark
