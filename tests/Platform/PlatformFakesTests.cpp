/*
 * Checks the bundle of system services the application is given, once filled with fakes and once
 * with the Linux versions, and then the fakes on their own. Settings are the main difference: the
 * fake bundle keeps them off the disk, while the Linux one writes a property list for each domain.
 * The fakes for time, folder watching, service browsing and notices are driven by direct calls, so
 * their tests wait for nothing.
 */
#include "Platform/FakeClock.h"
#include "Platform/FakeFolderWatcher.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/Platform.h"
#include "Platform/PlistDefaultsStorage.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/SystemClock.h"

#include "TempHome.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

class PlatformTest : public TempHomeTest {};

TEST_F(PlatformTest, EachDomainIsOneSharedInstancePerPlatform) {
    Platform platform = Platform::makeFakes();
    auto a = platform.userDefaults(QStringLiteral("com.example.a"));
    // Two callers of one domain must share an instance, or one would miss what the other has set.
    EXPECT_EQ(a, platform.userDefaults(QStringLiteral("com.example.a")));
    EXPECT_NE(a, platform.userDefaults(QStringLiteral("com.example.b")));
    // A second fake platform must not share state with the first, or one test could see the
    // settings of another.
    EXPECT_NE(a, Platform::makeFakes().userDefaults(QStringLiteral("com.example.a")));
    a->set(QStringLiteral("k"), true);
    // The value was set just above, so a missing file shows that the fake storage did not write to
    // the disk.
    EXPECT_FALSE(QFile::exists(PlistDefaultsStorage::pathForDomain(QStringLiteral("com.example.a"))));
}

TEST_F(PlatformTest, TheLinuxPlatformUsesTheRealDefaultsProcessesAndClock) {
    Platform platform = Platform::makeLinux();
    platform.userDefaults(QStringLiteral("com.example.real"))->set(QStringLiteral("k"), qint64(1));
    EXPECT_TRUE(QFile::exists(PlistDefaultsStorage::pathForDomain(QStringLiteral("com.example.real"))));
    EXPECT_NE(dynamic_cast<QtProcessRunner *>(platform.processRunner.get()), nullptr);
    EXPECT_NE(dynamic_cast<SystemClock *>(platform.clock.get()), nullptr);
    EXPECT_EQ(platform.clock->now().timeSpec(), Qt::UTC);
    // Only asks that each service is there; none of them is called, so the test touches no mounts,
    // login items or scheduled jobs.
    for (const bool present :
         {bool(platform.shareMounts), bool(platform.folderWatcher), bool(platform.serviceBrowser),
          bool(platform.portProbe), bool(platform.hostNames), bool(platform.loginItem),
          bool(platform.adminAuthorizer), bool(platform.passwordStore), bool(platform.userNotifier),
          bool(platform.fileRevealer), bool(platform.scheduledJobs)})
        EXPECT_TRUE(present);
}

TEST(FakeClockTest, StandsStillUntilMovedAndStaysInUtc) {
    FakeClock clock;
    const QDateTime start = clock.now();
    EXPECT_EQ(clock.now(), start);
    clock.advance(90s);
    EXPECT_EQ(clock.now(), start.addSecs(90));
    // 01:00 at an offset of 3600 s is 00:00 UTC. The clock must convert the moment and not just
    // relabel the hour.
    clock.set(QDateTime(QDate(2026, 3, 1), QTime(1, 0), QTimeZone(3600)));
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);
}

TEST(FakeFolderWatcherTest, OnlyLiveWatchesOfTheFolderHearAChange) {
    FakeFolderWatcher watcher;
    auto a = watcher.watch(QStringLiteral("/a"));
    auto b = watcher.watch(QStringLiteral("/b"));
    QSignalSpy spyA(a.get(), &FolderWatch::changed);
    QSignalSpy spyB(b.get(), &FolderWatch::changed);
    watcher.signalChange(QStringLiteral("/a"));
    EXPECT_EQ(spyA.count(), 1);
    EXPECT_EQ(spyB.count(), 0);
    // Destroying the handle ends the watch; the next signal for /a must find no listener, and the
    // live count falls to 0.
    a.reset();
    watcher.signalChange(QStringLiteral("/a"));
    EXPECT_EQ(watcher.liveWatchCount(QStringLiteral("/a")), 0);
}

TEST(FakeServiceBrowserTest, PublishesToRunningBrowsesOfTheType) {
    FakeServiceBrowser browser;
    auto smb = browser.browse(QStringLiteral("_smb._tcp"), QStringLiteral("local."));
    QSignalSpy spy(smb.get(), &ServiceBrowse::servicesChanged);
    const QList<FoundService> found{
        {QStringLiteral("Disk"), QStringLiteral("_smb._tcp"), QStringLiteral("local.")}};
    browser.publish(QStringLiteral("_smb._tcp"), found);
    // The browse has not been started, so this publication does not reach it.
    EXPECT_EQ(spy.count(), 0);
    smb->start();
    browser.publish(QStringLiteral("_ssh._tcp"), found);
    browser.publish(QStringLiteral("_smb._tcp"), found);
    // Of the three publications one counts: the first came before start, and the second was for
    // another type. It is an ASSERT because at(0) below needs an entry.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QList<FoundService>>(), found);
}

TEST(FakeUserNotifierTest, APostReplacesTheOneWithTheSameIdentifier) {
    FakeUserNotifier notifier;
    notifier.post(QStringLiteral("run"), QStringLiteral("Backup"), QStringLiteral("first"));
    notifier.post(QStringLiteral("run"), QStringLiteral("Backup"), QStringLiteral("second"));
    notifier.post(QStringLiteral("disk"), QStringLiteral("Disk"), QStringLiteral("full"));
    EXPECT_EQ(notifier.shown().size(), 2);
    EXPECT_EQ(notifier.shown().value(QStringLiteral("run")).body, QStringLiteral("second"));
    // The identifier "none" was never posted; removing it together with a real one must do no
    // harm.
    notifier.remove({QStringLiteral("run"), QStringLiteral("none")});
    EXPECT_EQ(notifier.shown().keys(), QStringList{QStringLiteral("disk")});
    // posts() is the history: the replaced and the removed notice still count, while shown() holds
    // only what is left.
    EXPECT_EQ(notifier.posts().size(), 3);
}
