// Photos of one station whose paths differ only in letter case ("V/b.jpg" and "v/b.jpg"), sent into a
// station folder on a disk that takes such names for one: they must never meet inside one transfer,
// where the disk would merge them before anything could tell them apart.
#include "FuseDiskImage.h"
#include "LogCapture.h"
#include "LoopbackStation.h"
#include "TestFiles.h"

#include "Copy/CancelFlag.h"
#include "Platform/FakeHostNames.h"
#include "RemoteStation/KeptCopies.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRounds.h"
#include "RemoteStation/SendRun.h"
#include "Settings/HostIdentity.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct RoundsCase {
    const char *name;
    QStringList files;
    // The transfers, each file named once, in the order of `files`.
    QList<QStringList> rounds;
};

void PrintTo(const RoundsCase &c, std::ostream *out) {
    *out << c.name;
}

class SendRoundsTest : public ::testing::TestWithParam<RoundsCase> {};

TEST_P(SendRoundsTest, KeepsPathsThatFoldToOneApart) {
    const RoundsCase c = GetParam();
    QList<LocalSendFile> files;
    for (const QString &rel : c.files)
        files.append(LocalSendFile{rel, 1, {}});
    QList<QStringList> rounds;
    for (const QList<LocalSendFile> &round : SendRounds::apart(files)) {
        QStringList rels;
        for (const LocalSendFile &file : round)
            rels << file.rel;
        rounds << rels;
    }
    EXPECT_EQ(rounds, c.rounds);
}

INSTANTIATE_TEST_SUITE_P(
    Twins, SendRoundsTest,
    ::testing::Values(
        RoundsCase{"NoTwinsIsOneTransfer",
                   {"a.jpg", "Shoot/b.jpg", "Shoot/c.jpg", "shoot2/c.jpg"},
                   {{"a.jpg", "Shoot/b.jpg", "Shoot/c.jpg", "shoot2/c.jpg"}}},
        RoundsCase{"TwinFilesAndTwinFolders",
                   {"V/b.jpg", "W/x.jpg", "v/b.jpg", "w/x.jpg"},
                   {{"V/b.jpg", "W/x.jpg"}, {"v/b.jpg", "w/x.jpg"}}},
        // Other names in twin folders: rsync would still write both into one folder.
        RoundsCase{"OtherNamesInTwinFolders",
                   {"V/b.jpg", "v/c.jpg", "V/d.jpg"},
                   {{"V/b.jpg", "V/d.jpg"}, {"v/c.jpg"}}},
        RoundsCase{"ThreeSpellings", {"a.JPG", "A.jpg", "a.jpg"}, {{"a.JPG"}, {"A.jpg"}, {"a.jpg"}}},
        RoundsCase{"AFileAndAFolderOfOneFoldedName", {"Day", "day/a.jpg"}, {{"Day"}, {"day/a.jpg"}}},
        RoundsCase{"AccentsAndCaseBeyondAscii",
                   {"Été/a.jpg", "été/a.jpg", "ete/a.jpg"},
                   {{"Été/a.jpg", "ete/a.jpg"}, {"été/a.jpg"}}}),
    [](const ::testing::TestParamInfo<RoundsCase> &info) { return std::string(info.param.name); });

// A photo that tells which it is.
QByteArray twinPhoto(const QByteArray &label) {
    QByteArray bytes;
    while (bytes.size() < 30000)
        bytes += label + ' ';
    return bytes;
}

class CaseTwinsOnAFoldingDisk : public ::testing::Test {
protected:
    void SetUp() override {
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        HostIdentity::setShared(hostNames);
        ASSERT_TRUE(local.isValid());
    }
    void TearDown() override { HostIdentity::setShared(nullptr); }

    QString source(const QString &rel) const { return local.filePath(QStringLiteral("Photos/") + rel); }

    SendFolderSummary send(LoopbackStation &loopback, const QDateTime &now) {
        RemoteStationSettings settings;
        settings.backupStation = loopback.target();
        settings.olderThanMinutes = 10;
        settings.deleteEnabled = true;
        settings.deleteAfterDays = 1;
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = local.filePath(QStringLiteral("Photos"));
        folder.enabled = true;
        settings.folders = {folder};
        SSHBackupStationLink link(loopback.target(), QStringLiteral("/nonexistent/key"),
                                  loopback.knownHosts());
        CancelFlag cancel;
        const SendRunResult result =
            SendRun::runSend(settings, link, QStringLiteral("Studio"), cancel, now, SendRun::Environment{});
        return result.folders.isEmpty() ? SendFolderSummary{} : result.folders.first().summary;
    }

    std::shared_ptr<FakeHostNames> hostNames;
    QTemporaryDir local;
};

} // namespace

// One station sends V/b.jpg with v/b.jpg and W/x.jpg with w/x.jpg (twin files in twin folders), and
// C.jpg with c.jpg (twin files in one folder), into a station folder on an exFAT disk, with the delete
// rule on, twice. Each photo is archived under its own path with its own bytes (and only then gone from
// the station), or it stays on the station and every send names its clash by both paths; no word
// blames another station, nothing goes beside, nothing is kept aside; the same holds once the kept
// copies are removed and the disk is mounted again.
TEST_F(CaseTwinsOnAFoldingDisk, CaseTwinsInOneSendAreEachArchivedOrNamedAsAClash) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation loopback(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Backups"));
    ASSERT_TRUE(loopback.isValid());
    ASSERT_TRUE(QDir().mkpath(loopback.destination()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList rels{QStringLiteral("V/b.jpg"), QStringLiteral("v/b.jpg"), QStringLiteral("W/x.jpg"),
                           QStringLiteral("w/x.jpg"), QStringLiteral("C.jpg"),   QStringLiteral("c.jpg")};
    QHash<QString, QByteArray> bytes;
    for (const QString &rel : rels) {
        bytes.insert(rel, twinPhoto(rel.toUtf8()));
        TestFiles::writeFile(source(rel), bytes.value(rel));
        QFile file(source(rel));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addDays(-30), QFileDevice::FileModificationTime));
    }
    const QString root = loopback.root();
    // Which spelling of each pair holds the archived copy, and which is named as the clash.
    const auto expectEachArchivedOrNamed =
        [&](const QString &told) {
            const QStringList below = TestFiles::listBelow(root);
            for (const QString &rel : rels) {
                SCOPED_TRACE(rel.toStdString());
                const bool archived = below.contains(rel) &&
                                      TestFiles::readFile(root + QLatin1Char('/') + rel) == bytes.value(rel);
                const bool stillHere = QFileInfo::exists(source(rel));
                if (archived)
                    continue;
                ASSERT_TRUE(stillHere)
                    << "neither archived under its own path nor kept here; the station folder holds "
                    << below.join(u' ').toStdString();
                EXPECT_EQ(TestFiles::readFile(source(rel)), bytes.value(rel));
                const QString twin = rel.at(0).isUpper() ? rel.toLower() : rel.at(0).toUpper() + rel.mid(1);
                EXPECT_TRUE(below.contains(twin)) << "its twin is not what holds the name";
                const QStringList lines = told.split(QLatin1Char('\n'));
                EXPECT_TRUE(std::ranges::any_of(lines, [&](const QString &line) {
                    return line.contains(QLatin1Char('"') + rel + QStringLiteral("\" not placed")) &&
                           line.contains(twin);
                })) << told.toStdString();
            }
            for (const QString &rel : below) {
                if (!rel.startsWith(QStringLiteral(".kestrune-stations/")) &&
                    !rel.startsWith(QStringLiteral(".kestrune-receiving/")) &&
                    rel != QLatin1String(".kestrune-station-id")) {
                    EXPECT_TRUE(rels.contains(rel)) << rel.toStdString() << " is no photo's own path";
                }
            }
            EXPECT_FALSE(told.contains(QStringLiteral("another station"))) << told.toStdString();
        };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first send" : "the second send");
        LogCapture log;
        const SendFolderSummary summary = send(loopback, now);
        EXPECT_FALSE(summary.failure) << summary.text().toStdString();
        EXPECT_EQ(summary.errors, 3) << summary.text().toStdString();
        EXPECT_TRUE(summary.keptApart.isEmpty() && summary.notArchived.isEmpty() &&
                    summary.replaced.isEmpty())
            << summary.text().toStdString();
        expectEachArchivedOrNamed(log.allText() + QLatin1Char('\n') + summary.text());
        EXPECT_EQ(TestFiles::listBelow(root + QStringLiteral("/.kestrune-replaced")), QStringList());
    }
    // One of each pair went into the archive, and only that one left the station.
    for (qsizetype pair = 0; pair < rels.size(); pair += 2)
        EXPECT_NE(QFileInfo::exists(source(rels.at(pair))), QFileInfo::exists(source(rels.at(pair + 1))))
            << rels.at(pair).toStdString();

    KeptCopies::remove(KeptCopies::find(root));
    ASSERT_TRUE(disk.killDriver());
    ASSERT_TRUE(disk.remount()) << disk.unavailableReason().toStdString();
    SCOPED_TRACE("after a remount");
    LogCapture log;
    send(loopback, now);
    expectEachArchivedOrNamed(log.allText());
}

// NTFS through lowntfs-3g with "ignore_case" lists every name in lower case: a photo with a capital in
// its path is never confirmed, and stays here. The words say so, and how to mount the disk, at every
// send; a photo without capitals is archived.
TEST_F(CaseTwinsOnAFoldingDisk, ADiskListingOnlyLowerCaseSaysHowToMountItForThePhotosItKeepsHere) {
    FuseDiskImage disk(FuseDiskImage::Format::ntfsIgnoringCase, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation loopback(QStringLiteral("studio"), disk.mountPoint() + QStringLiteral("/Backups"));
    ASSERT_TRUE(loopback.isValid());
    ASSERT_TRUE(QDir().mkpath(loopback.destination()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList kept{QStringLiteral("Shoot/a.jpg"), QStringLiteral("B.jpg")};
    for (const QString &rel : kept + QStringList{QStringLiteral("c.jpg")}) {
        TestFiles::writeFile(source(rel), twinPhoto(rel.toUtf8()));
        QFile file(source(rel));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addDays(-30), QFileDevice::FileModificationTime));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first send" : "the second send");
        LogCapture log;
        const SendFolderSummary summary = send(loopback, now);
        EXPECT_EQ(summary.errors, 2) << summary.text().toStdString();
        for (const QString &rel : kept) {
            EXPECT_TRUE(QFileInfo::exists(source(rel))) << rel.toStdString();
            EXPECT_TRUE(log.contains(
                LogLevel::error,
                QStringLiteral("%1 (the Backup Station lists it only as %2:").arg(rel, rel.toLower())))
                << log.allText().toStdString();
        }
        EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("mount that disk again without the "
                                                                 "“ignore_case” option")))
            << log.allText().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(source(QStringLiteral("c.jpg"))));
    EXPECT_EQ(TestFiles::readFile(loopback.root() + QStringLiteral("/c.jpg")), twinPhoto("c.jpg"));
}
