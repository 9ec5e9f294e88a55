// What the main thread knows of a folder's disk comes from a worker: a disk that does not answer makes
// its facts late, never the main thread wait; their late answer is applied when it comes; and a run's
// look at its folders ends within the limit.
#include "App/VolumeFactsCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// A disk that answers only when told to.
struct HeldDisk {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> asked{0};

    void release() {
        {
            const std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
    }
};

// The worker keeps the disk alive: it may still be on its way out when a test ends.
VolumeFactsCache::Gatherer gatherer(const std::shared_ptr<HeldDisk> &disk, const QString &name) {
    return [disk, name](const QString &path) {
        ++disk->asked;
        std::unique_lock guard(disk->lock);
        // Bounded: a test that forgets to release ends all the same.
        disk->opened.wait_for(guard, std::chrono::seconds(20), [&] { return disk->open; });
        return VolumeFactsCache::Facts{false, name, path + QStringLiteral("/key"), false};
    };
}

bool runUntil(const std::function<bool()> &condition, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

TEST(VolumeFactsCache, AFolderWhoseDiskHangsIsLateAndItsAnswerCountsWhenItComes) {
    auto disk = std::make_shared<HeldDisk>();
    VolumeFactsCache cache(gatherer(disk, QStringLiteral("Card")));
    QSignalSpy changed(&cache, &VolumeFactsCache::changed);
    const QString path = QStringLiteral("/media/card/DCIM");

    QElapsedTimer asked;
    asked.start();
    EXPECT_EQ(cache.facts(path), std::nullopt);
    EXPECT_EQ(cache.facts(path), std::nullopt);
    EXPECT_LT(asked.elapsed(), 500);
    EXPECT_FALSE(cache.isLate(path));

    // Not late at once: a disk may take a moment.
    runUntil([] { return false; }, 300);
    EXPECT_FALSE(cache.isLate(path));
    ASSERT_TRUE(runUntil([&] { return cache.isLate(path); }, 10000));
    EXPECT_EQ(changed.count(), 1);
    // However often the rows ask meanwhile, one look at a time is out.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cache.facts(path), std::nullopt);
    EXPECT_EQ(disk->asked.load(), 1);
    // Its look says what it is as soon as it is known, with no second question.
    const SetupState::FolderLook look = cache.look();
    EXPECT_EQ(look.comparisonKey(path), path);
    EXPECT_TRUE(look.volumeIsLocal(path));

    disk->release();
    ASSERT_TRUE(runUntil([&] { return cache.facts(path).has_value(); }, 10000));
    EXPECT_FALSE(cache.isLate(path));
    EXPECT_EQ(cache.facts(path)->volumeName, QStringLiteral("Card"));
    EXPECT_EQ(look.comparisonKey(path), path + QStringLiteral("/key"));
    EXPECT_FALSE(look.volumeIsLocal(path));
    EXPECT_EQ(changed.count(), 2);
}

TEST(VolumeFactsCache, ARunsLookAtItsFoldersEndsWithinTheLimitOrWhenAllAnswered) {
    struct Case {
        const char *name;
        bool hangs;
        qint64 belowMs;
    };
    for (const Case &c : {Case{"all answer", false, VolumeFactsCache::lateAfter.count() - 200},
                          Case{"one hangs", true, 6000}}) {
        SCOPED_TRACE(c.name);
        auto disk = std::make_shared<HeldDisk>();
        if (!c.hangs)
            disk->release();
        VolumeFactsCache cache(gatherer(disk, QStringLiteral("Disk")));
        bool done = false;
        QElapsedTimer took;
        took.start();
        cache.refresh({QStringLiteral("/a"), QStringLiteral("/b")}, [&] { done = true; });
        EXPECT_FALSE(done);
        if (c.hangs) {
            // Not before the limit: the look waits for the folders that answer.
            runUntil([] { return false; }, 300);
            EXPECT_FALSE(done);
        }
        ASSERT_TRUE(runUntil([&] { return done; }, 10000));
        EXPECT_LT(took.elapsed(), c.belowMs);
        disk->release();
    }
}

TEST(VolumeFactsCache, TheRealLookAnswersForAFolderOfThisComputer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const VolumeFactsCache::Facts facts = VolumeFactsCache::gather(dir.path());
    EXPECT_EQ(facts.comparisonKey, SetupState::localComparisonKey(dir.path()));
    EXPECT_TRUE(facts.local);
    EXPECT_FALSE(facts.volumeName.isEmpty());
}

} // namespace
