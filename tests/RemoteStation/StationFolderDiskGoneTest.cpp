/*
 * Takes the disk away from under a station folder and checks that sends, sums questions, check-ins
 * and pairing are refused in that disk's name, then work again once the folder is in order. The
 * parameterised suite sends once to get the disk recorded, removes the disk or folder, compares a
 * listing taken before and after the refused attempts, and restores it for a last send. The two
 * other tests write records by hand: one watches the window's model post and withdraw a problem,
 * the other follows a record from a refused disk to the one now mounted. State passes between
 * steps through the record files and authorized_keys under the home folder, so the order of steps
 * inside each test matters.
 */
#include "FuseDiskImage.h"
#include "LocalPairingFiles.h"
#include "LoopbackStation.h"
#include "TestFiles.h"

#include "Copy/CancelFlag.h"
#include "Copy/Fd.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"
#include "Platform/FakeHostNames.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/LinkError.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRun.h"
#include "RemoteStation/SendingStations.h"
#include "Settings/HostIdentity.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>

// Helpers of their own name: the suite is built in batches with the other station tests.
namespace DiskGone {

// The first two unmount the disk, with the station folder either in a directory on it or being its
// mount point itself. The third leaves the disk mounted and deletes the folder, so the refusal has
// to say the disk is connected.
enum class Gone { unmountedBelow, unmountedAtTheFolder, folderRemoved };

// The name becomes the suffix of the test's name, so it must be unique within the suite and hold
// only characters GoogleTest accepts there.
struct DiskGoneCase {
    const char *name;
    FuseDiskImage::Format format;
    Gone gone;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of the
// struct's raw bytes.
void PrintTo(const DiskGoneCase &c, std::ostream *out) {
    *out << c.name;
}

// Lists directories as well as files, and hidden and system entries too, so a stray empty folder
// or a dot file left by a refused transfer would show. Paths are relative to the folder.
QStringList everyFileBelow(const QString &folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting lets two listings be compared for equality.
    found.sort();
    return found;
}

// Sets the modification time back after the content is written, since writing would set it to the
// present. The ASSERTs need a void function and return from this helper alone, not from the test
// that called it.
void writeOld(const QString &path, const QByteArray &bytes, const QDateTime &when) {
    TestFiles::writeFile(path, bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// True only for a normal exit with status 0; a program that fails to start, crashes or runs past
// 30 seconds counts as not unmounted.
bool unmount(const QString &mountPoint) {
    QProcess umount;
    umount.start(QStringLiteral("/usr/bin/umount"), {mountPoint});
    return umount.waitForFinished(30000) && umount.exitStatus() == QProcess::NormalExit &&
           umount.exitCode() == 0;
}

class AStationFolderWhoseDiskIsGone : public ::testing::TestWithParam<DiskGoneCase> {
protected:
    void SetUp() override {
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        HostIdentity::setShared(hostNames);
        // Taken once per test, so each send of a test judges the photos' ages against the same
        // moment.
        now = QDateTime::currentDateTimeUtc();
    }
    // The shared host names outlive the fixture, so they are reset for whichever test runs next in
    // the process.
    void TearDown() override { HostIdentity::setShared(nullptr); }

    // Runs one whole send of the local Photos folder with deletion switched on. A photo dated 30
    // days back is past both limits, 10 minutes for sending and 1 day for deleting, so it can be
    // sent and deleted in the same run. That makes a photo still present after a refused send a
    // real check.
    SendRunResult send(LoopbackStation &station) {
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
        return SendRun::runSend(settings, link, station.target().stationName, cancel, now,
                                SendRun::Environment{});
    }
    QString photo(const QString &name) const { return local.filePath(QStringLiteral("Photos/") + name); }

    std::shared_ptr<FakeHostNames> hostNames;
    QTemporaryDir local;
    QDateTime now;
};

// A station folder on an archive disk (exFAT and NTFS through their FUSE drivers, on loop devices): the
// disk unmounted beneath it, the folder itself the disk's mount point, or the folder removed. A send, a
// sums question and a check-in write nothing on what lies beneath, the station deletes none of its
// photos and is told which disk is missing; with the disk back, the next send archives everything.
TEST_P(AStationFolderWhoseDiskIsGone, WritesNothingBeneathDeletesNothingAndNamesTheDisk) {
    const DiskGoneCase c = GetParam();
    FuseDiskImage disk(c.format, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    const bool atTheMountPoint = c.gone == Gone::unmountedAtTheFolder;
    // For a mount point /tmp/x/disk the station is named "disk" and its destination is /tmp/x,
    // which makes the root /tmp/x/disk. In the other cases the root lies at Ext/Studio on the
    // disk.
    const QFileInfo mountPoint(disk.mountPoint());
    // The folder itself the mount point: the destination is the folder above it, the station its name.
    LoopbackStation station(atTheMountPoint ? mountPoint.fileName() : QStringLiteral("Studio"),
                            atTheMountPoint ? mountPoint.absolutePath()
                                            : disk.mountPoint() + QStringLiteral("/Ext"));
    ASSERT_TRUE(station.isValid());
    const QString root = station.root();
    // Checks both directions: the root is the mount point in that one case and differs from it in
    // the others.
    ASSERT_EQ(atTheMountPoint, root == disk.mountPoint());

    // A first send records the disk: its own UUID, read from the device.
    writeOld(photo(QStringLiteral("first.jpg")), "first", now.addDays(-30));
    // Has to run while the disk is mounted: the later refusals are judged against the disk this
    // send records.
    const SendRunResult first = send(station);
    ASSERT_EQ(first.folders.size(), 1);
    ASSERT_FALSE(first.folders.first().summary.hasProblem())
        << first.folders.first().summary.text().toStdString();
    ASSERT_EQ(TestFiles::readFile(root + QStringLiteral("/first.jpg")), QByteArray("first"));
    StationFolderDisk::Identity recorded;
    {
        // The block closes the descriptor before the unmount below; one left open on the disk
        // would keep it busy and make umount fail.
        Fd held(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto identity = StationFolderDisk::of(held.get());
        ASSERT_TRUE(identity);
        recorded = *identity;
    }
    EXPECT_FALSE(recorded.uuid.empty());
    EXPECT_EQ(recorded.type, c.format == FuseDiskImage::Format::exfat ? "exfat" : "ntfs");
    EXPECT_EQ(recorded.mountPoint, disk.mountPoint().toStdString());

    // Written after the first send, so no copy exists anywhere but on the station. One lies in a
    // subfolder, so a wrongly accepted send would also leave a directory behind.
    const QMap<QString, QByteArray> photos{{QStringLiteral("Shoot/b.jpg"), "bbbb"},
                                           {QStringLiteral("c.jpg"), "cc"}};
    for (auto it = photos.cbegin(); it != photos.cend(); ++it)
        writeOld(photo(it.key()), it.value(), now.addDays(-30));

    // What a send would land in when the receive takes whatever the path leads to.
    QString beneath;
    switch (c.gone) {
    case Gone::unmountedBelow:
    case Gone::unmountedAtTheFolder:
        // With the disk off, the same path shows the system disk's bare directory, which is where
        // stray writes would land.
        ASSERT_TRUE(unmount(disk.mountPoint()));
        beneath = disk.mountPoint();
        break;
    case Gone::folderRemoved:
        // Removes the station folder but leaves its parent Ext on the mounted disk, and Ext is
        // then watched for a folder made anew.
        ASSERT_TRUE(QDir(root).removeRecursively());
        beneath = disk.mountPoint() + QStringLiteral("/Ext");
        break;
    }
    // Taken after the disk or folder is gone and before the first refused attempt, so the later
    // comparison doesn't depend on the place being empty.
    const QStringList before = everyFileBelow(beneath);

    const SendRunResult refused = send(station);
    ASSERT_EQ(refused.folders.size(), 1);
    const SendFolderSummary &summary = refused.folders.first().summary;
    ASSERT_TRUE(summary.failure) << summary.text().toStdString();
    const QString diskWords = QString::fromStdString(recorded.described());
    EXPECT_TRUE(summary.failure->contains(diskWords)) << summary.failure->toStdString();
    // The wording must tell the cases apart: a removed folder on a mounted disk needs a different
    // remedy from a disk that is away.
    EXPECT_TRUE(summary.failure->contains(c.gone == Gone::folderRemoved ? QStringLiteral("which is connected")
                                                                        : QStringLiteral("is not connected")))
        << summary.failure->toStdString();
    // The check-in goes to the same folder, so it must fail with its own error that names the
    // disk, not just be left out.
    EXPECT_FALSE(refused.checkInWritten);
    ASSERT_TRUE(refused.checkInError);
    EXPECT_TRUE(refused.checkInError->contains(diskWords)) << refused.checkInError->toStdString();
    EXPECT_EQ(summary.deleted, 0);
    for (auto it = photos.cbegin(); it != photos.cend(); ++it)
        EXPECT_EQ(TestFiles::readFile(photo(it.key())), it.value()) << "kept on the station";

    // rsync straight at the receive, as a send whose listing came before the disk went.
    {
        QTemporaryFile list;
        ASSERT_TRUE(list.open());
        list.write("Shoot/b.jpg\nc.jpg\n");
        // Closing flushes the list so that another process can read it; the file itself stays
        // until the object goes at the end of the block.
        list.close();
        SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        const auto outcome =
            link.send(local.filePath(QStringLiteral("Photos")), list.fileName(), QString(), nullptr);
        EXPECT_NE(outcome.status, 0);
        EXPECT_TRUE(outcome.error.contains(diskWords)) << outcome.error.toStdString();
        // A refusal by the receiving side also ends the transfer with a non-zero status, and must
        // not be reported as a dropped connection.
        EXPECT_FALSE(outcome.error.contains(QStringLiteral("was lost"))) << "the connection was up";
    }
    // Asks the helper directly, without a send around it. Empty output matters as much as the
    // status: a sum of something beneath could pass for a confirmed copy.
    const auto sums = station.runHelper(QStringLiteral("kestrune-sums ."), "c.jpg\n");
    EXPECT_NE(sums.status, 0);
    EXPECT_TRUE(QString::fromUtf8(sums.error).contains(diskWords)) << sums.error.toStdString();
    EXPECT_TRUE(sums.output.isEmpty());
    const auto checkIn = station.runHelper(QStringLiteral("kestrune-checkin"), "{\"ok\":true}");
    EXPECT_NE(checkIn.status, 0);
    EXPECT_TRUE(QString::fromUtf8(checkIn.error).contains(diskWords)) << checkIn.error.toStdString();
    // Compared after the send, the direct transfer, the sums question and the check-in, so it
    // covers all four.
    EXPECT_EQ(everyFileBelow(beneath), before) << "nothing was written beneath the station folder";
    // An unmounted disk leaves its mount point directory behind, so the root still exists in that
    // case; in the others its path must stay absent.
    EXPECT_EQ(QFileInfo::exists(root), atTheMountPoint) << "no station folder is made";

    // The disk back (the folder put back by pairing again, where it was removed).
    if (c.gone == Gone::folderRemoved) {
        QDir().mkpath(root);
        station.noteChosen();
    } else {
        ASSERT_TRUE(disk.remount()) << disk.unavailableReason().toStdString();
    }
    // The photos kept through the refusals are still older than both limits, so this one send must
    // archive and then delete them.
    const SendRunResult back = send(station);
    ASSERT_EQ(back.folders.size(), 1);
    EXPECT_FALSE(back.folders.first().summary.hasProblem())
        << back.folders.first().summary.text().toStdString();
    EXPECT_TRUE(back.checkInWritten);
    for (auto it = photos.cbegin(); it != photos.cend(); ++it) {
        EXPECT_EQ(TestFiles::readFile(root + QLatin1Char('/') + it.key()), it.value())
            << it.key().toStdString();
        EXPECT_FALSE(QFileInfo::exists(photo(it.key()))) << "deleted once its copy is confirmed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, AStationFolderWhoseDiskIsGone,
    ::testing::Values(
        DiskGoneCase{"ExfatUnmountedBelow", FuseDiskImage::Format::exfat, Gone::unmountedBelow},
        DiskGoneCase{"ExfatUnmountedAtTheFolder", FuseDiskImage::Format::exfat, Gone::unmountedAtTheFolder},
        DiskGoneCase{"ExfatFolderRemoved", FuseDiskImage::Format::exfat, Gone::folderRemoved},
        DiskGoneCase{"NtfsUnmountedBelow", FuseDiskImage::Format::ntfs, Gone::unmountedBelow},
        DiskGoneCase{"NtfsUnmountedAtTheFolder", FuseDiskImage::Format::ntfs, Gone::unmountedAtTheFolder},
        DiskGoneCase{"NtfsFolderRemoved", FuseDiskImage::Format::ntfs, Gone::folderRemoved}),
    [](const ::testing::TestParamInfo<DiskGoneCase> &info) { return std::string(info.param.name); });

// The Backup Station's own window: a paired station's folder whose recorded disk is not there is one of
// its problems, with which disk and how to choose the folder again; told once, and taken back when the
// disk is there again. A record of a folder no station is paired to any more is not told of.
TEST(BackupStationWindow, AStationFolderWhoseDiskIsGoneIsAProblemWithWhatToDo) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Backups/Studio"));
    // Gets a record like the paired folder's but no line in authorized_keys, which is what leaves
    // it out of the problems expected below.
    const QString unpaired = dir.filePath(QStringLiteral("Backups/Old"));
    QDir().mkpath(folder);
    // Marked by its pairing.
    const std::string mark = StationFolderMark::newIdentifier();
    {
        Fd marked(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(StationFolderMark::writeInto(marked.get(), mark));
    }
    const QString records = QDir::homePath() + QLatin1Char('/') + StationFolderDisk::recordFolder;
    QDir().mkpath(records);
    // The file name is derived from the folder, so a second call for the same folder replaces its
    // record; the test uses this later to change the disk.
    const auto record = [&](const QString &path, const StationFolderDisk::Identity &disk) {
        StationFolderDisk::Record recorded;
        recorded.state = StationFolderDisk::Record::State::recorded;
        recorded.folder = path.toStdString();
        recorded.disk = disk;
        recorded.mark = mark;
        TestFiles::writeFile(records + QLatin1Char('/') +
                                 QString::fromStdString(StationFolderDisk::recordName(recorded.folder)),
                             QByteArray::fromStdString(StationFolderDisk::encode(recorded)));
    };
    // The fields are UUID, name, type, device and mount point. The folder really lies on the
    // test's own disk, so this record cannot match it.
    const StationFolderDisk::Identity away{"0F0F-1234", "Archive", "exfat", "/dev/loop9", "/media/Archive"};
    record(folder, away);
    record(unpaired, away);
    const QString keys = QDir::homePath() + QStringLiteral("/.ssh/authorized_keys");
    TestFiles::writeFile(keys, (BackupStationPairing::restrictedLine(QStringLiteral("/h/receive-push"),
                                                                     QStringLiteral("Studio"), folder,
                                                                     QStringLiteral("ssh-ed25519 AAAA")) +
                                QLatin1Char('\n'))
                                   .toUtf8());
    // The file lies in the home folder, not in the temporary directory, so it would otherwise stay
    // for later tests.
    const auto removeKeys = qScopeGuard([&] { QFile::remove(keys); });

    // Both lists are declared before the model because its callbacks hold references to them, and
    // locals are destroyed in reverse order.
    QList<QStringList> posted;
    QStringList taken;
    auto storage = std::make_shared<MemoryDefaultsStorage>();
    SendingStations model(
        StaleAlarm{}, [&] { return std::optional<QString>(dir.filePath(QStringLiteral("Backups"))); },
        dir.filePath(QStringLiteral("receive-push.log")),
        std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage),
        [&](const QString &id, const QString &title, const QString &body) {
            posted << QStringList{id, title, body};
        },
        [&](const QString &id) { taken << id; });
    // The spy is connected before the scan starts so the signal cannot be missed, and wait runs
    // the event loop for up to 20 seconds until it arrives.
    const auto rescan = [&] {
        QSignalSpy done(&model, &SendingStations::rescanned);
        model.rescan();
        ASSERT_TRUE(done.wait(20000));
    };

    rescan();
    // The words the stations get.
    const QString problem = QStringLiteral("Remote Stations can’t send: ") +
                            QString::fromStdString(StationFolderDisk::problemOf(
                                folder.toStdString(), QDir::homePath().toStdString())) +
                            QLatin1Char('.');
    // The expected text above comes from the same function the stations' words come from, so this
    // literal pins down what it says.
    EXPECT_TRUE(
        problem.contains(QStringLiteral("the disk \"Archive\" (exFAT, UUID 0F0F-1234) is not connected")))
        << problem.toStdString();
    EXPECT_EQ(model.folderProblems(), QStringList{problem});
    ASSERT_EQ(posted.size(), 1);
    // The id is built from the folder, and the withdrawal at the end must carry the same id to
    // take back this very notice.
    EXPECT_EQ(posted.first().value(0), QStringLiteral("sending-disk-") + folder);
    EXPECT_EQ(posted.first().value(2), problem);
    rescan();
    EXPECT_EQ(posted.size(), 1) << "told once";

    // Reads the identity of the disk the folder is really on; recording it makes the record and
    // the folder agree, as when the missing disk returns.
    Fd held(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto here = StationFolderDisk::of(held.get());
    ASSERT_TRUE(here);
    record(folder, *here);
    rescan();
    EXPECT_TRUE(model.folderProblems().isEmpty());
    EXPECT_EQ(taken, QStringList{QStringLiteral("sending-disk-") + folder});
}

// The archive moved to another disk on purpose: its folder is refused while the record names the old
// disk. Pairing again while the folder stands on the system disk is refused in the old disk's name and
// keeps the record. With the new disk mounted where the folder is, pairing again notes the folder as
// chosen anew, which the key-login test right after has the receive program record with the disk it is
// on now; sends go on from there.
TEST(PairingAStationFolder, PairingAgainWithTheNewDiskThereHoldsTheFolderToIt) {
    const QString keys = QDir::homePath() + QStringLiteral("/.ssh/authorized_keys");
    const auto removeKeys = qScopeGuard([&] { QFile::remove(keys); });
    const auto recordPathOf = [](const std::string &folder) {
        return QDir::homePath() + QLatin1Char('/') + StationFolderDisk::recordFolder + QLatin1Char('/') +
               QString::fromStdString(StationFolderDisk::recordName(folder));
    };
    // Reads the file afresh on each call, so every check sees what pairing or the receive program
    // last wrote; the result is empty if the record can't be decoded.
    const auto stored = [&](const std::string &folder) {
        return StationFolderDisk::decode(TestFiles::readFile(recordPathOf(folder)).toStdString());
    };
    // Pairs with the station's unchanged target, and lets a PairError through to the caller, which
    // is how a refusal shows.
    const auto pairAgain = [](const LoopbackStation &station) {
        LocalPairingFiles files(QDir::homePath() + QLatin1Char('/'));
        BackupStationPairing::pair(files, station.target(),
                                   QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIStation kestrune"),
                                   BackupStationPairing::builtInHelperScript());
    };
    // A record of a disk that is not attached. Its folder is filled in separately for each half of
    // the test, as each has its own station.
    StationFolderDisk::Record moved;
    moved.state = StationFolderDisk::Record::State::recorded;
    moved.disk = StationFolderDisk::Identity{"0F0F-1234", "Old Archive", "ntfs", "/dev/loop99", "/media/Old"};

    // On the system disk: refused, the record kept.
    {
        LoopbackStation station;
        ASSERT_TRUE(station.isValid());
        moved.folder = station.root().toStdString();
        TestFiles::writeFile(recordPathOf(moved.folder),
                             QByteArray::fromStdString(StationFolderDisk::encode(moved)));
        try {
            pairAgain(station);
            ADD_FAILURE() << "paired onto the system disk while the recorded disk is away";
        } catch (const PairError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("connect the disk “Old Archive” first")))
                << error.message().toStdString();
        }
        // Compares the whole record, so a refused pairing may not change its state, folder, disk
        // or mark.
        EXPECT_EQ(stored(moved.folder), std::optional<StationFolderDisk::Record>(moved));
    }

    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation station(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Backups"));
    ASSERT_TRUE(station.isValid());
    moved.folder = station.root().toStdString();
    // The recorded mount point is now the one really in use, so the path agrees and the refusal
    // below must come from the disk's identity.
    moved.disk.mountPoint = disk.mountPoint().toStdString();
    TestFiles::writeFile(recordPathOf(moved.folder),
                         QByteArray::fromStdString(StationFolderDisk::encode(moved)));
    SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
    try {
        link.listFiles(QString());
        // Listing only reads, yet it must be refused too: a listing from the wrong disk would
        // misstate what is archived.
        ADD_FAILURE() << "listed a folder off its disk";
    } catch (const LinkError &error) {
        EXPECT_TRUE(error.message().contains(QString::fromStdString(moved.disk.described())))
            << error.message().toStdString();
    }

    // Succeeds where the first attempt was refused, because a disk is now mounted at the recorded
    // mount point.
    pairAgain(station);
    ASSERT_TRUE(stored(moved.folder));
    // Pairing itself records no disk; the folder stays merely chosen until the receive program
    // next opens it.
    EXPECT_EQ(stored(moved.folder)->state, StationFolderDisk::Record::State::chosen);
    // Neither the group nor others may read the record; masking with both bits must leave nothing.
    EXPECT_EQ(QFileInfo(recordPathOf(moved.folder)).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              0);

    // Must come after the check of the chosen state, since this login is what turns the record
    // into a recorded one.
    EXPECT_NO_THROW(BackupStationPairing::verifyKeyLogin(link));
    Fd held(::open(moved.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto here = StationFolderDisk::of(held.get());
    ASSERT_TRUE(here);
    ASSERT_TRUE(stored(moved.folder));
    EXPECT_EQ(stored(moved.folder)->state, StationFolderDisk::Record::State::recorded);
    // The old disk's identity is replaced as a whole by the one read from the folder, not just its
    // UUID.
    EXPECT_EQ(stored(moved.folder)->disk, *here);
    // The same call that was refused before the pairing now goes through on the same link.
    EXPECT_NO_THROW(link.listFiles(QString()));
}

} // namespace DiskGone
