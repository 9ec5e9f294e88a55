// The folder monitor's statuses, notices and examinations, with scripted probes and knocks, a clock
// and timers that the tests move, and worker jobs the tests run.
#include "EventLoopWait.h"
#include "MonitorFixture.h"

#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/MountTable.h"
#include "Platform/Platform.h"
#include "Platform/SleepWatcher.h"
#include "TrevantaKit/StationAddresses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <future>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// No test creates this folder. Its probe answers are scripted, and a test that scripts none for it
// expects "folder not found".
const QString kFolderGone = QStringLiteral("/nowhere/Photos");

// Builds a scripted answer for probeAnswers. The second field is the folder number, left empty
// because a failed look has none to report.
FolderMonitor::ProbeResult unavailable(const QString &why) {
    return {FolderMonitor::Status::unavailable(why), {}};
}
// The number is optional: without one the answer says only that the folder is fine, with one it
// gives the monitor something to record.
FolderMonitor::ProbeResult fine(std::optional<quint64> id = std::nullopt) {
    return {FolderMonitor::Status::ok(), id};
}
} // namespace

class FolderMonitorTest : public MonitorFixture {};

// The expectations follow checkAll() with no settle() between, so "not set" has to be decided
// during the call itself and not by a queued job.
TEST_F(FolderMonitorTest, SlotsWithoutAFolderAreNotSetWithoutAnyWork) {
    FolderMonitor &m = makeMonitor();
    // This slot has a path but is switched off, which separates it from the other two, which have
    // no folder. Both situations must end as notSet.
    setLocalSlot(SlotID::source2(), QStringLiteral("/somewhere"), /*enabled*/ false);
    m.checkAll();
    EXPECT_EQ(m.statusOf(SlotID::destination()), Status::notSet());
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::notSet());
    EXPECT_EQ(m.statusOf(SlotID::source2()), Status::notSet());
    // An empty queue and an empty inFlight() together show that no probe was started, not merely
    // that none has answered.
    EXPECT_EQ(workers.pendingCount(), 0);
    EXPECT_TRUE(m.inFlight().isEmpty());
}

TEST_F(FolderMonitorTest, GoingAwayNotifiesOnceAndAChangedReasonOnlyLogs) {
    FolderMonitor &m = makeMonitor();
    setLocalSlot(SlotID::source1(), kFolderGone);
    m.check(SlotID::source1());
    // The status changes to checking inside check(), before any answer can arrive. settle() then
    // lets the job run and its answer reach the monitor.
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::checking());
    settle();

    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::unavailable(QStringLiteral("folder not found")));
    EXPECT_EQ(m.since().value(SlotID::source1()), clock->now());
    // posts() is the history of notices sent, so it can reveal a repeated one. shown(), used in
    // later tests, holds what is on display now, keyed by identifier.
    ASSERT_EQ(notifier->posts().size(), 1);
    const auto notice = notifier->posts().first();
    EXPECT_EQ(notice.identifier, QStringLiteral("folder-1"));
    EXPECT_EQ(notice.title, QStringLiteral("Main Images is not available"));
    EXPECT_EQ(notice.body, QStringLiteral("Folder not found — /nowhere/Photos"));
    // The log and the notice word the same outage differently: the log puts the path after a
    // colon, while the notice capitalises the reason and puts the path after a dash.
    EXPECT_EQ(logs->messages(QStringLiteral("monitor")),
              QStringList{QStringLiteral("Main Images unavailable — folder not found: /nowhere/Photos")});

    // The same failure again: nothing new.
    logs->clear();
    // The log was cleared just before, so an empty list afterwards means that this second look
    // wrote nothing.
    m.check(SlotID::source1());
    settle();
    EXPECT_EQ(notifier->posts().size(), 1);
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor")).isEmpty());

    // Another reason: logged as still unavailable, no notice, the outage keeps its start.
    const QDateTime started = m.since().value(SlotID::source1());
    // Moving the clock makes the last check meaningful: an outage that restarted with its new
    // reason would now begin 5 s later than the saved start.
    clock->advance(5s);
    probeAnswers.insert(kFolderGone, unavailable(QStringLiteral("not a folder")));
    m.check(SlotID::source1());
    settle();
    EXPECT_EQ(notifier->posts().size(), 1);
    EXPECT_EQ(logs->messages(QStringLiteral("monitor")),
              QStringList{QStringLiteral("Main Images still unavailable — not a folder")});
    // The start has to survive a change of reason, because the "available again after" text is
    // counted from it.
    EXPECT_EQ(m.since().value(SlotID::source1()), started);
}

TEST_F(FolderMonitorTest, ComingBackReplacesTheNoticeAndSaysHowLongItWasGone) {
    FolderMonitor &m = makeMonitor();
    setLocalSlot(SlotID::source1(), kFolderGone);
    m.check(SlotID::source1());
    settle();
    clock->advance(std::chrono::milliseconds(3'725'400)); // 1 h 2 min 5.4 s
    // The new answer replaces the scripted one for the same path, so the next look sees the folder
    // return.
    probeAnswers.insert(kFolderGone, fine());
    m.check(SlotID::source1());
    settle();

    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::ok());
    // A slot has an entry in since() only while it is unavailable, so recovery has to remove it.
    EXPECT_FALSE(m.since().contains(SlotID::source1()));
    const auto shown = notifier->shown();
    // One notice is left because "is back" goes out under the same identifier, folder-1, and takes
    // the place of the outage notice.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.value(QStringLiteral("folder-1")).title, QStringLiteral("Main Images is back"));
    // The gap is 3,725.4 s, which is 1 h, 2 min and 5.4 s. The text keeps the two largest units,
    // so the seconds disappear.
    EXPECT_EQ(shown.value(QStringLiteral("folder-1")).body,
              QStringLiteral("Available again after 1 hr, 2 min."));
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor"))
                    .contains(QStringLiteral("Main Images available again after 1 hr, 2 min")));
}

// The text starts with a space so that it can be appended straight to "available again". With no
// known start it is empty, and the sentence still reads correctly.
TEST_F(FolderMonitorTest, AfterTextNeverSaysZeroAndShowsAtMostTwoUnits) {
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(FolderMonitor::afterText(std::nullopt, start), QString());
    // 200 ms would round to 0 s, so the result is raised to 1 sec. In the next case 1,500 ms gives
    // 2 sec, so fractions are not simply cut off.
    EXPECT_EQ(FolderMonitor::afterText(start, start.addMSecs(200)), QStringLiteral(" after 1 sec"));
    EXPECT_EQ(FolderMonitor::afterText(start, start.addMSecs(1500)), QStringLiteral(" after 2 sec"));
    // This is 2 days, 3 hours and 59 seconds. Days and hours fill the two places, and the 59 s are
    // dropped without being rounded up into a minute.
    EXPECT_EQ(FolderMonitor::afterText(start, start.addSecs(2 * 86400 + 3 * 3600 + 59)),
              QStringLiteral(" after 2 days, 3 hr"));
    EXPECT_EQ(FolderMonitor::afterText(start, start.addSecs(125)), QStringLiteral(" after 2 min, 5 sec"));
}

TEST_F(FolderMonitorTest, SwitchingOffAnUnavailableSlotWithdrawsItsNoticeSilently) {
    FolderMonitor &m = makeMonitor();
    setLocalSlot(SlotID::source1(), kFolderGone);
    m.check(SlotID::source1());
    settle();
    // The notice must be on display first, otherwise the empty list expected below would prove
    // nothing.
    ASSERT_TRUE(notifier->shown().contains(QStringLiteral("folder-1")));
    logs->clear();

    setLocalSlot(SlotID::source1(), kFolderGone, /*enabled*/ false);
    // No settle() follows, so the status, the start of the outage and the notice must all be
    // cleared within check() itself.
    m.check(SlotID::source1());
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::notSet());
    EXPECT_FALSE(m.since().contains(SlotID::source1()));
    EXPECT_TRUE(notifier->shown().isEmpty());
    // Switching a slot off is not a recovery, so no "available again" line may appear. The
    // outage's own line was cleared from the log above.
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor")).isEmpty());
}

TEST_F(FolderMonitorTest, NoticeIdentifiersFollowTheSlotPosition) {
    // Built-in slots use their position, with the destination as 0 and source3 as 3. An added slot
    // has no such number, so its full ID follows "folder-".
    EXPECT_EQ(Notifier::folderNoticeID(SlotID::destination()), QStringLiteral("folder-0"));
    EXPECT_EQ(Notifier::folderNoticeID(SlotID::source3()), QStringLiteral("folder-3"));
    const SlotID added{QStringLiteral("8A1F4E2C-0000-4000-8000-000000000001")};
    EXPECT_EQ(Notifier::folderNoticeID(added), QStringLiteral("folder-8A1F4E2C-0000-4000-8000-000000000001"));

    FolderMonitor &m = makeMonitor();
    FolderSlot slot = FolderSlot::fresh(added);
    slot.path = kFolderGone;
    settings->appendSlot(slot, added);
    m.check(added);
    settle();
    // The slot's notice must appear under the identifier that folderNoticeID() gives, since
    // replacing or withdrawing it later depends on the two matching.
    EXPECT_TRUE(notifier->shown().contains(Notifier::folderNoticeID(added)));
}

TEST_F(FolderMonitorTest, ARemovedSourceLosesItsEntriesAndNoticeAtTheNextRound) {
    FolderMonitor &m = makeMonitor();
    setLocalSlot(SlotID::source2(), kFolderGone);
    m.checkAll();
    settle();
    ASSERT_TRUE(m.since().contains(SlotID::source2()));
    ASSERT_TRUE(notifier->shown().contains(QStringLiteral("folder-2")));

    // Removing the slot changes the settings only. The monitor's status, start time and notice are
    // expected to be gone after the checkAll() that follows, with no probe answer needed.
    settings->removeSlot(SlotID::source2());
    m.checkAll();
    EXPECT_FALSE(m.status().contains(SlotID::source2()));
    EXPECT_FALSE(m.since().contains(SlotID::source2()));
    EXPECT_FALSE(notifier->shown().contains(QStringLiteral("folder-2")));
}

TEST_F(FolderMonitorTest, AnOkShareRecordsItsFolderNumberOnce) {
    FolderMonitor &m = makeMonitor();
    const QString path = QStringLiteral("/mnt/photos/Cam");
    setShareSlot(SlotID::source1(), path, QStringLiteral("smb://nas/photos"));
    probeAnswers.insert(path, fine(4242));
    m.check(SlotID::source1());
    settle();
    // The number from the probe is written into the slot in the settings, not just kept in the
    // monitor.
    EXPECT_EQ(settings->slot(SlotID::source1()).folderID, std::optional<quint64>(4242));
    EXPECT_EQ(logs->messages(QStringLiteral("monitor"))
                  .count(QStringLiteral("Main Images: recorded folder ID 4242")),
              1);

    logs->clear();
    // The second look returns the same 4242. As the slot already holds it, nothing is recorded
    // again and the log stays empty.
    m.check(SlotID::source1());
    settle();
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor")).isEmpty());
}

TEST_F(FolderMonitorTest, AHangingProbeIsNotRespondingAfterTenSecondsAndBlocksFurtherProbes) {
    FolderMonitor &m = makeMonitor();
    // With automatic running off, a probe job stays in the queue until the test runs it, which is
    // how a hanging look is imitated.
    autoRunWorkers = false;
    setLocalSlot(SlotID::source1(), QStringLiteral("/mnt/dead"));
    m.check(SlotID::source1());
    ASSERT_EQ(workers.pendingCount(), 1);
    // Taking the job out of the queue leaves pendingCount() at 0, so any further probe for this
    // slot would show up there.
    auto hanging = workers.takeAll();

    advance(9s);
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::checking());
    // Now 9 s + 1 s = 10 s have passed since the check, which is the limit. One second earlier the
    // slot still counted as checking.
    advance(1s);
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::unavailable(QStringLiteral("not responding")));

    // Neither a single check nor a whole round may start another probe while the first is still
    // out, or a dead mount would tie up one more worker at each look.
    m.check(SlotID::source1());
    m.checkAll();
    EXPECT_EQ(workers.pendingCount(), 0);

    // The hanging probe returns at last: its answer counts.
    probeAnswers.insert(QStringLiteral("/mnt/dead"), fine());
    // The job reads probeAnswers when it runs, so it picks up the answer inserted just above. It
    // was taken out of the queue, so its answer needs the separate deliver() call to reach the
    // monitor.
    hanging.front()();
    ManualWorkers::deliver();
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::ok());
    EXPECT_EQ(notifier->shown().value(QStringLiteral("folder-1")).title,
              QStringLiteral("Main Images is back"));
}

TEST_F(FolderMonitorTest, AFolderChangedDuringItsProbeIsProbedAgainAndTheOldWatchdogStaysQuiet) {
    FolderMonitor &m = makeMonitor();
    autoRunWorkers = false;
    setLocalSlot(SlotID::source1(), QStringLiteral("/old"));
    probeAnswers.insert(QStringLiteral("/old"), unavailable(QStringLiteral("folder not found")));
    probeAnswers.insert(QStringLiteral("/new"), fine());
    m.check(SlotID::source1());
    // The folder changes 6 s into the first probe. The second probe therefore starts at 6 s, and
    // its own 10 s limit ends at 16 s.
    advance(6s);
    setLocalSlot(SlotID::source1(), QStringLiteral("/new"));

    auto first = workers.takeAll();
    // The answer for /old is "folder not found". Applying it to the slot, which now points at
    // /new, would report an outage of the wrong folder.
    first.front()();
    ManualWorkers::deliver();
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::checking()) << "the old answer is not applied";
    // The outdated answer leads straight to a new probe for /new, without another call of check().
    ASSERT_EQ(workers.pendingCount(), 1);

    // The first watchdog would have fired at 10 s; the second one fires at 16 s unless answered.
    advance(5s);
    // The time is now 6 s + 5 s = 11 s, past the first limit but before the second. A watchdog
    // still tied to the first probe would already have said "not responding".
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::checking());
    workers.runAll();
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::ok());
    // No notice at all: neither the old folder's failure nor the old watchdog got through.
    EXPECT_TRUE(notifier->posts().isEmpty());
    EXPECT_EQ(probes, (QStringList{QStringLiteral("/old"), QStringLiteral("/new")}));
}

TEST_F(FolderMonitorTest, SSHSlotsAreKnockedOnTheirPort) {
    FolderMonitor &m = makeMonitor();
    FolderSlot slot = FolderSlot::fresh(SlotID::source1());
    slot.kind = FolderSlot::Kind::ssh;
    // The user, host, port and path say where to connect, while "Studio" is the name shown to
    // people. The port is not the usual 22, so the knock has to take it from the slot.
    slot.ssh = SSHTarget{QStringLiteral("me"), QStringLiteral("studio.local"), 2222, QStringLiteral("Studio"),
                         QStringLiteral("/Photos")};
    settings->setSlot(slot, SlotID::source1());

    struct Case {
        Knock answer;
        Status expected;
    };
    const Status silent = Status::unavailable(
        QStringLiteral("station not answering on SSH (its SSH server is off, or the computer is off)"));
    // A knock that could not be made says nothing about the station, so it counts as ok and raises
    // no alarm. The refused connection comes last because the notice checked after the loop
    // belongs to it.
    const QList<Case> cases = {
        {Knock::answered(), Status::ok()},
        {Knock::couldNotAsk(QStringLiteral("Operation not permitted")), Status::ok()},
        {Knock::noAnswer(QStringLiteral("Connection refused")), silent},
    };
    for (const Case &c : cases) {
        // The key contains the port, so an answer is found only if the monitor knocks on 2222.
        knockAnswers.insert(QStringLiteral("ssh://studio.local:2222"), c.answer);
        m.check(SlotID::source1());
        settle();
        EXPECT_EQ(m.statusOf(SlotID::source1()), c.expected) << c.answer.text.toStdString();
    }
    // The time limit for a knock is two seconds.
    EXPECT_EQ(knockTimeouts.last(), 2.0);
    // The notice names the station as "Studio", not by its host name studio.local, and leaves out
    // the port.
    EXPECT_EQ(notifier->shown().value(QStringLiteral("folder-1")).body,
              QStringLiteral("Station not answering on SSH (its SSH server is off, or the computer is off) — "
                             "me@Studio:/Photos"));

    // A host that makes no address is never knocked.
    slot.ssh->host = QStringLiteral("bad host/name");
    settings->setSlot(slot, SlotID::source1());
    // Knocks are counted from here because the three cases above already added theirs.
    const qsizetype before = knocks.size();
    m.check(SlotID::source1());
    settle();
    EXPECT_EQ(knocks.size(), before);
    EXPECT_EQ(m.statusOf(SlotID::source1()), silent);
}

TEST_F(FolderMonitorTest, TheTimerAndAWakeExamineEverySlot) {
    FolderMonitor &m = makeMonitor();
    setLocalSlot(SlotID::source1(), QStringLiteral("/a"));
    probeAnswers.insert(QStringLiteral("/a"), fine());
    m.start();
    // The second start() must change nothing. A second timer or first round would show as extra
    // probes in the counts below.
    m.start();
    settle();
    // One slot has a folder, so each round of looks adds exactly one probe and the count can be
    // read as the number of rounds.
    EXPECT_EQ(probes.size(), 1);
    advance(60s);
    EXPECT_EQ(probes.size(), 2);
    advance(60s);
    EXPECT_EQ(probes.size(), 3);

    // The wake comes at 120 s and its look follows 15 s later, at 135 s. The regular timer is not
    // due until 180 s, so the fourth probe can only come from the wake.
    m.didWake();
    advance(14s);
    EXPECT_EQ(probes.size(), 3);
    advance(1s);
    EXPECT_EQ(probes.size(), 4);

    // A mount event starts a round at once, with no 15 s delay as after a wake.
    m.volumeEvent(QStringLiteral("DidMountNotification"),
                  QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=x"));
    settle();
    EXPECT_EQ(probes.size(), 5);
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor"))
                    .contains(QStringLiteral(
                        "DidMountNotification /run/user/1000/gvfs/smb-share:server=nas,share=x")));
}

TEST_F(FolderMonitorTest, StartListensToTheMountTableAndWakes) {
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("mountinfo"));
    QFile file(info);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The table begins with the root file system alone, so that the line appended later counts as
    // a new mount.
    file.write("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    file.close();

    FolderMonitor::Services services;
    services.clock = clock;
    services.delays = delays;
    // Jobs go to the test's own queue, and settle() or advance() runs them on the test's thread.
    services.detach = [this](std::function<void()> job) { workers.add(std::move(job)); };
    services.probe = [this](const FolderMonitor::ProbeRequest &request) {
        probes.append(request.path);
        return FolderMonitor::ProbeResult{Status::ok(), {}};
    };
    // A real MountTable reads the temporary file in place of the system's own table, so the test
    // decides what is mounted.
    services.mountTable = std::make_shared<MountTable>(info, dir.filePath(QStringLiteral("gvfs")));
    services.sleepWatcher = std::make_shared<SleepWatcher>();
    monitor = std::make_unique<FolderMonitor>(*settings, services);
    setLocalSlot(SlotID::source1(), QStringLiteral("/a"));
    monitor->start();
    settle();
    ASSERT_EQ(probes.size(), 1);

    // Append keeps the root line. Without it the file would be rewritten, and the root would seem
    // to have been unmounted.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("40 22 0:45 / /media/photos rw - cifs //nas/photos rw\n");
    file.close();
    // The rescan is asked for directly, so the test does not depend on the system noticing that an
    // ordinary file has changed.
    services.mountTable->rescan();
    settle();
    EXPECT_EQ(probes.size(), 2);
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor"))
                    .contains(QStringLiteral("DidMountNotification /media/photos")));

    // The signal takes the place of calling didWake(), which shows that start() connected the
    // watcher. The look follows after the same 15 s.
    Q_EMIT services.sleepWatcher->woke();
    advance(15s);
    EXPECT_EQ(probes.size(), 3);
}

// A look on a thread of its own counts as running until it has handed on its answer, so that a program
// ending meanwhile leaves without running destructors under it.
TEST_F(FolderMonitorTest, ALookOnItsOwnThreadCountsAsRunningUntilItHasAnswered) {
    std::promise<void> release;
    // The probe is stored in a std::function, which must be copyable. A shared_future can be
    // copied into it, a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered = false;
    FolderMonitor::Services services;
    services.clock = clock;
    services.delays = delays;
    // No detach is set here, unlike in the other tests, so the look runs on a thread of its own.
    services.probe = [released, &entered](const FolderMonitor::ProbeRequest &) {
        entered = true;
        // The wait has an end, so a test that stops early does not leave the thread blocked for
        // good.
        released.wait_for(120s);
        return FolderMonitor::ProbeResult{Status::ok(), {}};
    };
    // The count is shared by the whole process, so the test compares with its value before the
    // look and not with zero.
    const int before = FolderMonitor::looksStillRunning();
    monitor = std::make_unique<FolderMonitor>(*settings, services);
    setLocalSlot(SlotID::source1(), QStringLiteral("/a"));
    monitor->check(SlotID::source1());
    // Waiting until the probe has been entered ensures that the look is truly under way when it is
    // counted.
    ASSERT_TRUE(EventLoopWait::until([&] { return entered.load(); }, 60000));
    EXPECT_EQ(FolderMonitor::looksStillRunning(), before + 1);
    release.set_value();
    ASSERT_TRUE(EventLoopWait::until([&] { return FolderMonitor::looksStillRunning() == before; }, 60000));
    // The status has a wait of its own: the look stops counting once its answer is handed on, and
    // the monitor may apply that answer only in a later turn of the event loop.
    ASSERT_TRUE(EventLoopWait::until(
        [&] { return monitor->statusOf(SlotID::source1()).kind == Status::Kind::ok; }, 60000));
}

TEST_F(FolderMonitorTest, ThePlatformsServicesKnockThroughItsProbe) {
    Platform platform = Platform::makeFakes();
    auto probe = std::static_pointer_cast<FakePortProbe>(platform.portProbe);
    // The station's name is resolved as every connection resolves it, here by the fake daemon.
    auto names = std::make_shared<FakeServiceResolver>();
    names->scriptHost(QStringLiteral("studio.local"), {QStringLiteral("192.0.2.44")});
    TrevantaKit::StationAddresses::setShared(std::make_shared<TrevantaKit::StationAddresses>(names));
    // The shared addresses outlive the test, so a guard resets them on every way out, including a
    // failed ASSERT, which returns early. The monitor is declared after the guard and is therefore
    // destroyed before the reset.
    struct Unset {
        ~Unset() { TrevantaKit::StationAddresses::setShared(nullptr); }
    } unset;
    // The fake port is open at the numeric address, not at studio.local, so the knock succeeds
    // only if the name was resolved first. The slot gives no port, which means 22.
    probe->setReachable(QStringLiteral("192.0.2.44"), 22, true);
    FolderMonitor::Services services = FolderMonitor::servicesFrom(platform);
    // The platform's delays and threads are replaced by the test's own, while the knock stays as
    // servicesFrom() made it, since that is what is being tested.
    services.delays = delays;
    services.detach = [this](std::function<void()> job) { workers.add(std::move(job)); };
    FolderMonitor m(*settings, services);
    Notifier::install(notifier); // servicesFrom installed the platform's own

    FolderSlot slot = FolderSlot::fresh(SlotID::source1());
    slot.kind = FolderSlot::Kind::ssh;
    slot.ssh = SSHTarget{QStringLiteral("me"), QStringLiteral("studio.local"), std::nullopt,
                         QStringLiteral("Studio"), QStringLiteral("/Photos")};
    settings->setSlot(slot, SlotID::source1());
    m.check(SlotID::source1());
    settle();
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::ok());
    ASSERT_EQ(probe->calls().size(), 1);
    // The limit is checked as a range: more than one second, and no more than the two seconds a
    // knock may take.
    EXPECT_LE(probe->calls().first().timeLimit, 2000ms);
    EXPECT_GT(probe->calls().first().timeLimit, 1000ms);
}

// The real probe against real folders.
class FolderProbeTest : public TempHomeTest {
protected:
    QTemporaryDir dir;
};

// FolderMonitor::probe() is called directly, with no monitor, workers or notices, so each result
// comes from the disk alone.
TEST_F(FolderProbeTest, TellsWhatIsWrongWithAFolder) {
    using Status = FolderMonitor::Status;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        QString path;
        bool isShare;
        Status expected;
    };
    // The same path can have two outcomes. A missing path is "folder not found" for a plain slot
    // but "share not mounted" for a share, and an existing local folder is fine only for the plain
    // slot.
    const QList<Case> cases = {
        {dir.filePath(QStringLiteral("folder")), false, Status::ok()},
        {dir.filePath(QStringLiteral("missing")), false,
         Status::unavailable(QStringLiteral("folder not found"))},
        {dir.filePath(QStringLiteral("missing")), true,
         Status::unavailable(QStringLiteral("share not mounted"))},
        {dir.filePath(QStringLiteral("file")), false, Status::unavailable(QStringLiteral("not a folder"))},
        // A folder on this machine's disk where a share should be is the empty place it left.
        {dir.filePath(QStringLiteral("folder")), true,
         Status::unavailable(QStringLiteral("share not mounted"))},
    };
    for (const Case &c : cases) {
        // The last two fields are the share's address and the recorded folder number. Neither is
        // set at first, and the address is then filled in for shares.
        FolderMonitor::ProbeRequest request{c.path, c.isShare, std::nullopt, std::nullopt};
        if (c.isShare)
            request.shareURL = QStringLiteral("smb://nas/photos");
        EXPECT_EQ(FolderMonitor::probe(request).status, c.expected) << c.path.toStdString();
    }
}

TEST_F(FolderProbeTest, AnUnreadableFolderSaysWhy) {
    // Root is not held back by permission bits, so the folder locked below would still be readable
    // and the test would fail for the wrong reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    const QString path = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(path));
    // An empty Permissions value takes away every right, the owner's included.
    QFile::setPermissions(path, QFileDevice::Permissions());
    const auto result = FolderMonitor::probe({path, false, std::nullopt, std::nullopt});
    // The rights are given back before the result is judged, so that the clean-up of the temporary
    // folder finds one it can open.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(result.status,
              FolderMonitor::Status::unavailable(QStringLiteral("cannot read: Permission denied")));
}

TEST_F(FolderProbeTest, AnotherFolderAtTheRecordedPathIsNotTheSameFolder) {
    const QString path = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(path));
    // The recorded number, 1, stands for another folder, as a newly made one is not expected to
    // have it. The path exists and can be read, so the number alone makes the look fail.
    const auto result = FolderMonitor::probe({path, false, std::nullopt, quint64(1)});
    EXPECT_TRUE(result.status.isUnavailable());
    EXPECT_TRUE(
        result.status.reason.startsWith(QStringLiteral("NOT THE SAME FOLDER: a different folder answers")))
        << result.status.reason.toStdString();
}

TEST_F(FolderMonitorTest, NoticesNameAShareFolderByTheAddressItsRowShows) {
    FolderMonitor &m = makeMonitor();
    const QString url = QStringLiteral("smb://anna@nas:4460/My%20Photos");
    const QString path = MountTable::defaultGvfsFolder() +
                         QStringLiteral("/smb-share:port=4460,server=nas,share=My%20Photos,user=anna/Cam A");
    setShareSlot(SlotID::source1(), path, url);
    probeAnswers.insert(path, unavailable(QStringLiteral("share not mounted")));
    // The mount attempt is scripted to fail with a refused stored login, which turns the plain
    // outage into a second, more exact notice.
    mounts->scriptMount(url, {{}, MountError{MountError::Kind::storedRefused, QString()}});
    m.check(SlotID::source1());
    settle();

    // The outage, then the refused login that replaces it: both by the share's address.
    const auto posts = notifier->posts();
    // posts() keeps both notices in the order they were sent, so the first can still be checked
    // after the second has replaced it.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts.at(0).body, QStringLiteral("Share not mounted — smb://nas:4460/My Photos/Cam A"));
    EXPECT_TRUE(posts.at(1).body.startsWith(QStringLiteral("Share not mounted — login refused — ")));
    EXPECT_TRUE(posts.at(1).body.endsWith(QStringLiteral(" — smb://nas:4460/My Photos/Cam A")))
        << posts.at(1).body.toStdString();
}
