/*
 * Checks how a computer gets its role at launch and how the role is changed later. At launch the
 * stored value and the question whether a setup exists are turned into a state, which is then
 * completed, stored if need be and logged. A change runs through a refusal check, an administrator
 * check, a sheet and the sheet's closing; only then is the new role written, the old role's
 * schedule switched off and the app relaunched. The change tests keep settings in memory and read
 * the order of the steps from a fake host's list of calls, except for one that writes real files.
 */
#include "FakeRoleHost.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/PlistDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/AppRole.h"
#include "RemoteStation/RoleChange.h"
#include "RemoteStation/RoleChangeHost.h"
#include "RemoteStation/StationRoleStore.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The pointer is copied, so a test can go on using the storage to make saves fail or to read what
// was really stored.
std::shared_ptr<UserDefaults> memoryDefaults(std::shared_ptr<MemoryDefaultsStorage> storage) {
    return std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage);
}

TEST(StationRoleTest, namesAndRawValues) {
    EXPECT_EQ(StationRoles::fromRawValue(QStringLiteral("remoteStation")), StationRole::remoteStation);
    EXPECT_EQ(StationRoles::fromRawValue(QStringLiteral("backupStation")), StationRole::backupStation);
    // Raw values are matched to the letter, case included, and an empty text is no role. The
    // launch tests below rely on this for values they expect to be rejected.
    EXPECT_FALSE(StationRoles::fromRawValue(QStringLiteral("RemoteStation")));
    EXPECT_FALSE(StationRoles::fromRawValue(QString()));
    EXPECT_EQ(StationRoles::displayName(StationRole::remoteStation), QStringLiteral("Remote Station"));
    EXPECT_EQ(StationRoles::description(StationRole::backupStation),
              QStringLiteral(
                  "All images end up here. It collects from remote stations and receives what they send."));
    EXPECT_EQ(StationRoles::description(StationRole::remoteStation),
              QStringLiteral("Sends its images to a Backup Station."));
}

TEST(AppRoleTest, launchStateAtStart) {
    // The verdict depends on just these two inputs. A missing value is nullopt, which is not the
    // same as a text that is not understood.
    struct Case {
        const char *name;
        std::optional<QString> stored;
        bool existingSetup;
        AppRole::LaunchState expected;
    };
    // An understood value wins whether or not there is a setup. Otherwise a setup means Backup
    // Station, with the second field true because that role was inferred: "chooser" with a setup
    // gives {backupStation, true, false}. With neither, no role comes out yet. The third field is
    // true only for a Remote Station.
    const Case cases[] = {
        {"new computer", std::nullopt, false, {std::nullopt, false, false}},
        {"stored backup", QStringLiteral("backupStation"), false, {StationRole::backupStation, false, false}},
        {"stored remote", QStringLiteral("remoteStation"), true, {StationRole::remoteStation, false, true}},
        {"unknown value with a setup",
         QStringLiteral("chooser"),
         true,
         {StationRole::backupStation, true, false}},
        {"unknown value without a setup", QStringLiteral("chooser"), false, {std::nullopt, false, false}},
        {"no value with a setup", std::nullopt, true, {StationRole::backupStation, true, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppRole::atStart(c.stored, c.existingSetup), c.expected) << c.name;
}

TEST(AppRoleTest, aNonTextStoredValueIsNoRole) {
    // A number under the role's key has to be treated like a missing value and not be converted to
    // text.
    auto defaults = memoryDefaults(
        std::make_shared<MemoryDefaultsStorage>(QVariantMap{{StationRoles::defaultsKey, qint64(1)}}));
    EXPECT_EQ(AppRole::atStart(*defaults, false), AppRole::LaunchState{});
    // The same defaults with a proper text in place of the number give the role, so it was the
    // value's type that ruled it out before.
    defaults->set(StationRoles::defaultsKey, QStringLiteral("remoteStation"));
    EXPECT_EQ(AppRole::atStart(*defaults, false),
              (AppRole::LaunchState{StationRole::remoteStation, false, true}));
}

TEST(AppRoleTest, resolveAtLaunch) {
    struct Case {
        const char *name;
        AppRole::LaunchState state;
        // Each case begins with empty storage, so this is what the call itself wrote. It stays
        // empty for the stored remote role, which needs no saving.
        std::optional<QString> storedAfter;
        QString line;
        bool firstStartDefaults;
    };
    // Three ways in: a role inferred from a setup is saved, a new computer gets Backup Station and
    // the first-start defaults as well, and a role that was already stored is only logged.
    const Case cases[] = {
        {"inferred from an existing setup",
         {StationRole::backupStation, true, false},
         QStringLiteral("backupStation"),
         QStringLiteral("app: role: Backup Station (existing setup, not asked)"),
         false},
        {"new computer",
         {},
         QStringLiteral("backupStation"),
         QStringLiteral(
             "app: role: Backup Station (new computer — not asked, the role chooser is off for now)"),
         true},
        {"stored remote",
         {StationRole::remoteStation, false, true},
         std::nullopt,
         QStringLiteral("app: role: Remote Station"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = std::make_shared<MemoryDefaultsStorage>();
        auto defaults = memoryDefaults(storage);
        AppRole::LaunchState state = c.state;
        int applied = 0;
        LogCapture log;
        // The state is changed in place. The callback stands for applying the first-start defaults
        // and is counted, so that a second call would show.
        AppRole::resolveAtLaunch(state, *defaults, [&applied] { ++applied; });
        EXPECT_EQ(defaults->stringForKey(StationRoles::defaultsKey), c.storedAfter);
        EXPECT_EQ(log.lines(QStringLiteral(": ")), QStringList{c.line});
        EXPECT_EQ(applied, c.firstStartDefaults ? 1 : 0);
        // Whichever way it came in, the state leaves with a role and nothing left to save; code
        // after this point can rely on both.
        EXPECT_FALSE(state.launchRoleNeedsSaving);
        EXPECT_TRUE(state.launchRole.has_value());
    }
}

// The role command leaves a new computer with nothing stored but the role; a wrong value is said so.
TEST(AppRoleTest, aRoleStoredBeforeTheFirstStartGetsItsFirstStartAndAWrongOneIsSaidSo) {
    // The rejected value is quoted in the line. It comes in addition to the line for the role
    // taken instead, so the wrong-value cases expect two lines, in that order.
    const QString wrong = QStringLiteral("app: role: the stored stationRole \"%1\" is not understood (it "
                                         "takes backupStation or remoteStation)");
    struct Case {
        const char *name;
        QVariant stored;
        bool existingSetup;
        // Kept apart from the setup flag: a role stored before the first start looks the same in
        // the defaults as one from an earlier run, and only this flag tells them apart.
        bool firstStart;
        QStringList lines;
        bool firstStartDefaults;
    };
    // The first and third cases store the same role and differ only in firstStart, which decides
    // both the added words in the log and whether the defaults are applied. A wrong value counts
    // as none: on a new computer it brings the defaults, with a setup it does not. The number is
    // reported by its type, since there is no text to quote.
    const Case cases[] = {
        {"remote set before the first start",
         QStringLiteral("remoteStation"),
         false,
         true,
         {QStringLiteral("app: role: Remote Station (set before the first start)")},
         true},
        {"backup set before the first start",
         QStringLiteral("backupStation"),
         false,
         true,
         {QStringLiteral("app: role: Backup Station (set before the first start)")},
         true},
        {"remote on a later start",
         QStringLiteral("remoteStation"),
         false,
         false,
         {QStringLiteral("app: role: Remote Station")},
         false},
        {"wrong case on a new computer",
         QStringLiteral("RemoteStation"),
         false,
         true,
         {wrong.arg(QStringLiteral("RemoteStation")),
          QStringLiteral(
              "app: role: Backup Station (new computer — not asked, the role chooser is off for now)")},
         true},
        {"a short name with a setup",
         QStringLiteral("remote"),
         true,
         false,
         {wrong.arg(QStringLiteral("remote")),
          QStringLiteral("app: role: Backup Station (existing setup, not asked)")},
         false},
        {"a number",
         qint64(1),
         true,
         false,
         {QStringLiteral(
              "app: role: the stored stationRole a value of type qlonglong is not understood (it takes "
              "backupStation or remoteStation)"),
          QStringLiteral("app: role: Backup Station (existing setup, not asked)")},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = memoryDefaults(
            std::make_shared<MemoryDefaultsStorage>(QVariantMap{{StationRoles::defaultsKey, c.stored}}));
        // State and defaults both go into the call below, because the state has already lost a
        // rejected value and only the defaults still hold it for the log line.
        AppRole::LaunchState state = AppRole::atStart(*defaults, c.existingSetup);
        int applied = 0;
        LogCapture log;
        AppRole::resolveAtLaunch(
            state, *defaults, [&applied] { ++applied; }, c.firstStart);
        EXPECT_EQ(log.lines(QStringLiteral(": ")), c.lines);
        EXPECT_EQ(applied, c.firstStartDefaults ? 1 : 0);
        EXPECT_TRUE(state.launchRole.has_value());
    }
}

// A Backup Station (or Remote Station) with its settings in memory.
class RoleChangeTest : public TempHomeTest {
protected:
    // Labels, settings and role store share one set of defaults. The store is also given the
    // storage beneath it, so it can check a written role there and not just in the defaults.
    void SetUp() override {
        storage = std::make_shared<MemoryDefaultsStorage>();
        defaults = memoryDefaults(storage);
        labels = std::make_unique<SlotLabels>(defaults);
        settings = std::make_unique<ArchiveSettings>(defaults, nullptr, labels.get());
        store = std::make_unique<StationRoleStore>(defaults, storage);
        authorizer = std::make_shared<FakeAdminAuthorizer>();
    }

    // The current role is passed in and not read from the defaults, so a test can start from
    // either role with nothing stored, and can then take any stored role as the work of the
    // change.
    std::unique_ptr<RoleChange> make(StationRole current) {
        return std::make_unique<RoleChange>(current, host, settings.get(), *store, authorizer);
    }

    // Keeps the destination slot first and adds the sources behind it, the enabled ones before the
    // disabled. With (2, 1), camera0 and camera1 are on and camera2 is off.
    void setSources(int enabled, int disabled) {
        QList<FolderSlot> list{settings->slot(SlotID::destination())};
        for (int i = 0; i < enabled + disabled; ++i) {
            // The first three sources take the fixed ids at positions 1 to 3 and later ones a new
            // id, so the four sources of (4, 0) need one id made on the spot.
            FolderSlot slot =
                FolderSlot::fresh(i < 3 ? SlotID::fixedIDs().at(i + 1) : SlotID::makeNew(), i < enabled);
            slot.path = QStringLiteral("/srv/camera%1").arg(i);
            list.append(slot);
        }
        settings->setSlotList(list);
    }

    // Waits, bounded, for the administrator check to come back to the main thread.
    static bool waitForCheck(const RoleChange &change) {
        QElapsedTimer timer;
        timer.start();
        while (change.isCheckingAdministrator() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // True means that no check is running, which also holds when none was started. Callers
        // have to look at the outcome themselves.
        return !change.isCheckingAdministrator();
    }

    std::shared_ptr<MemoryDefaultsStorage> storage;
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<SlotLabels> labels;
    // Holds a plain pointer to the labels. Being declared after them, it is destroyed before them;
    // keep this order.
    std::unique_ptr<ArchiveSettings> settings;
    std::unique_ptr<StationRoleStore> store;
    std::shared_ptr<FakeAdminAuthorizer> authorizer;
    // Stands in for the app around the change: tests set what it is busy with and read from its
    // calls what was asked of it, in order.
    FakeRoleHost host;
};

TEST_F(RoleChangeTest, refusalsComeBeforeTheAdministratorAndTheBackupTextWins) {
    struct Case {
        bool backupBusy;
        bool sending;
        std::optional<QString> refusal;
    };
    // With both running the backup's text has to win, which the middle case checks.
    const Case cases[] = {
        {true, false, RoleChange::backupRunningRefusal},
        {true, true, RoleChange::backupRunningRefusal},
        {false, true, RoleChange::sendingRefusal},
    };
    for (const Case &c : cases) {
        host.backupBusy = c.backupBusy;
        host.sending = c.sending;
        auto change = make(StationRole::remoteStation);
        LogCapture log;
        // A refusal is there as soon as the call returns. No events are handled in this loop, and
        // no administrator check may be under way.
        change->requestChange();
        EXPECT_EQ(change->refusal(), c.refusal);
        EXPECT_FALSE(change->isCheckingAdministrator());
        EXPECT_EQ(log.lines(QStringLiteral(": ")),
                  QStringList{QStringLiteral("admin: change role refused: ") + *c.refusal});
        change->dismissRefusal();
        EXPECT_FALSE(change->refusal());
    }
    // Looked at after all three cases: nobody is asked for a password for a change that would be
    // refused anyway.
    EXPECT_TRUE(authorizer->prompts().isEmpty());
}

TEST_F(RoleChangeTest, aFailedAdministratorCheckChangesNothing) {
    // The fake gives one answer for a cancelled and for a failed check, and the log line names
    // both in one.
    authorizer->setAnswer(false);
    auto change = make(StationRole::backupStation);
    LogCapture log;
    change->requestChange();
    ASSERT_TRUE(waitForCheck(*change));
    EXPECT_EQ(authorizer->prompts(),
              QStringList{QStringLiteral("Kestrune needs an administrator to change this computer's role.")});
    // Neither the sheet nor a refusal appears. A cancelled check is left to the log and needs
    // nothing more from the user.
    EXPECT_FALSE(change->confirming());
    EXPECT_FALSE(change->refusal());
    EXPECT_EQ(
        log.lines(QStringLiteral(": ")),
        (QStringList{QStringLiteral("admin: change role: asking for an administrator first"),
                     QStringLiteral("admin: change role: administrator check cancelled or failed — role "
                                    "unchanged")}));
    // Asks whether there is a stored value at all, so even writing the old role back would fail
    // the test.
    EXPECT_FALSE(defaults->hasStoredValue(StationRoles::defaultsKey));
}

TEST_F(RoleChangeTest, confirmedChangeFromBackupStation) {
    setSources(2, 1);
    settings->setScheduleEnabled(true);
    authorizer->setAnswer(true);
    auto change = make(StationRole::backupStation);
    LogCapture log;
    change->requestChange();
    ASSERT_TRUE(waitForCheck(*change));
    // Holds the role on offer, which is the other one, and is set only once the administrator
    // check has passed.
    ASSERT_EQ(change->confirming(), StationRole::remoteStation);

    // Confirming only takes the sheet down and keeps the choice. The work waits for sheetClosed,
    // so the relaunch does not start while the sheet is still open.
    change->confirm();
    EXPECT_FALSE(change->confirming());
    EXPECT_TRUE(host.calls.isEmpty()) << "nothing happens before the sheet has closed";
    change->sheetClosed();

    // Checked through the defaults and again in the storage below, since the app is about to
    // restart and only what was stored will be there afterwards.
    EXPECT_EQ(defaults->stringForKey(StationRoles::defaultsKey), QStringLiteral("remoteStation"));
    EXPECT_EQ(storage->contents().value(StationRoles::defaultsKey), QStringLiteral("remoteStation"));
    EXPECT_FALSE(settings->scheduleEnabled());
    // The daily job has to be gone before the relaunch, because nothing can be relied on to run
    // after that call.
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("removeDailyBackupJob"), QStringLiteral("relaunch")}));
    const QStringList lines = log.lines(QStringLiteral(": "));
    EXPECT_TRUE(lines.contains(QStringLiteral("admin: change role: administrator check passed")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("admin: daily backup schedule switched off (leaving the Backup Station role)")));
    // The line about the change comes last, after the schedule has been dealt with, so its
    // presence means that the steps before it are done.
    EXPECT_EQ(lines.last(), QStringLiteral("admin: ROLE CHANGED: Backup Station → Remote Station"));
}

TEST_F(RoleChangeTest, leavingEitherRoleWithItsScheduleOffTouchesNoSchedule) {
    // applyRole is called directly here and passes by the administrator check and the sheet, which
    // other tests cover.
    auto fromBackup = make(StationRole::backupStation);
    LogCapture log;
    ASSERT_TRUE(fromBackup->applyRole(StationRole::remoteStation));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("relaunch")});

    // Both changes report to the same host, so its list is emptied to see the second one by
    // itself.
    host.calls.clear();
    auto fromRemote = make(StationRole::remoteStation);
    ASSERT_TRUE(fromRemote->applyRole(StationRole::backupStation));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("relaunch")});
    EXPECT_EQ(log.lines(QStringLiteral(": ")),
              (QStringList{QStringLiteral("admin: ROLE CHANGED: Backup Station → Remote Station"),
                           QStringLiteral("admin: ROLE CHANGED: Remote Station → Backup Station")}));
}

TEST_F(RoleChangeTest, leavingTheRemoteStationSwitchesItsDailySendOff) {
    // The two schedules live in different places: the daily send with the host, the daily backup
    // in the settings. Both are on here, and only the one that belongs to the role being left may
    // be switched off.
    host.sendSchedule = true;
    settings->setScheduleEnabled(true);
    auto change = make(StationRole::remoteStation);
    LogCapture log;
    ASSERT_TRUE(change->applyRole(StationRole::backupStation));
    EXPECT_EQ(host.calls,
              (QStringList{QStringLiteral("switchOffRemoteSendSchedule"), QStringLiteral("relaunch")}));
    // The Backup Station's own schedule is not the one being left.
    EXPECT_TRUE(settings->scheduleEnabled());
    EXPECT_EQ(log.lines(QStringLiteral(": ")),
              (QStringList{
                  QStringLiteral("admin: daily send schedule switched off (leaving the Remote Station role)"),
                  QStringLiteral("admin: ROLE CHANGED: Remote Station → Backup Station")}));
}

TEST_F(RoleChangeTest, cancelInTheSheetChangesNothing) {
    authorizer->setAnswer(true);
    auto change = make(StationRole::backupStation);
    change->requestChange();
    ASSERT_TRUE(waitForCheck(*change));
    // Capturing starts after the administrator check, whose own lines would otherwise spoil the
    // check for an empty log.
    LogCapture log;
    change->cancel();
    // The sheet's closing is reported after a cancel as well as after a confirm. cancel therefore
    // has to drop the choice, or this call would carry it out.
    change->sheetClosed();
    EXPECT_FALSE(change->confirming());
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(log.lines(QStringLiteral(": ")).isEmpty());
    EXPECT_FALSE(defaults->hasStoredValue(StationRoles::defaultsKey));
}

// The new role must read back from the stored domain before anything else changes.
TEST_F(RoleChangeTest, aRoleThatCannotBeStoredIsNotReportedAsChanged) {
    // Switched on so that there is something to lose: had the schedule been dealt with before the
    // role was stored, it would be off below.
    settings->setScheduleEnabled(true);
    // Makes the write fail, so the new role cannot be read back and the change has to stop at its
    // first step.
    storage->setSaveError(QStringLiteral("disk full"));
    auto change = make(StationRole::backupStation);
    LogCapture log;
    EXPECT_FALSE(change->applyRole(StationRole::remoteStation));
    EXPECT_TRUE(host.calls.isEmpty()) << "no relaunch, no schedule removed";
    storage->setSaveError(QString());
    EXPECT_TRUE(settings->scheduleEnabled());
    // The failure uses the same field as the refusals made before a change, so the user gets to
    // see it in the same way.
    ASSERT_TRUE(change->refusal());
    EXPECT_EQ(
        *change->refusal(),
        QStringLiteral("The new role could not be saved (the role was not stored). Nothing was changed."));
    for (const QString &line : log.lines(QStringLiteral(": ")))
        EXPECT_FALSE(line.contains(QStringLiteral("ROLE CHANGED"))) << line.toStdString();
}

TEST_F(RoleChangeTest, storeReadsBackFromTheRealFile) {
    auto plist = std::make_shared<PlistDefaultsStorage>(QStringLiteral("com.orlenza.Kestrune"));
    auto real = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), plist);
    // The store reads back through a second storage object for the same domain, so the value has
    // to come from the file and not from the memory of the object that wrote it.
    StationRoleStore realStore(
        real, std::make_shared<PlistDefaultsStorage>(QStringLiteral("com.orlenza.Kestrune")));
    EXPECT_TRUE(realStore.write(StationRole::remoteStation).ok);
    // A third object loads the file afresh, so the check does not rest on the store's own word.
    const auto onDisk = PlistDefaultsStorage(QStringLiteral("com.orlenza.Kestrune")).load();
    ASSERT_TRUE(onDisk.ok);
    EXPECT_EQ(onDisk.values.value(StationRoles::defaultsKey), QStringLiteral("remoteStation"));
}

TEST(ScheduleTimeText, shortTimeWithoutSeconds) {
    // A default-made QLocale is a copy of the current default. The default holds for the whole
    // program, so it is put back at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(RoleChange::scheduleTimeText(23, 58), QStringLiteral("23:58"));
    EXPECT_EQ(RoleChange::scheduleTimeText(7, 5), QStringLiteral("07:05"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Only the start is compared: 23:58 becomes 11:58 in twelve-hour time, and what follows it
    // depends on the locale data.
    EXPECT_TRUE(RoleChange::scheduleTimeText(23, 58).startsWith(QStringLiteral("11:58")))
        << RoleChange::scheduleTimeText(23, 58).toStdString();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(RoleChange::scheduleTimeText(23, 58), QStringLiteral("23:58"));
    // An hour that does not exist gives the current time rather than nothing.
    EXPECT_FALSE(RoleChange::scheduleTimeText(99, 0).isEmpty());
    QLocale::setDefault(saved);
}

TEST_F(RoleChangeTest, confirmationTexts) {
    auto change = make(StationRole::backupStation);
    // The ending is the same whether or not a schedule is on, so each case below spells out only
    // what differs.
    const QString tail =
        QStringLiteral(" Its settings are kept and come back if you switch back. Kestrune restarts "
                       "as a Remote Station.");
    // Only enabled sources are counted: one on and two off gives "1 remote station" in the
    // singular, while none on takes the plural.
    setSources(1, 2);
    EXPECT_EQ(change->confirmationText(StationRole::remoteStation),
              QStringLiteral("This computer will stop collecting from 1 remote station.") + tail);
    setSources(0, 1);
    EXPECT_EQ(change->confirmationText(StationRole::remoteStation),
              QStringLiteral("This computer will stop collecting from 0 remote stations.") + tail);
    setSources(4, 0);
    // The schedule is switched on only for this last case. The two before it have to run with it
    // off, since they expect no sentence about a daily backup.
    settings->setScheduleHour(23);
    settings->setScheduleMinute(58);
    settings->setScheduleEnabled(true);
    // The expected time goes through the same formatter, so the test passes whether the computer
    // writes 23:58 or 11:58 PM.
    EXPECT_EQ(change->confirmationText(StationRole::remoteStation),
              QStringLiteral("This computer will stop collecting from 4 remote stations. Its daily ") +
                  RoleChange::scheduleTimeText(23, 58) + QStringLiteral(" backup will be switched off.") +
                  tail);
    // Leaving the Remote Station gives a text without a count of sources, although four are still
    // set up in the shared settings.
    EXPECT_EQ(make(StationRole::remoteStation)->confirmationText(StationRole::backupStation),
              QStringLiteral(
                  "This computer will stop sending its folders. Its daily send will be switched off. Its "
                  "settings are kept and come back if you switch back. Kestrune restarts as a Backup "
                  "Station."));
}

} // namespace
