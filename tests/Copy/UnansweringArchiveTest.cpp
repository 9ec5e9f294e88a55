// An archive disk that stops answering in the middle of a run: its FUSE driver stopped (SIGSTOP), as a
// USB disk that hangs. Every call on it waits in the kernel; the run must end within its limit wherever
// it waits (a copy's write, the walk's look at the backups, the run's own making of folders), say that
// the archive disk stopped answering, delete nothing, and end at once on a stop. Once the disk answers
// again, the next run backs everything up.
#include "CopyTestSupport.h"
#include "FuseDiskImage.h"

#include "Copy/ArchiveDiskActivity.h"
#include "Copy/BeneathRoot.h"
#include "Copy/CopyFaults.h"
#include "Copy/CopyPaths.h"
#include "Copy/CopyTime.h"
#include "Copy/WorkerPool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 40;

QString photo(int i) {
    return QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
}

QByteArray bytesOf(int i) {
    return QByteArray(8192, char('a' + i % 26)) + QByteArray::number(i);
}

struct FreezeCase {
    const char *name;
    CopyFaults::Pause at;
    // Which photo's copy the disk stops at (afterCopyBytes, beforeDataWrite only).
    int photo;
};

void PrintTo(const FreezeCase &c, std::ostream *out) {
    *out << c.name;
}

class UnansweringArchive : public CopyFixture, public ::testing::WithParamInterface<FreezeCase> {
protected:
    void SetUp() override {
        CopyFixture::SetUp();
        disk =
            std::make_unique<FuseDiskImage>(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
        if (!disk->unavailableReason().isEmpty())
            GTEST_SKIP() << disk->unavailableReason().toStdString();
        dst = disk->mountPoint();
        for (int i = 0; i < kFiles; ++i)
            writeFile(s(QStringLiteral("DCIM/%1").arg(photo(i))), bytesOf(i), nowNs - 3 * nsPerDay);
    }

    void TearDown() override {
        CopyFaults::setPauseHook({});
        if (disk)
            disk->thaw();
        // A run let go of ends once the disk answers; bounded.
        const auto deadline = Clock::now() + 20s;
        while (CopyEngine::threadsStillWaiting() && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(CopyEngine::threadsStillWaiting());
        CopyFixture::TearDown();
    }

    // Stops the driver at the point (once); the moment it did is kept.
    void freezeAt(CopyFaults::Pause point, int photoIndex) {
        const std::string rel = QFile::encodeName(photo(photoIndex)).toStdString();
        CopyFaults::setPauseHook([this, point, rel](CopyFaults::Pause at, const std::string &name) {
            const bool ofOnePhoto =
                at == CopyFaults::Pause::afterCopyBytes || at == CopyFaults::Pause::beforeDataWrite;
            if (at != point || (ofOnePhoto && name != rel) || frozen.exchange(true))
                return;
            frozenAt = Clock::now();
            disk->freeze();
        });
    }

    std::optional<CopySummary> summaryWithin(std::chrono::seconds limit) {
        const bool ended = result.wait_for(limit) == std::future_status::ready;
        endedAt = Clock::now();
        disk->thaw();
        if (!ended) {
            result.wait();
            return std::nullopt;
        }
        return result.get();
    }

    // Every photo in the archive whole or at its source whole.
    void expectNothingLost() {
        for (int i = 0; i < kFiles; ++i) {
            const QString rel = QStringLiteral("DCIM/") + photo(i);
            EXPECT_TRUE(readAll(s(rel)) == bytesOf(i) || readAll(b(rel)) == bytesOf(i)) << rel.toStdString();
        }
    }

    std::unique_ptr<FuseDiskImage> disk;
    CancelFlag cancel;
    std::future<CopySummary> result;
    std::atomic<bool> frozen{false};
    Clock::time_point frozenAt;
    Clock::time_point endedAt;
};

// Wherever the run waits on the frozen disk, it ends within its limit, says so, and deletes nothing.
TEST_P(UnansweringArchive, EndsTheRunWithinItsLimitAndLosesNothing) {
    const FreezeCase c = GetParam();
    LogCapture log;
    CopyRules r = rules(10, 1);
    r.sourceSilenceLimit = 2s;
    freezeAt(c.at, c.photo);
    result = std::async(std::launch::async, [this, r] { return CopyEngine::run(job(), r, cancel, {}); });
    const std::optional<CopySummary> summary = summaryWithin(20s);
    ASSERT_TRUE(summary) << "the run waited for the stopped driver";
    ASSERT_TRUE(frozen);
    EXPECT_GE(endedAt - frozenAt, 2s);
    EXPECT_LT(endedAt - frozenAt, 2s + 4s);
    ASSERT_TRUE(summary->failure);
    const QString shownArchive = CopyPaths::shown(QFile::encodeName(dst).toStdString());
    EXPECT_TRUE(summary->failure->startsWith(
        QStringLiteral("the archive disk %1 stopped answering (").arg(shownArchive)))
        << summary->failure->toStdString();
    EXPECT_EQ(summary->deleted, 0);
    EXPECT_LT(summary->copied, kFiles);
    // The copies made before the one that waits are in the archive, and counted as such.
    if (c.at == CopyFaults::Pause::afterCopyBytes || c.at == CopyFaults::Pause::beforeDataWrite) {
        EXPECT_GE(summary->copied, c.photo);
    }
    EXPECT_TRUE(summary->failure->contains(QStringLiteral("(%1 copied before that;").arg(summary->copied)));
    EXPECT_TRUE(
        log.messages(QStringLiteral("copy"))
            .contains(QStringLiteral("Main Images: the archive disk %1 stopped answering — nothing more is "
                                     "written to it in this run; the next run tries again")
                          .arg(shownArchive)))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    expectNothingLost();
    for (int i = 0; i < kFiles; ++i)
        EXPECT_TRUE(exists(s(QStringLiteral("DCIM/") + photo(i)))) << "deleted " << photo(i).toStdString();

    // The disk answers again: the next run backs everything up and deletes what its backup holds.
    const auto deadline = Clock::now() + 20s;
    while (CopyEngine::threadsStillWaiting() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    CopyFaults::setPauseHook({});
    EXPECT_GE(QDir(b(QStringLiteral("DCIM"))).entryList({QStringLiteral("IMG_*.JPG")}, QDir::Files).size(),
              summary->copied)
        << "counted as copied, and not in the archive";
    const CopySummary next = CopyEngine::run(job(), rules(10, 1), cancel, {});
    EXPECT_FALSE(next.failure) << next.failure->toStdString();
    EXPECT_EQ(next.errors, 0) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(next.deleted, kFiles);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(readAll(b(QStringLiteral("DCIM/") + photo(i))), bytesOf(i)) << photo(i).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Archive, UnansweringArchive,
    ::testing::Values(FreezeCase{"WhileACopyIsWritten", CopyFaults::Pause::afterCopyBytes, 7},
                      // Inside the write of a copy's bytes, which a run that may delete reads and hashes
                      // in its own buffer.
                      FreezeCase{"AnArchiveThatFreezesMidWriteEndsTheRun", CopyFaults::Pause::beforeDataWrite,
                                 7},
                      FreezeCase{"BeforeTheWalk", CopyFaults::Pause::beforeWalk, 0},
                      FreezeCase{"BeforeTheCopies", CopyFaults::Pause::afterWalk, 0},
                      FreezeCase{"BeforeADeletion", CopyFaults::Pause::beforeDelete, 0}),
    [](const ::testing::TestParamInfo<FreezeCase> &info) { return std::string(info.param.name); });

// A stop while a copy waits on the frozen disk ends the run at once, with the limit at its default.
TEST_P(UnansweringArchive, AStopEndsTheRunAtOnce) {
    const FreezeCase c = GetParam();
    CopyRules r = rules(10, 1);
    ASSERT_EQ(r.sourceSilenceLimit, CopyRules::defaultSourceSilenceLimit);
    freezeAt(c.at, c.photo);
    result = std::async(std::launch::async, [this, r] { return CopyEngine::run(job(), r, cancel, {}); });
    const auto deadline = Clock::now() + 10s;
    while (!frozen && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(frozen);
    std::this_thread::sleep_for(300ms);
    const Clock::time_point stopped = Clock::now();
    cancel.cancel();
    const std::optional<CopySummary> summary = summaryWithin(10s);
    ASSERT_TRUE(summary) << "the stop waited for the stopped driver";
    EXPECT_LT(endedAt - stopped, 3s);
    EXPECT_TRUE(summary->cancelled);
    EXPECT_EQ(summary->deleted, 0);
    expectNothingLost();
}

// What the kernel says of a block device's writes: the sectors written and the writes finished, or
// nothing for text that is not the device's counters.
TEST(ArchiveDiskActivityCounts, AreTheWritesOfTheDevicesOwnCounters) {
    const std::string stat =
        "    1234        0    56789      120    98765       40  1234567     9000        0    10000 "
        "   20000        0        0        0        0      300      500\n";
    EXPECT_EQ(ArchiveDiskActivity::progressIn(stat.data(), stat.size()), 98765u + 1234567u);
    for (const std::string bad :
         {"", "1 2 3", "1 2 3 4 5 6 x", "1 2 3 4 5 6 -7", "1 2 3 4 5 6 99999999999999999999"})
        EXPECT_FALSE(ArchiveDiskActivity::progressIn(bad.data(), bad.size())) << bad;
    EXPECT_FALSE(ArchiveDiskActivity::progressOf(0));
}

// On a disk whose renames cannot be told not to replace (FUSE), a copy takes its name with an empty
// entry before its rename; a run let go of there (its disk frozen, the application quit) leaves that
// entry. It never passes for a newer backup: the next run backs the photo up.
TEST_F(CopyFixture, AnEmptyEntryLeftByAnInterruptedMoveIsNeverANewerBackup) {
    writeFile(s(QStringLiteral("IMG_0001.JPG")), "the photo", nowNs - 3 * nsPerDay);
    std::optional<struct stat> taken;
    BeneathRoot::forceMoveFallback(true, [&](int toDir, const char *to) {
        struct stat st {};
        if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
            taken = st;
    });
    const CopySummary first = run(rules(10));
    BeneathRoot::forceMoveFallback(false);
    EXPECT_EQ(first.copied, 1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->st_size, 0);
    EXPECT_LT(CopyTime::nsOf(taken->st_mtim), nowNs - 3 * nsPerDay) << "older than any photo";

    // What such a move leaves, and the next run.
    ASSERT_TRUE(QFile::remove(b(QStringLiteral("IMG_0001.JPG"))));
    writeFile(b(QStringLiteral("IMG_0001.JPG")), QByteArray(), 0);
    const CopySummary next = run(rules(10, 1));
    EXPECT_EQ(next.copied, 1);
    EXPECT_EQ(next.errors, 0);
    EXPECT_EQ(readAll(b(QStringLiteral("IMG_0001.JPG"))), "the photo");

    // A move stopped before it could give the entry its date: the entry is dated now, newer than the
    // photo, and still no backup of it.
    writeFile(s(QStringLiteral("IMG_0002.JPG")), "the second photo", nowNs - 3 * nsPerDay);
    writeFile(b(QStringLiteral("IMG_0002.JPG")), QByteArray(), nowNs);
    const CopySummary fresh = run(rules(10, 1));
    EXPECT_EQ(fresh.copied, 1);
    EXPECT_EQ(fresh.backupNewer, 0);
    EXPECT_EQ(readAll(b(QStringLiteral("IMG_0002.JPG"))), "the second photo");
}

} // namespace
