// The station's words where the receive program on the Backup Station is killed in the middle of a send
// (the out-of-memory killer, a person's kill): the real receive program behind the real rsync through the
// loopback station, killed outright once part of the photos has arrived. The words say that the receive
// ended before the send finished and that the photos stay here, never another station's photo; nothing
// here is deleted that the Backup Station does not hold, and the next send archives the rest.
#include "LogCapture.h"
#include "LoopbackStation.h"
#include "TestFiles.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/CancelFlag.h"
#include "Platform/FakeHostNames.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRun.h"
#include "Settings/HostIdentity.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>

namespace {

// The running receive programs of that station folder.
QList<pid_t> runningReceivesOf(const QByteArray &root) {
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile commandLine(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = commandLine.readAll().split('\0');
        if (words.value(0).endsWith("kestrune-receive") && words.value(1) == "receive" &&
            words.contains(root))
            found << pid;
    }
    return found;
}

// How many files have arrived in the receives' folders of files in the making.
int filesArriving(const QString &root) {
    int count = 0;
    QDirIterator files(root + QLatin1Char('/') + QLatin1String(ArchiveBookkeeping::receivingFolderName),
                       QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext() && count < 1000) {
        files.next();
        ++count;
    }
    return count;
}

class ReceiveKilled : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station.isValid());
        HostIdentity::setShared(std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac")));
        now = QDateTime::currentDateTimeUtc();
        settings.backupStation = station.target();
        settings.olderThanMinutes = 10;
        settings.deleteEnabled = true;
        settings.deleteAfterDays = 1;
        folder.id = QUuid::createUuid();
        folder.path = local.filePath(QStringLiteral("Captures"));
        folder.enabled = true;
        settings.folders << folder;
        for (int i = 0; i < kPhotos; ++i) {
            const QString rel = QStringLiteral("IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0'));
            names << rel;
            TestFiles::writeFile(folder.path + QLatin1Char('/') + rel,
                                 QByteArray(kBytes + i, char('a' + i % 26)));
            QFile file(folder.path + QLatin1Char('/') + rel);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(now.addDays(-30), QFileDevice::FileModificationTime));
        }
    }
    void TearDown() override { HostIdentity::setShared(nullptr); }
    SendFolderSummary send() {
        SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        CancelFlag cancel;
        const SendRunResult result =
            SendRun::runSend(settings, link, QStringLiteral("Studio"), cancel, now, SendRun::Environment{});
        EXPECT_EQ(result.folders.size(), 1);
        return result.folders.value(0).summary;
    }

    static constexpr int kPhotos = 200;
    static constexpr int kBytes = 100000;
    LoopbackStation station;
    QTemporaryDir local;
    RemoteStationSettings settings;
    SendFolder folder;
    QStringList names;
    QDateTime now;
};

TEST_F(ReceiveKilled, TheWordsOfAReceiveKilledOnItsOwn) {
    // Killed outright once some of the photos have arrived, while the rest are still on their way.
    std::atomic<bool> ended{false};
    std::atomic<int> killed{0};
    const QByteArray root = QFile::encodeName(station.root());
    std::thread killer([&] {
        QElapsedTimer clock;
        clock.start();
        while (!ended && killed == 0 && clock.elapsed() < 120000) {
            if (filesArriving(station.root()) >= 20) {
                for (const pid_t pid : runningReceivesOf(root)) {
                    if (::kill(pid, SIGKILL) == 0)
                        ++killed;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    LogCapture log;
    const SendFolderSummary cut = send();
    ended = true;
    killer.join();
    ASSERT_EQ(killed.load(), 1) << "the receive was never killed in the middle of the send";

    const QString words = cut.text() + QLatin1Char('\n') + log.allText();
    EXPECT_FALSE(words.contains(QStringLiteral("another station"))) << words.toStdString();
    EXPECT_TRUE(cut.notArchived.isEmpty() && cut.keptApart.isEmpty()) << cut.text().toStdString();
    EXPECT_TRUE(
        cut.text().contains(QStringLiteral("the receive on Backup Mac ended before the send finished")))
        << cut.text().toStdString() << log.allText().toStdString();
    EXPECT_GT(cut.errors, 0) << cut.text().toStdString();
    for (const QString &rel : names) {
        const QString here = folder.path + QLatin1Char('/') + rel;
        const QString there = station.root() + QLatin1Char('/') + rel;
        ASSERT_TRUE(QFileInfo::exists(here) ||
                    TestFiles::readFile(there).size() == kBytes + names.indexOf(rel))
            << "lost: " << rel.toStdString();
    }

    // The next send archives the rest under their own names.
    const SendFolderSummary next = send();
    EXPECT_EQ(next.errors, 0) << next.text().toStdString();
    EXPECT_FALSE(next.text().contains(QStringLiteral("another station"))) << next.text().toStdString();
    for (const QString &rel : names)
        EXPECT_EQ(TestFiles::readFile(station.root() + QLatin1Char('/') + rel).size(),
                  kBytes + names.indexOf(rel))
            << rel.toStdString();
}

} // namespace
