// The wait for shares before a run, the immediate retry and the timed knock, on a fake clock.
#include "MonitorFixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const QString kShare = QStringLiteral("smb://Studio-Mac._smb._tcp.local/Photos");
const QString kPath =
    QStringLiteral("/run/user/1000/gvfs/smb-share:server=studio-mac.local,share=photos/Cam");
const QString kReconnectNotMounted = QStringLiteral("share not mounted");
} // namespace

class ReconnectTest : public MonitorFixture {
protected:
    // Starts the wait and returns the flag that tells when it ended, with the clock's reading.
    std::shared_ptr<std::optional<QDateTime>> startReconnect(double timeout = 30) {
        auto ended = std::make_shared<std::optional<QDateTime>>();
        started = clock->now();
        monitor->reconnect(timeout, [this, ended] { *ended = clock->now(); });
        return ended;
    }
    // Seconds from the start of the wait to its end.
    double waited(const std::optional<QDateTime> &ended) const { return started.msecsTo(*ended) / 1000.0; }
    // Moves time in half-second steps until the wait ends or the limit passes.
    void runUntil(const std::shared_ptr<std::optional<QDateTime>> &ended, std::chrono::seconds limit) {
        for (int step = 0; step < limit.count() * 2 && !ended->has_value(); ++step)
            advance(500ms);
    }

    QDateTime started;
};

TEST_F(ReconnectTest, WithNothingToWaitForItEndsAtTheFirstMark) {
    makeMonitor();
    setLocalSlot(SlotID::source1(), QStringLiteral("/a"));
    probeAnswers.insert(QStringLiteral("/a"), {Status::ok(), {}});
    auto ended = startReconnect();
    settle();
    EXPECT_FALSE(ended->has_value());
    runUntil(ended, 10s);
    ASSERT_TRUE(ended->has_value());
    EXPECT_DOUBLE_EQ(waited(*ended), 0.5);
}

TEST_F(ReconnectTest, KeepsWaitingWhileAMountRunsAndEndsWhenTheShareIsBack) {
    FolderMonitor &m = makeMonitor();
    autoRunWorkers = false;
    setShareSlot(SlotID::source1(), kPath, kShare);
    probeAnswers.insert(kPath, {Status::unavailable(kReconnectNotMounted), {}});
    mounts->scriptMount(
        kShare,
        {QStringLiteral("/run/user/1000/gvfs/smb-share:server=studio-mac.local,share=photos"), std::nullopt});
    auto ended = startReconnect();
    // The probe reports the share missing, which starts a mount; the mount is held.
    auto probe = workers.takeAll();
    ASSERT_EQ(probe.size(), 1u);
    probe.front()();
    ManualWorkers::deliver();
    ASSERT_TRUE(m.mounting().contains(SlotID::source1()));
    auto mount = workers.takeAll();
    ASSERT_EQ(mount.size(), 1u);

    advance(3s);
    EXPECT_FALSE(ended->has_value());
    // The mount ends; the examination after it is still running at the next mark.
    probeAnswers.insert(kPath, {Status::ok(), {}});
    mount.front()();
    ManualWorkers::deliver();
    EXPECT_TRUE(m.mounting().isEmpty());
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::unavailable(kReconnectNotMounted));
    advance(500ms);
    EXPECT_FALSE(ended->has_value()) << "the slot still counts as unavailable while it is examined";
    workers.runAll();
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::ok());
    advance(500ms);
    ASSERT_TRUE(ended->has_value());
    EXPECT_DOUBLE_EQ(waited(*ended), 4.0);
}

// A share that was fine at the last look and whose login is turned away since: the look the wait
// starts still runs at the first mark, and the wait holds until the mount it leads to has failed, so
// that the run begins with the share's reason known.
TEST_F(ReconnectTest, WaitsForALookUnderWayAtAShareThatWasFineAndTheMountItStarts) {
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kPath, kShare);
    probeAnswers.insert(kPath, {Status::ok(), {}});
    m.check(SlotID::source1());
    settle();
    ASSERT_EQ(m.statusOf(SlotID::source1()), Status::ok());

    autoRunWorkers = false;
    probeAnswers.insert(kPath, {Status::unavailable(kReconnectNotMounted), {}});
    mounts->scriptMount(kShare, {{}, MountError{MountError::Kind::storedRefused, QString()}});
    auto ended = startReconnect();
    auto probe = workers.takeAll();
    ASSERT_EQ(probe.size(), 1u);
    advance(500ms);
    advance(500ms);
    EXPECT_FALSE(ended->has_value()) << "the look under way was not waited for";
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::ok()) << "still what the last look found";

    probe.front()();
    ManualWorkers::deliver();
    ASSERT_TRUE(m.mounting().contains(SlotID::source1()));
    advance(500ms);
    EXPECT_FALSE(ended->has_value());
    workers.runAll();
    ManualWorkers::deliver();
    runUntil(ended, 10s);
    ASSERT_TRUE(ended->has_value());
    const Status status = m.statusOf(SlotID::source1());
    EXPECT_TRUE(status.isUnavailable());
    EXPECT_TRUE(status.reason.startsWith(kReconnectNotMounted + QStringLiteral(" — login refused")))
        << status.reason.toStdString();
}

TEST_F(ReconnectTest, GivesUpOnAStationThatIsOffAtTheFirstMarkAfterFiveSeconds) {
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kPath, kShare);
    probeAnswers.insert(kPath, {Status::unavailable(kReconnectNotMounted), {}});
    m.start();
    publishStations({QStringLiteral("Other Mac")});
    settle();
    ASSERT_EQ(m.statusOf(SlotID::source1()),
              Status::unavailable(QStringLiteral("station is off (not on the network)")));

    auto ended = startReconnect();
    settle();
    runUntil(ended, 40s);
    ASSERT_TRUE(ended->has_value());
    EXPECT_DOUBLE_EQ(waited(*ended), 5.5);
    EXPECT_TRUE(mounts->mountCalls().isEmpty());
}

TEST_F(ReconnectTest, AMountThatTakesFortySecondsIsLeftRunningAfterThirty) {
    FolderMonitor &m = makeMonitor();
    autoRunWorkers = false;
    setShareSlot(SlotID::source1(), kPath, kShare);
    probeAnswers.insert(kPath, {Status::unavailable(kReconnectNotMounted), {}});
    auto ended = startReconnect(30);
    auto probe = workers.takeAll();
    probe.front()();
    ManualWorkers::deliver();
    ASSERT_TRUE(m.mounting().contains(SlotID::source1()));
    auto mount = workers.takeAll(); // never finishes within the test

    runUntil(ended, 40s);
    ASSERT_TRUE(ended->has_value());
    EXPECT_DOUBLE_EQ(waited(*ended), 30.0);
    EXPECT_TRUE(m.mounting().contains(SlotID::source1()));
}

TEST_F(ReconnectTest, RetryNowMountsAtOnceDespiteALongPause) {
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kPath, kShare);
    probeAnswers.insert(kPath, {Status::unavailable(kReconnectNotMounted), {}});
    mounts->scriptMount(kShare, {{}, MountError{MountError::Kind::notFound, QString()}});
    for (int i = 0; i < 5; ++i)
        m.mountFailed(SlotID::source1(), QStringLiteral("share not found on the station"));
    clock->advance(60s); // nine minutes of the pause left
    m.check(SlotID::source1());
    settle();
    EXPECT_TRUE(mounts->mountCalls().isEmpty());

    m.retryNow(SlotID::source1());
    settle();
    EXPECT_EQ(mounts->mountCalls().size(), 1);
    EXPECT_EQ(m.mountFailures().value(SlotID::source1()), 1) << "the count started again";
}

TEST_F(ReconnectTest, TimedKnockTellsWhatTheStationSaid) {
    FolderMonitor &m = makeMonitor();
    setLocalSlot(SlotID::source1(), QStringLiteral("/a"));
    setShareSlot(SlotID::source2(), kPath, kShare);
    knockAnswers.insert(kShare, Knock::noAnswer(QStringLiteral("Connection refused")));

    QString local;
    m.timedKnock(SlotID::source1(), [&](const QString &text) { local = text; });
    settle();
    EXPECT_EQ(local, QStringLiteral("not a network share"));
    EXPECT_TRUE(knocks.isEmpty());

    QString share;
    int calls = 0;
    m.timedKnock(SlotID::source2(), [&](const QString &text) {
        share = text;
        ++calls;
    });
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(share.startsWith(QStringLiteral("no answer after "))) << share.toStdString();
    EXPECT_TRUE(share.endsWith(QStringLiteral(" ms — Connection refused"))) << share.toStdString();

    knockAnswers.insert(kShare, Knock::couldNotAsk(QStringLiteral("Operation not permitted")));
    m.timedKnock(SlotID::source2(), [&](const QString &text) { share = text; });
    settle();
    EXPECT_EQ(share, QStringLiteral("couldn't ask (Operation not permitted)"));
}
