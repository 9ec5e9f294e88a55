// The admin lock's states, its idle re-lock, and what it logs (and never logs).
#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "LogCapture.h"
#include "TempHome.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/FakePasswordStore.h"
#include "Platform/Platform.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Puts the admin lock through its states with an in-memory record store, an authorizer with a
// scripted answer and a clock that moves only by hand, then compares the captured log with exact
// lines. Locks made by the fixture share one store, so a test can alter the record behind a lock's
// back or build a second lock to act as a restart. Idle time is tested by advancing the clock and
// calling checkIdle directly, without waiting for the real timer. The administrator check answers
// later through the event loop, so that test waits for log lines or flags.
const QString kPassword = QStringLiteral("correct horse");

// GoogleTest builds a new fixture object for each test, so the record, the clock and the captured
// log start fresh. The lock set with AdminLock::installShared is outside the fixture, and a test
// that installs one has to clear it again itself.
class AdminLockTest : public TempHomeTest {
protected:
    // Every call gives a new lock over the same store, authorizer and clock. Put the store in the
    // wanted state first, because the new lock takes its starting state from it.
    std::unique_ptr<AdminLock> makeLock() { return std::make_unique<AdminLock>(store, authorizer, clock); }
    // Writes the record straight into the store instead of going through setPassword, so nothing
    // is logged and the store's saveCount stays 0. The default of 1000 rounds is a hundredth of
    // the 100000 that setPassword uses, which keeps the many unlocks in these tests cheap.
    void storePassword(const QString &password, qint64 rounds = 1000) {
        store->record = AdminPasswordRecord::make(password, rounds);
    }

    std::shared_ptr<MemoryAdminPasswordStore> store = std::make_shared<MemoryAdminPasswordStore>();
    std::shared_ptr<FakeAdminAuthorizer> authorizer = std::make_shared<FakeAdminAuthorizer>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    LogCapture log;
};

TEST_F(AdminLockTest, startsLockedWithAStoredRecordAndOpenWithout) {
    auto open = makeLock();
    EXPECT_FALSE(open->hasPassword());
    EXPECT_FALSE(open->isUnlocked());
    // Without a password both isLocked and isUnlocked are false, so neither can stand in for the
    // negation of the other. Code that asks whether changes are allowed has to test isLocked.
    EXPECT_FALSE(open->isLocked());

    storePassword(kPassword);
    auto locked = makeLock();
    EXPECT_TRUE(locked->hasPassword());
    EXPECT_FALSE(locked->isUnlocked());
    EXPECT_TRUE(locked->isLocked());
    EXPECT_FALSE(locked->idleTimerActive());
}

TEST_F(AdminLockTest, aStoreThatCannotAnswerKeepsTheSettingsLocked) {
    // The error has to be set before the lock is made, because the lock's first look at the store
    // is what should log it.
    store->loadError = QStringLiteral("no session bus");
    auto lock = makeLock();
    // A store that fails to answer counts as one that holds a password. Treating the failure as
    // "no record" would open the settings whenever the keyring is out of reach.
    EXPECT_TRUE(lock->hasPassword());
    EXPECT_TRUE(lock->isLocked());
    EXPECT_TRUE(log.allText().contains("no session bus"));
    ASSERT_FALSE(log.entries().isEmpty());
    EXPECT_EQ(log.entries().first().level, LogLevel::error);

    log.clear();
    EXPECT_FALSE(lock->unlock(kPassword)) << "an unreadable keyring must not open the lock";
    EXPECT_TRUE(lock->isLocked());
    EXPECT_EQ(log.entries().size(), 1);
    EXPECT_EQ(log.entries().first().level, LogLevel::error);

    // Once the store answers again, the password works.
    store->loadError.clear();
    // The same lock object recovers here, although it was made while the store was failing and no
    // record existed. That works only if unlock asks the store again instead of relying on what
    // was found at the start.
    storePassword(kPassword);
    EXPECT_TRUE(lock->unlock(kPassword));
    EXPECT_TRUE(lock->isUnlocked());
}

TEST_F(AdminLockTest, lockingWhenNothingIsOpenLogsNothing) {
    auto noPassword = makeLock();
    noPassword->lock(QStringLiteral("lock clicked"));
    storePassword(kPassword);
    auto locked = makeLock();
    locked->lock(QStringLiteral("lock clicked"));
    // Covers both closed states in one check: the lock without a password and the locked one were
    // each told to lock, and neither may write a "locked" line when nothing was open.
    EXPECT_TRUE(log.entries().isEmpty()) << log.allText().toStdString();
    EXPECT_FALSE(locked->isUnlocked());
}

TEST_F(AdminLockTest, unlockChecksThePasswordAndRunsTheContinuationOnce) {
    storePassword(kPassword);
    auto lock = makeLock();
    QSignalSpy unlockedSpy(lock.get(), &AdminLock::isUnlockedChanged);
    int continuations = 0;
    lock->setAfterUnlock([&] { ++continuations; });

    // One letter short of the real password, so a comparison that accepted a prefix would be
    // caught here.
    EXPECT_FALSE(lock->unlock(QStringLiteral("correct hors")));
    EXPECT_TRUE(lock->isLocked());
    EXPECT_EQ(log.lines(), QStringList{"admin|wrong admin password"});
    EXPECT_EQ(log.entries().first().level, LogLevel::error);
    EXPECT_EQ(continuations, 0);
    // A wrong guess leaves the continuation waiting, so the next right password can still run it.
    EXPECT_TRUE(lock->hasAfterUnlock());

    log.clear();
    // Moves the clock away from the moment the lock was made. Otherwise the lastActivity check
    // below would pass even if unlock did not restart the idle count.
    clock->advance(42s);
    EXPECT_TRUE(lock->unlock(kPassword));
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_EQ(lock->lastActivity(), clock->now());
    EXPECT_EQ(log.lines(), QStringList{"admin|unlocked"});
    EXPECT_EQ(continuations, 1);
    EXPECT_FALSE(lock->hasAfterUnlock());
    // The spy has watched both attempts, so a count of 1 also shows that the wrong password sent
    // no change signal.
    EXPECT_EQ(unlockedSpy.count(), 1);

    lock->lock(QStringLiteral("lock clicked"));
    EXPECT_TRUE(lock->unlock(kPassword));
    EXPECT_EQ(continuations, 1) << "the continuation runs after one unlock only";
}

TEST_F(AdminLockTest, theIdleCheckRunsEveryFifteenSecondsOnlyWhileOpen) {
    storePassword(kPassword);
    auto lock = makeLock();
    EXPECT_FALSE(lock->idleTimerActive());
    ASSERT_TRUE(lock->unlock(kPassword));
    EXPECT_TRUE(lock->idleTimerActive());
    // The interval is in milliseconds. With a limit of 300 s and a check every 15 s, an abandoned
    // lock can stay open for up to about 15 s past the limit before a check closes it.
    EXPECT_EQ(lock->idleTimer().interval(), 15000);
    EXPECT_FALSE(lock->idleTimer().isSingleShot());
    lock->lock(QStringLiteral("lock clicked"));
    EXPECT_FALSE(lock->idleTimerActive());
}

TEST_F(AdminLockTest, exactlyFiveMinutesIdleStaysOpenAndAMillisecondMoreLocks) {
    storePassword(kPassword);
    auto lock = makeLock();
    ASSERT_TRUE(lock->unlock(kPassword));
    log.clear();

    // Traced in seconds from the unlock: activity is noted at 299 and the check comes at 599, so
    // the idle time is 300 and the lock stays open. Without the noted activity the idle time would
    // be 599 and the lock would close.
    clock->advance(299s);
    lock->noteActivity(); // a click restarts the count
    clock->advance(300s);
    lock->checkIdle();
    EXPECT_TRUE(lock->isUnlocked()) << "exactly 300 s is not more than 300 s";
    EXPECT_TRUE(log.entries().isEmpty());

    // Idle time is now 300.001 s, the smallest step past the limit at this resolution. The
    // comparison has to be strictly "more than", or the check before this one would already have
    // locked.
    clock->advance(1ms);
    lock->checkIdle();
    EXPECT_FALSE(lock->isUnlocked());
    EXPECT_FALSE(lock->idleTimerActive());
    EXPECT_EQ(log.lines(), QStringList{"admin|locked (5 minutes idle)"});
}

TEST_F(AdminLockTest, unlockAfterTheRecordVanishedTurnsThePasswordOff) {
    storePassword(kPassword);
    auto lock = makeLock();
    int continuations = 0;
    lock->setAfterUnlock([&] { ++continuations; });
    store->record.reset(); // removed by another process
    // True here means that nothing stands in the way any more, not that the lock is in its
    // unlocked state. Any text is accepted, because there is no record left to compare it with,
    // and the lock moves to the state without a password.
    EXPECT_TRUE(lock->unlock(QStringLiteral("anything")));
    EXPECT_FALSE(lock->hasPassword());
    EXPECT_FALSE(lock->isUnlocked());
    EXPECT_FALSE(lock->idleTimerActive());
    EXPECT_EQ(continuations, 0);
    EXPECT_TRUE(lock->hasAfterUnlock()) << "neither run nor cleared";
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(AdminLockTest, setPasswordIsRefusedWhileLockedAndLogsSetThenChanged) {
    storePassword(kPassword);
    auto locked = makeLock();
    // A copy, so the comparison below notices a changed record as well as a missing one.
    const auto before = store->record;
    EXPECT_FALSE(locked->setPassword(QStringLiteral("intruder")));
    locked->removePassword();
    EXPECT_EQ(store->record, before);
    // Both refused calls must stop before they reach the store. The record itself was put there by
    // storePassword, which does not count as a save.
    EXPECT_EQ(store->saveCount, 0);
    EXPECT_TRUE(log.entries().isEmpty());

    // With no record the new lock is not locked, so setPassword is allowed without an unlock. It
    // leaves the lock open, which is why the second setPassword is accepted too and is logged as a
    // change.
    store->record.reset();
    auto lock = makeLock();
    EXPECT_TRUE(lock->setPassword(QStringLiteral("first")));
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_TRUE(lock->idleTimerActive());
    ASSERT_TRUE(store->record);
    EXPECT_EQ(store->record->rounds, 100000);
    EXPECT_TRUE(store->record->matches(QStringLiteral("first")));
    EXPECT_TRUE(lock->setPassword(QStringLiteral("second")));
    EXPECT_TRUE(store->record->matches(QStringLiteral("second")));
    EXPECT_EQ(log.lines(), (QStringList{"admin|admin password set", "admin|admin password changed"}));
}

TEST_F(AdminLockTest, aFailedChangeKeepsTheOldPassword) {
    auto lock = makeLock();
    ASSERT_TRUE(lock->setPassword(QStringLiteral("old one")));
    log.clear();
    // Saves fail only from here on, so the first password is really stored and there is something
    // to keep.
    store->failSaves = true;
    EXPECT_FALSE(lock->setPassword(QStringLiteral("new one")));
    EXPECT_TRUE(store->record->matches(QStringLiteral("old one")));
    EXPECT_TRUE(log.entries().isEmpty());
    lock->lock(QStringLiteral("lock clicked"));
    // Checks the lock as well as the store: after a failed save the old password must still open
    // it, not just remain in the record.
    EXPECT_TRUE(lock->unlock(QStringLiteral("old one")));
}

TEST_F(AdminLockTest, resetOpensTheLockAndLogsBothLines) {
    storePassword(kPassword);
    auto lock = makeLock();
    // A reset works on a locked lock and does not ask for the old password. The caller must have
    // had an administrator confirm first, as the unlock sheet does.
    EXPECT_TRUE(lock->resetPassword(QStringLiteral("fresh start")));
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_TRUE(lock->idleTimerActive());
    // The order matters: first the line that says how the lock was opened, then the ordinary line
    // for replacing an existing password.
    EXPECT_EQ(log.lines(), (QStringList{"admin|admin password reset by an administrator",
                                        "admin|admin password changed"}));
    EXPECT_TRUE(store->record->matches(QStringLiteral("fresh start")));
}

TEST_F(AdminLockTest, aFailedResetStillReLocksWhenIdle) {
    storePassword(kPassword);
    auto lock = makeLock();
    store->failSaves = true;
    // False means only that the new password was not saved. The lock is open all the same, so
    // callers must not read the result as "still locked".
    EXPECT_FALSE(lock->resetPassword(QStringLiteral("fresh start")));
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_TRUE(lock->idleTimerActive()) << "an open lock must always close again by itself";
    // 300001 ms is 300 s and one millisecond, just past the idle limit.
    clock->advance(300001ms);
    lock->checkIdle();
    EXPECT_TRUE(lock->isLocked());
    EXPECT_TRUE(store->record->matches(kPassword));
}

TEST_F(AdminLockTest, aStoredRecordWithAnUnusableRoundCountStaysLockedButCanBeReset) {
    storePassword(kPassword);
    // 2 to the power of 33 is 8589934592, more than a 32-bit integer can hold. The cast comes
    // before the shift because shifting a plain int by 33 is undefined.
    store->record->rounds = qint64(1) << 33;
    auto lock = makeLock();
    EXPECT_FALSE(lock->unlock(kPassword));
    EXPECT_TRUE(lock->isLocked());
    // A reset replaces the whole record, round count included, so it is the way out when even the
    // right password is refused.
    EXPECT_TRUE(lock->resetPassword(QStringLiteral("new password")));
    lock->lock(QStringLiteral("lock clicked"));
    EXPECT_TRUE(lock->unlock(QStringLiteral("new password")));
}

TEST_F(AdminLockTest, removePasswordReportsTheStoresRealOutcome) {
    storePassword(kPassword);
    auto lock = makeLock();
    lock->removePassword(); // locked: refused
    EXPECT_TRUE(store->record);
    ASSERT_TRUE(lock->unlock(kPassword));

    store->failSaves = true;
    log.clear();
    lock->removePassword();
    // When the store refuses the removal, the lock keeps its password, stays open and logs
    // nothing. A "removed" line here would be untrue, and the password would be back at the next
    // start.
    EXPECT_TRUE(lock->hasPassword());
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_TRUE(log.entries().isEmpty());

    store->failSaves = false;
    lock->removePassword();
    EXPECT_FALSE(store->record);
    EXPECT_FALSE(lock->hasPassword());
    EXPECT_FALSE(lock->isUnlocked());
    EXPECT_FALSE(lock->idleTimerActive());
    EXPECT_EQ(log.lines(), QStringList{"admin|admin password removed — Kestrune is no longer locked"});
}

TEST_F(AdminLockTest, onlyTheFullWindowClosingLocks) {
    // One closing window and whether it must lock. Only "main" and "main-fallback" do, and only
    // when the window is neither a panel nor a sheet. The match is exact, so "Main" with a capital
    // leaves the lock open.
    struct Case {
        const char *identifier;
        bool isPanel;
        bool isSheet;
        bool locks;
    };
    const Case cases[] = {
        {"main", false, false, true},  {"main-fallback", false, false, true}, {"main", true, false, false},
        {"main", false, true, false},  {"popout", false, false, false},       {"", false, false, false},
        {"Main", false, false, false},
    };
    storePassword(kPassword);
    auto lock = makeLock();
    for (const Case &c : cases) {
        ASSERT_TRUE(lock->unlock(kPassword));
        lock->windowWillClose(QString::fromUtf8(c.identifier), c.isPanel, c.isSheet);
        EXPECT_EQ(lock->isLocked(), c.locks)
            << c.identifier << " panel=" << c.isPanel << " sheet=" << c.isSheet;
        // Closes the lock after the cases that left it open, so each round begins locked. After
        // the others it does nothing.
        lock->lock(QStringLiteral("lock clicked"));
    }
}

TEST_F(AdminLockTest, settingAFieldToItsValueNotifiesNobody) {
    auto lock = makeLock();
    QSignalSpy showing(lock.get(), &AdminLock::showingUnlockChanged);
    QSignalSpy any(lock.get(), &AdminLock::stateChanged);
    // The flag is already false on a new lock, so this call must stay silent.
    lock->setShowingUnlock(false);
    EXPECT_EQ(showing.count(), 0);
    lock->setShowingUnlock(true);
    lock->setShowingUnlock(true);
    EXPECT_EQ(showing.count(), 1);
    // The general signal goes out along with the specific one: three calls, one real change, one
    // signal of each kind.
    EXPECT_EQ(any.count(), 1);
}

TEST_F(AdminLockTest, settingChangeLinesUseTheCategoryOfThePasswordState) {
    AdminLock::installShared(makeLock());
    AdminLock::logSettingChange(QStringLiteral("deleteAfterDays: 14 → 30"));
    ASSERT_TRUE(AdminLock::shared().setPassword(kPassword));
    // Drops the line written before there was a password and the "password set" line. The next
    // clear likewise drops the "while open" line and the one from locking, which leaves only the
    // two lines checked at the end.
    log.clear();
    AdminLock::logSettingChange(QStringLiteral("while open"));
    AdminLock::shared().lock(QStringLiteral("lock clicked"));
    log.clear();
    AdminLock::logSettingChange(QStringLiteral("while locked"));
    storePassword(kPassword);
    AdminLock::installShared(makeLock()); // a fresh process with a password
    AdminLock::logSettingChange(QStringLiteral("after restart"));
    const QList<LogEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].category, "admin");
    EXPECT_EQ(entries[0].message, "while locked");
    // logSettingChange has to pass on its caller's source position. A helper put between the two
    // would make every settings line point at the helper.
    EXPECT_EQ(entries[0].file, "AdminLockTest.cpp") << "the caller's place, not the lock's";
    EXPECT_EQ(entries[1].category, "admin");
    // The shared lock outlives the test body, so without this a later test would find this one's
    // password state.
    AdminLock::installShared(nullptr);
}

TEST_F(AdminLockTest, settingChangeLineWithoutPasswordIsASettingsLine) {
    AdminLock::installShared(makeLock());
    AdminLock::logSettingChange(QStringLiteral("deleteAfterDays: 14 → 30"));
    EXPECT_EQ(log.lines(), QStringList{"settings|deleteAfterDays: 14 → 30"});
    AdminLock::installShared(nullptr);
}

TEST_F(AdminLockTest, administratorConfirmationRunsTheFollowUpOnTheMainThreadOnlyWhenConfirmed) {
    auto lock = makeLock();
    authorizer->setAnswer(false);
    bool ran = false;
    lock->confirmMacAdministrator([&] { ran = true; });
    // Waiting runs the event loop, which the answer needs in order to arrive. Two lines are
    // expected, the question and its outcome, so the second one shows that the answer has been
    // handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.entries().size() >= 2; }, 60000));
    EXPECT_FALSE(ran);
    EXPECT_EQ(
        log.lines(),
        (QStringList{"admin|set admin password: asking for an administrator first",
                     "admin|set admin password: administrator check cancelled or failed — no password set"}));
    EXPECT_EQ(authorizer->prompts(),
              QStringList{"Kestrune needs an administrator to set an admin password."});

    log.clear();
    authorizer->setAnswer(true);
    QThread *ranOn = nullptr;
    lock->confirmMacAdministrator([&] {
        ran = true;
        ranOn = QThread::currentThread();
    });
    // Not a race: the follow-up runs on this thread, and no events have been processed since the
    // call.
    EXPECT_FALSE(ran) << "the answer arrives later, on the main thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 60000));
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, QThread::currentThread());
    // value(1) gives an empty string when the list is too short, so a missing line fails the check
    // instead of reading out of range. Index 0 holds the "asking" line.
    EXPECT_EQ(log.lines().value(1), "admin|set admin password: administrator check passed");
}

TEST_F(AdminLockTest, madeFromAPlatformItKeepsThePasswordInItsKeyring) {
    Platform platform = Platform::makeFakes();
    // The platform hands out its store through a more general pointer. The static cast is
    // unchecked and valid only because makeFakes puts a FakePasswordStore there.
    auto keyring = std::static_pointer_cast<FakePasswordStore>(platform.passwordStore);
    auto lock = AdminLock::make(platform);
    EXPECT_FALSE(lock->hasPassword());
    ASSERT_TRUE(lock->setPassword(kPassword));
    EXPECT_EQ(keyring->count(), 1);
    EXPECT_TRUE(AdminLock::make(platform)->isLocked()) << "the next start finds it";
}

TEST_F(AdminLockTest, thePasswordNeverReachesTheLog) {
    const QString secret = QStringLiteral("Sup3rSecret!");
    auto lock = makeLock();
    lock->setPassword(secret);
    lock->lock(QStringLiteral("lock clicked"));
    // Differs from the secret only in its last character. The search below looks for the part they
    // share, so it finds a logged wrong guess as well as the logged password.
    lock->unlock(QStringLiteral("Sup3rSecret?"));
    lock->unlock(secret);
    lock->resetPassword(secret);
    store->failSaves = true;
    lock->setPassword(secret);
    EXPECT_FALSE(log.allText().contains(QStringLiteral("Sup3rSecret")));
    // Guards the check above, which would also pass if nothing had been logged at all.
    EXPECT_FALSE(log.entries().isEmpty());
}

} // namespace
