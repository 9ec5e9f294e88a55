// The station's words where the Backup Station could not place everything. A receive on the Backup
// Station that ends while it places what it received (a reboot, the
// out-of-memory killer): the real receive program, stopped by its test stop before one arrival and then
// killed, behind the real rsync through the loopback station. The station's words name the ended
// receive, never another station's photo; nothing here is deleted that the Backup Station does not hold;
// the next send archives the rest.
#include "LogCapture.h"
#include "LoopbackSendCase.h"
#include "ReceiveKiller.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace {

class ReceiveEndedWhilePlacing : public LoopbackSendCase {
protected:
    void SetUp() override {
        LoopbackSendCase::SetUp();
        deleteAfterADay();
        writePhotos(QStringLiteral("2026/"), kPhotos, 1000);
    }
    void TearDown() override {
        ::unsetenv(kStopVariable);
        LoopbackSendCase::TearDown();
    }

    static constexpr int kPhotos = 40;
    static constexpr const char *kStopVariable = "KESTRUNE_TEST_RECEIVE_STOP_BEFORE_PLACING";
};

} // namespace

TEST_F(ReceiveEndedWhilePlacing, AReceiveKilledWhilePlacingIsToldAsEndedAndTheNextSendArchivesEverything) {
    // Half of the photos placed, then the receive ends.
    ASSERT_EQ(::setenv(kStopVariable, "20", 1), 0);
    ReceiveKiller killer(
        QFile::encodeName(station.root()), ReceivePrograms::Which::stopped, [] { return true; },
        std::chrono::minutes(1));
    LogCapture log;
    const SendFolderSummary ended = send();
    killer.end();
    ASSERT_EQ(killer.killed(), 1) << "the receive was never seen stopped while placing";
    ::unsetenv(kStopVariable);

    const QString words = ended.text() + QLatin1Char('\n') + log.allText();
    EXPECT_FALSE(words.contains(QStringLiteral("another station"))) << words.toStdString();
    EXPECT_TRUE(ended.notArchived.isEmpty() && ended.keptApart.isEmpty()) << ended.text().toStdString();
    EXPECT_TRUE(ended.text().contains(QStringLiteral("the receive on Backup Mac ended before it placed "
                                                     "everything")))
        << ended.text().toStdString() << log.allText().toStdString();
    // The log's line keeps rsync's status and its own words, below the station's.
    QString told;
    for (const QString &line : log.messages(LogLevel::error)) {
        if (line.contains(QStringLiteral(": rsync exit ")))
            told = line;
    }
    EXPECT_TRUE(told.contains(QRegularExpression(QStringLiteral(
        ": rsync exit [0-9]+: the receive on Backup Mac ended before it placed everything it was sent "
        "\\(rsync exit [0-9]+\\): nothing is lost"))))
        << told.toStdString();
    EXPECT_EQ(ended.sent, 20) << ended.text().toStdString();
    EXPECT_EQ(ended.errors, kPhotos - 20) << ended.text().toStdString();
    expectNothingLost();

    // The next send goes on: what was not placed is sent again and archived under its own name.
    LogCapture again;
    const SendFolderSummary next = send();
    EXPECT_FALSE(next.failure) << next.text().toStdString();
    EXPECT_EQ(next.errors, 0) << next.text().toStdString() << again.allText().toStdString();
    EXPECT_TRUE(next.notArchived.isEmpty() && next.keptApart.isEmpty() && next.replaced.isEmpty())
        << next.text().toStdString();
    EXPECT_FALSE(next.text().contains(QStringLiteral("another station"))) << next.text().toStdString();
    expectNothingLost();
    expectAllArchived();
    for (const QString &rel : names)
        EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/Studio/") + rel))
            << rel.toStdString();
}

// A station's own new version of a photo, sent while the Backup Station's disk is full: the words say the
// disk is full, never another station's photo, and it is not archived beside its older self; once there
// is room, it takes its name and the older version is kept aside there.
// `roomLeft`: the bytes left free on the disk once it is filled, so that the transfer itself or only what
// the receive writes after it runs out of room.
void sendNewVersionOnAFullDisk(qint64 roomLeft) {
    SCOPED_TRACE("room left: " + std::to_string(roomLeft));
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    ASSERT_EQ(::mount("kestrune-test", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=1m"), 0)
        << std::strerror(errno);
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(disk)};
    LoopbackStation station(QStringLiteral("Studio"), disk);
    ASSERT_TRUE(station.isValid());
    HostIdentity::setShared(std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac")));
    struct Unshare {
        ~Unshare() { HostIdentity::setShared(nullptr); }
    } unshare;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SendFolder folder;
    const RemoteStationSettings settings =
        LoopbackSend::settingsFor(station, dir.filePath(QStringLiteral("Captures")), folder);
    const QString here = folder.path + QStringLiteral("/a.CR3");
    const QString there = station.root() + QStringLiteral("/a.CR3");
    const auto write = [&](const QByteArray &bytes, int daysAgo) {
        TestFiles::writeFile(here, bytes);
        LoopbackSend::setTime(here, now.addDays(-daysAgo));
    };
    const auto send = [&] { return LoopbackSend::once(station, settings, now); };
    write(QByteArray(2000, 'o'), 30);
    ASSERT_EQ(send().sent, 1);
    ASSERT_EQ(TestFiles::readFile(there), QByteArray(2000, 'o'));

    // The new version, and a disk with no room left.
    write(QByteArray(3000, 'n'), 20);
    const QString filler = disk + QStringLiteral("/filler");
    {
        QFile out(filler);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        for (int i = 0; i < 1024 && out.write(block) == block.size() && out.flush(); ++i) {
        }
        out.close();
        ASSERT_TRUE(QFile::resize(filler, std::max<qint64>(0, QFileInfo(filler).size() - roomLeft)));
    }
    LogCapture log;
    const SendFolderSummary full = send();
    const QString words = full.text() + QLatin1Char('\n') + log.allText();
    EXPECT_FALSE(words.contains(QStringLiteral("another station"))) << words.toStdString();
    EXPECT_TRUE(full.keptApart.isEmpty() && full.notArchived.isEmpty()) << full.text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/Studio/a.CR3")));
    EXPECT_EQ(TestFiles::readFile(here), QByteArray(3000, 'n'));
    // With room enough for all it writes, the new version took its name at once.
    const bool placedAtOnce = TestFiles::readFile(there) == QByteArray(3000, 'n');
    if (placedAtOnce) {
        EXPECT_EQ(full.replaced, QStringList{QStringLiteral("a.CR3")}) << full.text().toStdString();
    } else {
        EXPECT_TRUE(full.text().contains(QStringLiteral("disk is full"))) << words.toStdString();
        EXPECT_EQ(TestFiles::readFile(there), QByteArray(2000, 'o'));
    }

    ASSERT_TRUE(QFile::remove(filler));
    LogCapture again;
    const SendFolderSummary roomy = send();
    EXPECT_EQ(roomy.errors, 0) << roomy.text().toStdString() << again.allText().toStdString();
    EXPECT_FALSE(roomy.text().contains(QStringLiteral("another station"))) << roomy.text().toStdString();
    EXPECT_EQ(TestFiles::readFile(there), QByteArray(3000, 'n'));
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/Studio/a.CR3")));
    if (!placedAtOnce) {
        EXPECT_EQ(roomy.replaced, QStringList{QStringLiteral("a.CR3")}) << roomy.text().toStdString();
    }
    const QStringList kept = TestFiles::listBelow(station.root() + QStringLiteral("/.kestrune-replaced"));
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/.kestrune-replaced/") + kept.first()),
              QByteArray(2000, 'o'));
}

TEST(AStationsOwnNewVersion, OnAFullDiskIsToldAsAFullDiskAndTakesItsNameOnceThereIsRoom) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    for (const qint64 roomLeft : {0, 4096, 8192, 12288, 16384})
        sendNewVersionOnAFullDisk(roomLeft);
}
