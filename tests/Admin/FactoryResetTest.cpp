// Both halves of the factory reset, against real files in a temporary HOME.
#include "Admin/FactoryReset.h"
#include "Admin/LegacySettings.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "LogCapture.h"
#include "TempHome.h"

#include "Platform/FakeClock.h"
#include "Platform/FakeLoginItem.h"
#include "Platform/FakeScheduledJobs.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Records/RunRecord.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Exercises a reset that is split across two runs of the application. The first half removes the
// login item, schedule, password and history at once and leaves a marker file. The second half, at
// the next start, finds the marker, empties the settings, sets the import flag and gets the marker
// out of the way. It runs before logging exists, so it only remembers how many keys it cleared,
// and a separate call logs the result later. That memory belongs to the process, so tests reset it
// to stand for a new launch.
bool writeFile(const QString &path, const QByteArray &content) {
    // Opening a file for writing does not create missing parent folders, and the temporary HOME
    // starts without them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as failure too, so a test that asserts on this knows the full content
    // was accepted.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A non-empty folder where a file is expected: it can be neither removed as a file nor replaced.
void blockWithFolder(const QString &path) {
    QDir().mkpath(path);
    writeFile(path + QStringLiteral("/keep"), "x");
}

// Holds each fake by its concrete type while the reset sees it through the services struct. Both
// refer to the same object, so a test can set up a failure before the reset and inspect the result
// afterwards.
class FactoryResetTest : public TempHomeTest {
protected:
    void SetUp() override {
        services.loginItem = loginItem;
        services.scheduledJobs = jobs;
        services.passwordStore = passwords;
        services.clock = clock;
        // Cleared before each test and again after it, so a key count from one test cannot appear
        // as a finished reset in another.
        resetFactoryResetLaunchState();
    }
    void TearDown() override { resetFactoryResetLaunchState(); }

    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeScheduledJobs> jobs = std::make_shared<FakeScheduledJobs>();
    std::shared_ptr<MemoryAdminPasswordStore> passwords = std::make_shared<MemoryAdminPasswordStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FactoryResetServices services;
    LogCapture log;
};

TEST_F(FactoryResetTest, placesTheMarkerAndScheduleFilesUnderHome) {
    EXPECT_EQ(factoryResetMarkerPath(),
              home.filePath("Library/Application Support/Kestrune/factory-reset-pending"));
    EXPECT_EQ(dailyScheduleLabel(), "com.orlenza.Kestrune.schedule");
    EXPECT_EQ(dailySchedulePlistPath(),
              home.filePath("Library/LaunchAgents/com.orlenza.Kestrune.schedule.plist"));
}

// With nothing installed, the steps still run and log that there was nothing to do. History is the
// exception: it gets no line when there is no file.
TEST_F(FactoryResetTest, aResetWithNothingToRemoveOnlyWritesTheMarker) {
    const FactoryResetOutcome outcome = performFactoryReset(services);
    EXPECT_TRUE(outcome.problems.isEmpty()) << outcome.problems.join("\n").toStdString();
    EXPECT_TRUE(outcome.markerWritten);
    // The full list is compared, so order matters: the announcement comes first and the line about
    // the settings last.
    EXPECT_EQ(log.lines(),
              (QStringList{
                  "admin|RESET TO FACTORY requested: removing settings, open at login, daily schedule, admin "
                  "password, history; keeping backups, logs, SSH key",
                  "admin|reset to factory: open at login was already off",
                  "admin|reset to factory: daily schedule removed (or there was none)",
                  "admin|reset to factory: admin password removed (or there was none)",
                  "admin|reset to factory: settings will be cleared when Kestrune starts again"}));
    QFile marker(factoryResetMarkerPath());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // The time comes from the injected clock, which is why the exact text can be expected.
    EXPECT_EQ(marker.readAll(), "requested 2026-01-01 12:00:00 +0000\n");
}

TEST_F(FactoryResetTest, removesLoginItemScheduleAdminPasswordAndHistoryButNothingElse) {
    loginItem->setStatus(LoginItem::Status::enabled);
    jobs->install({dailyScheduleLabel(), 23, 58, "/usr/bin/kestrune", {"kestrune://run?trigger=schedule"}});
    // The schedule exists in two places, as a registered job and as a plist file, and the reset
    // has to remove both.
    ASSERT_TRUE(writeFile(dailySchedulePlistPath(), "<plist/>"));
    passwords->record = AdminPasswordRecord::make("pw", 1000);
    ASSERT_TRUE(writeFile(RunRecord::historyFilePath(), "[]"));
    // The key lives under the same application folder as the marker, so deleting that folder as a
    // whole would destroy it.
    const QString key = home.filePath("Library/Application Support/Kestrune/ssh/id_ed25519");
    const QString logFile = home.filePath("Library/Logs/Quor/Kestrune.log");
    ASSERT_TRUE(writeFile(key, "key"));
    ASSERT_TRUE(writeFile(logFile, "log"));

    const FactoryResetOutcome outcome = performFactoryReset(services);
    EXPECT_TRUE(outcome.problems.isEmpty()) << outcome.problems.join("\n").toStdString();
    EXPECT_EQ(loginItem->status(), LoginItem::Status::notRegistered);
    EXPECT_FALSE(jobs->installed(dailyScheduleLabel()));
    EXPECT_FALSE(QFile::exists(dailySchedulePlistPath()));
    EXPECT_FALSE(passwords->record);
    EXPECT_FALSE(QFile::exists(RunRecord::historyFilePath()));
    EXPECT_TRUE(QFile::exists(key));
    EXPECT_TRUE(QFile::exists(logFile));
    EXPECT_TRUE(log.lines().contains("admin|reset to factory: backup history removed"));
    // Switching off the login item logs under its own category, apart from the reset's admin
    // lines.
    EXPECT_TRUE(log.lines().contains("app|open at login off"));
}

// Every step is made to fail at once. A reset that stopped at the first failure would report one
// problem instead of five.
TEST_F(FactoryResetTest, everyFailingStepIsReportedInOrderAndTheRestStillRuns) {
    loginItem->setStatus(LoginItem::Status::enabled);
    loginItem->setFailure(QStringLiteral("not permitted"));
    jobs->install({dailyScheduleLabel(), 23, 58, "/usr/bin/kestrune", {}});
    jobs->setFailure(QStringLiteral("systemctl failed"));
    passwords->record = AdminPasswordRecord::make("pw", 1000);
    passwords->failSaves = true;
    blockWithFolder(RunRecord::historyFilePath());
    // The folder stands where the marker should be written, so the last step fails as well.
    blockWithFolder(factoryResetMarkerPath());

    const FactoryResetOutcome outcome = performFactoryReset(services);
    // List equality includes order, so the problems must appear in the order in which the steps
    // run.
    EXPECT_EQ(
        outcome.problems,
        (QStringList{"Open at login couldn't be removed (see ~/.config/autostart/kestrune.desktop).",
                     "The daily backup schedule couldn't be removed.",
                     "The admin password couldn't be removed from the keyring.",
                     "The backup history couldn't be removed.",
                     "The settings couldn't be scheduled for clearing, so they were left as they are."}));
    EXPECT_FALSE(outcome.markerWritten);
    const QString text = log.allText();
    EXPECT_TRUE(text.contains(
        "reset to factory: the daily schedule (com.orlenza.Kestrune.schedule) is still installed"));
    EXPECT_TRUE(text.contains("reset to factory: the admin password is still in the keyring"));
    EXPECT_TRUE(text.contains("reset to factory: history.json not removed: "));
    EXPECT_TRUE(text.contains("reset to factory: couldn't write " + factoryResetMarkerPath() + ": "));
    // Without a marker the next launch clears nothing, so the log has to say plainly that the
    // settings remain.
    EXPECT_TRUE(text.contains(" — settings NOT cleared"));
}

TEST_F(FactoryResetTest, aKeyringThatCannotAnswerIsNotTakenForARemovedPassword) {
    passwords->record = AdminPasswordRecord::make("pw", 1000);
    // Only reading is given an error; saves are not set to fail. An error on reading leaves it
    // unknown whether the password is gone, so it has to be reported as a problem.
    passwords->loadError = QStringLiteral("keyring locked");
    const FactoryResetOutcome outcome = performFactoryReset(services);
    EXPECT_EQ(outcome.problems, QStringList{"The admin password couldn't be removed from the keyring."});
    // A problem in one step does not hold back the marker, so the settings are still cleared at
    // the next launch.
    EXPECT_TRUE(outcome.markerWritten);
}

TEST_F(FactoryResetTest, aLeftoverPlistAloneCountsAsStillInstalled) {
    // No job was installed in the fake, so apart from this failure the only trace of a schedule is
    // what lies at the plist path.
    jobs->setFailure(QStringLiteral("unused"));
    blockWithFolder(dailySchedulePlistPath());
    const FactoryResetOutcome outcome = performFactoryReset(services);
    EXPECT_EQ(outcome.problems, QStringList{"The daily backup schedule couldn't be removed."});
}

// Adds a settings domain with three stored values, the number that the key counts below refer to.
// The storage is kept separately so that a test can look beneath the settings object.
class LaunchHalfTest : public FactoryResetTest {
protected:
    std::shared_ptr<MemoryDefaultsStorage> storage = std::make_shared<MemoryDefaultsStorage>(QVariantMap{
        {"stationRole", "backupStation"}, {"deleteAfterDays", qint64(30)}, {"slots", QByteArray("[]")}});
    UserDefaults defaults{QStringLiteral("com.orlenza.Kestrune"), storage};
};

TEST_F(LaunchHalfTest, withoutAMarkerNothingChanges) {
    completePendingFactoryReset(defaults);
    EXPECT_EQ(defaults.storedValues().size(), 3);
    // The count is empty here rather than 0: empty means no reset took place, while 0 means a
    // reset found nothing to clear.
    EXPECT_FALSE(completedFactoryResetKeyCount());
    // Passing null says there is no older settings domain to mention. Without a finished reset,
    // the call logs nothing at all.
    logFactoryResetOutcome(nullptr);
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(LaunchHalfTest, theMarkerClearsTheDomainOnceAndSkipsTheImport) {
    ASSERT_TRUE(performFactoryReset(services).markerWritten);
    // Drops the lines of the first half, so the later check for an empty log concerns the launch
    // half alone.
    log.clear();

    completePendingFactoryReset(defaults);
    // The flag is set after the clearing; otherwise it would be wiped with the rest and the old
    // setup could be imported again.
    EXPECT_EQ(defaults.storedValues(), (QVariantMap{{"importedFromVellomar", true}}));
    // Checked in the storage too, because a change that stayed in the settings object would be
    // lost at exit.
    EXPECT_EQ(storage->contents(), (QVariantMap{{"importedFromVellomar", true}}));
    EXPECT_FALSE(QFile::exists(factoryResetMarkerPath()));
    // Counts the three keys that were cleared and leaves out the flag written afterwards.
    EXPECT_EQ(completedFactoryResetKeyCount(), 3);
    EXPECT_TRUE(log.entries().isEmpty()) << "nothing is logged before logging is set up";

    // This older domain has a destination folder set, which is what makes the second log line
    // appear.
    UserDefaults legacy(LegacySettings::siblingBundleID,
                        std::make_shared<MemoryDefaultsStorage>(
                            QVariantMap{{"prefDestinationFolderPathFormat1", "/Volumes/Archive"}}));
    logFactoryResetOutcome(&legacy);
    EXPECT_EQ(
        log.lines(),
        (QStringList{"admin|reset to factory done — settings cleared (3 keys), starting as a new computer",
                     "admin|reset to factory: the old Vellomar's setup was NOT imported (it can still be "
                     "brought over with Transfer Settings)"}));
    EXPECT_EQ(legacy.storedValues().size(), 1) << "the older application's settings are untouched";

    // The next launch finds no marker and leaves the new settings alone.
    resetFactoryResetLaunchState();
    defaults.set("stationRole", "backupStation");
    completePendingFactoryReset(defaults);
    EXPECT_TRUE(defaults.hasStoredValue("stationRole"));
    EXPECT_FALSE(completedFactoryResetKeyCount());
}

TEST_F(LaunchHalfTest, anEmptyDomainCountsZeroKeysAndALegacyDomainWithoutFoldersIsNotMentioned) {
    UserDefaults empty(QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>());
    // The text lacks the usual time, yet the reset runs: the file's presence decides, not its
    // content.
    ASSERT_TRUE(writeFile(factoryResetMarkerPath(), "requested\n"));
    completePendingFactoryReset(empty);
    EXPECT_EQ(completedFactoryResetKeyCount(), 0);
    // Only a logging preference is stored and no folder, so there is no old setup worth mentioning
    // and a single line is logged.
    UserDefaults legacy(LegacySettings::siblingBundleID,
                        std::make_shared<MemoryDefaultsStorage>(QVariantMap{{"prefDoSaveLogs", true}}));
    logFactoryResetOutcome(&legacy);
    EXPECT_EQ(
        log.lines(),
        QStringList{"admin|reset to factory done — settings cleared (0 keys), starting as a new computer"});
}

TEST_F(LaunchHalfTest, aMarkerThatCannotBeDeletedIsRenamedSoTheResetIsNotRepeated) {
    // A folder at the marker path counts as a pending reset but cannot be deleted as a file, which
    // forces the fallback.
    blockWithFolder(factoryResetMarkerPath());
    completePendingFactoryReset(defaults);
    EXPECT_EQ(completedFactoryResetKeyCount(), 3);
    // The path must be free again, or each launch would wipe the settings anew.
    EXPECT_FALSE(QFileInfo::exists(factoryResetMarkerPath()));
    // The new name has a varying ending, so it is found by pattern. The filter has to include
    // folders, since the renamed marker is one.
    const QStringList aside = QDir(QFileInfo(factoryResetMarkerPath()).absolutePath())
                                  .entryList({"factory-reset-pending.done-*"}, QDir::AllEntries);
    EXPECT_EQ(aside.size(), 1);

    logFactoryResetOutcome(nullptr);
    ASSERT_EQ(log.entries().size(), 2);
    EXPECT_TRUE(log.entries()[0].message.contains("couldn't be deleted, so it was renamed"));

    resetFactoryResetLaunchState();
    defaults.set("stationRole", "backupStation");
    // The renamed marker is still in the directory but no longer at the path that is checked, so
    // the new value survives.
    completePendingFactoryReset(defaults);
    EXPECT_TRUE(defaults.hasStoredValue("stationRole"));
}

TEST_F(LaunchHalfTest, clearsTheRealPropertyListFile) {
    const QString plist = home.filePath("Library/Preferences/com.orlenza.Kestrune.plist");
    {
        // The inner block destroys this object before the reset runs, so the values have to be in
        // the file and not only in memory.
        auto standard = UserDefaults::openStandard("com.orlenza.Kestrune");
        standard->set("stationRole", "remoteStation");
        standard->set("scheduleHour", qint64(7));
    }
    ASSERT_TRUE(QFile::exists(plist));
    ASSERT_TRUE(performFactoryReset(services).markerWritten);
    // Called without a settings object, it works on the application's real domain, here inside the
    // temporary HOME.
    completePendingFactoryReset();
    EXPECT_EQ(completedFactoryResetKeyCount(), 2);
    // A newly opened object shows what the file now holds.
    auto reopened = UserDefaults::openStandard("com.orlenza.Kestrune");
    EXPECT_EQ(reopened->storedValues(), (QVariantMap{{"importedFromVellomar", true}}));
}

} // namespace
