// A source that stops answering in the middle of a file: a disk whose FUSE driver is stopped (SIGSTOP),
// as a server that hangs or a USB disk that no longer answers. Every read waits in the kernel; the run
// must end that file within its limit, say so, keep the source, and end at once on a stop.
#include "CopyTestSupport.h"
#include "FuseDiskImage.h"

#include "Copy/CopyFaults.h"
#include "Copy/CopyPaths.h"
#include "Copy/SourceWatch.h"
#include "Copy/WorkerPool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

QString shownPath(const QString &path) {
    return CopyPaths::shown(QFile::encodeName(path).toStdString());
}

// Large enough that the copy is still reading when the driver stops, far beyond the kernel's read-ahead.
constexpr qint64 kBigBytes = 96 * 1024 * 1024;

class UnansweringSource : public CopyFixture {
protected:
    void SetUp() override {
        CopyFixture::SetUp();
        disk = std::make_unique<FuseDiskImage>(
            FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice, QString(), 160 * 1024 * 1024);
        if (!disk->unavailableReason().isEmpty())
            GTEST_SKIP() << disk->unavailableReason().toStdString();
        src = disk->mountPoint() + QStringLiteral("/Cam");
        ASSERT_TRUE(QDir().mkpath(src));
        QByteArray bytes(kBigBytes, '\0');
        for (qint64 i = 0; i < kBigBytes; i += 4096)
            bytes[i] = char(i / 4096);
        writeFile(s(QStringLiteral("big.jpg")), bytes, nowNs - 3 * nsPerDay);
        // Out of the page cache, so that the copy has to ask the driver for every byte.
        const int fd = ::open(QFile::encodeName(s(QStringLiteral("big.jpg"))).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::fsync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }

    void TearDown() override {
        if (disk)
            disk->thaw();
        // A worker the run let go of comes back once its read does; bounded.
        const auto deadline = Clock::now() + 20s;
        while (WorkerPool::waitingThreads() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        CopyFixture::TearDown();
    }

    // Starts the run on its own thread, stops the driver as soon as the copy of big.jpg has bytes in its
    // partial file, and returns the moment it did; a run that ends first leaves the driver running.
    Clock::time_point startAndFreeze(const CopyRules &r) {
        result = std::async(std::launch::async, [this, r] { return CopyEngine::run(job(), r, cancel, {}); });
        const std::string partial =
            QFile::encodeName(b(QStringLiteral(".big.jpg") + QLatin1String(CopyEngine::partialSuffix)))
                .toStdString();
        const auto deadline = Clock::now() + 30s;
        struct stat st {};
        while (Clock::now() < deadline && result.wait_for(0s) != std::future_status::ready) {
            if (::stat(partial.c_str(), &st) == 0 && st.st_size > 0 && disk->freeze())
                return Clock::now();
            std::this_thread::sleep_for(200us);
        }
        ADD_FAILURE() << "the copy of big.jpg never began, or ended before the driver stopped";
        return Clock::now();
    }

    // Stops the driver once the run has checked its source, as the walk begins.
    void freezeBeforeTheWalk(std::atomic<bool> &frozen, Clock::time_point &frozenAt) {
        CopyFaults::setPauseHook([&](CopyFaults::Pause point, const std::string &) {
            if (point == CopyFaults::Pause::beforeWalk && !frozen.exchange(true)) {
                frozenAt = Clock::now();
                disk->freeze();
            }
        });
    }

    // The run's summary, once it ends within the time; the driver runs again before anything is looked at
    // below the source.
    std::optional<CopySummary> summaryWithin(std::chrono::seconds limit) {
        const bool ended = result.wait_for(limit) == std::future_status::ready;
        disk->thaw();
        if (!ended) {
            result.wait();
            return std::nullopt;
        }
        return result.get();
    }

    std::unique_ptr<FuseDiskImage> disk;
    CancelFlag cancel;
    std::future<CopySummary> result;
};

TEST_F(UnansweringSource, ASourceThatStopsAnsweringEndsTheFileWithinItsLimitAndKeepsIt) {
    LogCapture log;
    CopyRules r = rules(10, 1);
    r.sourceSilenceLimit = 2s;
    const Clock::time_point frozen = startAndFreeze(r);
    // What the copy wrote before the run let go of it, read before the driver answers again.
    const bool ended = result.wait_for(15s) == std::future_status::ready;
    const QString partial = b(QStringLiteral(".big.jpg") + QLatin1String(CopyEngine::partialSuffix));
    const qint64 partialAtTheEnd = QFileInfo(partial).size();
    const std::optional<CopySummary> summary = summaryWithin(ended ? 0s : 15s);
    const auto took = Clock::now() - frozen;
    ASSERT_TRUE(summary) << "the run waited for the stopped driver";
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 2s + 5s);

    const QString source = s(QStringLiteral("big.jpg"));
    ASSERT_TRUE(summary->failure);
    EXPECT_TRUE(summary->failure->startsWith(shownPath(src) + QStringLiteral(" stopped answering (0 copied")))
        << summary->failure->toStdString();
    EXPECT_EQ(summary->copied, 0);
    EXPECT_EQ(summary->deleted, 0);
    EXPECT_EQ(summary->errors, 1);
    EXPECT_TRUE(
        log.messages(QStringLiteral("copy"))
            .contains(QStringLiteral("Main Images: %1 stopped answering while %2 was read — its source "
                                     "copy stays; the next run tries again")
                          .arg(shownPath(src), shownPath(source))))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // The worker that was let go of comes back once the driver answers, and writes nothing into the
    // archive then: no backup under the file's name, and its partial is a leftover that nobody holds.
    const auto deadline = Clock::now() + 20s;
    while (WorkerPool::waitingThreads() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(WorkerPool::waitingThreads(), 0);
    EXPECT_FALSE(exists(b(QStringLiteral("big.jpg"))));
    EXPECT_GT(partialAtTheEnd, 0);
    EXPECT_EQ(QFileInfo(partial).size(), partialAtTheEnd) << "not a byte more once the run let go of it";
    EXPECT_EQ(QFileInfo(source).size(), kBigBytes);

    // The next run finds the source as it was and copies it whole.
    const CopySummary next = CopyEngine::run(job(), rules(10), cancel, {});
    EXPECT_FALSE(next.failure) << next.failure->toStdString();
    EXPECT_EQ(next.copied, 1);
    EXPECT_EQ(readAll(b(QStringLiteral("big.jpg"))), readAll(source));
    EXPECT_FALSE(exists(b(QStringLiteral(".big.jpg") + QLatin1String(CopyEngine::partialSuffix))));
}

// The driver stops as the walk begins: the listing of the source folder waits in the kernel.
TEST_F(UnansweringSource, ASourceThatStopsAnsweringWhileItIsListedEndsTheRunWithinItsLimit) {
    LogCapture log;
    CopyRules r = rules(10, 1);
    r.sourceSilenceLimit = 2s;
    std::atomic<bool> frozen{false};
    Clock::time_point frozenAt;
    freezeBeforeTheWalk(frozen, frozenAt);
    result = std::async(std::launch::async, [&] { return CopyEngine::run(job(), r, cancel, {}); });
    const std::optional<CopySummary> summary = summaryWithin(15s);
    ASSERT_TRUE(summary) << "the run waited for the stopped driver";
    ASSERT_TRUE(frozen);
    EXPECT_LT(Clock::now() - frozenAt, 2s + 5s);
    ASSERT_TRUE(summary->failure);
    EXPECT_TRUE(summary->failure->startsWith(shownPath(src) + QStringLiteral(" stopped answering (0 copied")))
        << summary->failure->toStdString();
    EXPECT_EQ(summary->copied + summary->deleted, 0);
    EXPECT_TRUE(
        log.messages(QStringLiteral("copy"))
            .contains(QStringLiteral("Main Images: %1 stopped answering while %1 was listed — nothing "
                                     "more is read from it in this run")
                          .arg(shownPath(src))))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QFileInfo(s(QStringLiteral("big.jpg"))).size(), kBigBytes);
}

// Stopped before the run begins: the run's own look at its source folder waits in the kernel.
TEST_F(UnansweringSource, ASourceThatStopsAnsweringBeforeTheRunEndsItWithinItsLimit) {
    LogCapture log;
    CopyRules r = rules(10, 1);
    r.sourceSilenceLimit = 2s;
    ASSERT_TRUE(disk->freeze());
    const Clock::time_point frozen = Clock::now();
    result = std::async(std::launch::async, [&] { return CopyEngine::run(job(), r, cancel, {}); });
    const std::optional<CopySummary> summary = summaryWithin(15s);
    ASSERT_TRUE(summary) << "the run waited for the stopped driver";
    EXPECT_LT(Clock::now() - frozen, 2s + 5s);
    ASSERT_TRUE(summary->failure);
    EXPECT_EQ(*summary->failure,
              shownPath(src) +
                  QStringLiteral(" stopped answering (0 copied before that; the next run picks up "
                                 "the rest)"));
    EXPECT_TRUE(
        log.messages(QStringLiteral("copy"))
            .contains(QStringLiteral("Main Images: %1 stopped answering — nothing more is asked of it in "
                                     "this run; the next run tries again")
                          .arg(shownPath(src))))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QFileInfo(s(QStringLiteral("big.jpg"))).size(), kBigBytes);
}

// The driver stops once a small photo is copied, before its source file is closed, while the big one is
// read: on a disk of a user-space driver, closing the photo waits on the driver as a read does, and the
// run still ends within its limit, each file's source copy kept.
TEST_F(UnansweringSource, ASourceThatStopsAnsweringAsAFileIsClosedEndsTheRunWithinItsLimit) {
    LogCapture log;
    writeFile(s(QStringLiteral("small.jpg")), "small", nowNs - 3 * nsPerDay);
    CopyRules r = rules(10, 1);
    r.sourceSilenceLimit = 2s;
    std::atomic<bool> frozen{false};
    Clock::time_point frozenAt;
    CopyFaults::setPauseHook([&](CopyFaults::Pause point, const std::string &name) {
        if (point == CopyFaults::Pause::beforeSourceClose && name == "small.jpg" && !frozen.exchange(true)) {
            frozenAt = Clock::now();
            disk->freeze();
        }
    });
    result = std::async(std::launch::async, [&] { return CopyEngine::run(job(), r, cancel, {}); });
    const std::optional<CopySummary> summary = summaryWithin(20s);
    ASSERT_TRUE(frozen) << "the small photo was never copied";
    ASSERT_TRUE(summary) << "the run waited for the stopped driver";
    EXPECT_LT(Clock::now() - frozenAt, 2s + 5s);
    ASSERT_TRUE(summary->failure);
    EXPECT_TRUE(summary->failure->startsWith(shownPath(src) + QStringLiteral(" stopped answering (")))
        << summary->failure->toStdString();
    EXPECT_EQ(summary->deleted, 0);
    EXPECT_EQ(QFileInfo(s(QStringLiteral("big.jpg"))).size(), kBigBytes);
    EXPECT_EQ(readAll(s(QStringLiteral("small.jpg"))), QByteArray("small"));
}

TEST_F(UnansweringSource, AStopWhileASourceThatStopsAnsweringIsReadEndsTheRunAtOnce) {
    CopyRules r = rules(10, 1);
    ASSERT_EQ(r.sourceSilenceLimit, CopyRules::defaultSourceSilenceLimit);
    startAndFreeze(r);
    std::this_thread::sleep_for(300ms);
    const Clock::time_point stopped = Clock::now();
    cancel.cancel();
    const std::optional<CopySummary> summary = summaryWithin(10s);
    ASSERT_TRUE(summary) << "the stop waited for the stopped driver";
    EXPECT_LT(Clock::now() - stopped, 4s);
    EXPECT_TRUE(summary->cancelled);
    EXPECT_FALSE(summary->failure) << summary->failure->toStdString();
    EXPECT_EQ(summary->copied, 0);
    EXPECT_EQ(summary->deleted, 0);
    EXPECT_FALSE(exists(b(QStringLiteral("big.jpg"))));
    EXPECT_EQ(QFileInfo(s(QStringLiteral("big.jpg"))).size(), kBigBytes);
}

TEST_F(UnansweringSource, AStopWhileASourceThatStopsAnsweringIsListedEndsTheRunAtOnce) {
    std::atomic<bool> frozen{false};
    Clock::time_point frozenAt;
    freezeBeforeTheWalk(frozen, frozenAt);
    result = std::async(std::launch::async, [&] { return CopyEngine::run(job(), rules(10, 1), cancel, {}); });
    const auto deadline = Clock::now() + 10s;
    while (!frozen && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);
    const Clock::time_point stopped = Clock::now();
    cancel.cancel();
    const std::optional<CopySummary> summary = summaryWithin(10s);
    ASSERT_TRUE(summary) << "the stop waited for the stopped driver";
    EXPECT_LT(Clock::now() - stopped, 4s);
    EXPECT_TRUE(summary->cancelled);
    EXPECT_EQ(summary->copied + summary->deleted, 0);
    EXPECT_EQ(QFileInfo(s(QStringLiteral("big.jpg"))).size(), kBigBytes);
}

// The mark a worker makes around each call on its source is how the run lets go of it: once let go of,
// the worker hears so when its call returns and at every later mark, and never otherwise.
TEST(SourceWatchMarks, AWorkerLetGoOfHearsSoWhenItsCallReturnsAndAtEveryMarkAfter) {
    using Duration = SourceWatch::Clock::duration;
    {
        SourceWatch watch;
        EXPECT_TRUE(watch.abandonIfUnstarted()) << "not taken up yet";
        EXPECT_FALSE(watch.start());
        EXPECT_FALSE(watch.enter());
        EXPECT_TRUE(watch.abandoned());
    }
    {
        SourceWatch watch;
        ASSERT_TRUE(watch.start());
        EXPECT_FALSE(watch.abandonIfUnstarted()) << "taken up";
        EXPECT_FALSE(watch.abandonIfWaited(Duration::zero())) << "in no call";
        ASSERT_TRUE(watch.enter());
        EXPECT_FALSE(watch.abandonIfWaited(std::chrono::hours(1))) << "not waited that long";
        EXPECT_TRUE(watch.leave());
        ASSERT_TRUE(watch.enter());
        EXPECT_TRUE(watch.waiting(SourceWatch::Clock::now()).has_value());
        EXPECT_TRUE(watch.abandonIfWaited(Duration::zero()));
        EXPECT_FALSE(watch.leave()) << "the call that was waiting returns to a run that let go";
        EXPECT_FALSE(watch.enter());
        EXPECT_FALSE(watch.leave());
        EXPECT_TRUE(watch.abandoned());
        EXPECT_FALSE(watch.waiting(SourceWatch::Clock::now()).has_value());
    }
}

} // namespace
