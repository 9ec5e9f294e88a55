// Reading, describing, importing and exporting the older application's settings, with real
// folders and a real property-list domain in a temporary HOME.
#include "Admin/LegacySettings.h"
#include "AdminSettingsFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using LegacySettings::Snapshot;

// Wall-clock time in the machine's own zone. The tests turn it into UTC before storing or
// comparing, so an expected 06:05 holds whatever zone the machine is in.
QDateTime localTime(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// Pairs the older application's property-list domain with this app's settings. The domain is open
// from the start of each test, while the settings are built only by tests that ask for them.
class LegacySettingsTest : public AdminSettingsFixture {
protected:
    void SetUp() override {
        AdminSettingsFixture::SetUp();
        // Opened after the base set-up, because the domain has to land in the temporary HOME. The
        // export test later looks for its file there.
        legacy = UserDefaults::openStandard(LegacySettings::siblingBundleID);
    }

    // Returns a reference to the object the fixture owns. A second call in the same test would
    // replace that object and leave the first reference dangling.
    ArchiveSettings &makeSettings() {
        settings = std::make_unique<ArchiveSettings>(ownDefaults, std::make_shared<FakeClock>(),
                                                     &SlotLabels::shared());
        // Records the line passed for each change, so a test can tell whether a copy went through
        // the settings' own setters.
        settings->setOnChange([this](const QString &line) { changes << line; });
        return *settings;
    }
    FolderSlot folder(const QString &path, bool enabled = true, const QString &savesTo = QString()) {
        FolderSlot slot;
        slot.path = path;
        slot.enabled = enabled;
        // Without a name the slot keeps its default subfolder, which is not the same as storing an
        // empty one.
        if (!savesTo.isEmpty())
            slot.subfolder = savesTo;
        return slot;
    }
    // Stores a bare path, with no enable key or bookmark. Position 0 is the destination and 1 to 3
    // are the sources.
    void setPath(int position, const QString &path) {
        legacy->set(LegacySettings::folderKeys(position).path, path);
    }

    std::shared_ptr<UserDefaults> legacy;
    QStringList changes;
};

// The destination and the first source both end in 1, so the number alone does not tell them
// apart; the stem does. Position 0 gives prefDestinationFolderPathFormat1 and position 1 gives
// prefCameraFolderPathFormat1. These strings must match the stored domain letter for letter, or
// the older settings are not found.
TEST_F(LegacySettingsTest, folderKeysRunTheirPartsTogether) {
    const auto destination = LegacySettings::folderKeys(0);
    EXPECT_EQ(destination.path, "prefDestinationFolderPathFormat1");
    EXPECT_EQ(destination.bookmark, "prefDestinationFolderPathAliasDataFormat1");
    EXPECT_EQ(destination.isValid, "prefDestinationFolderPathAliasDataIsValidFormat1");
    EXPECT_EQ(destination.enable, "prefDestinationFolderPathEnableFormat1");
    EXPECT_EQ(LegacySettings::folderKeys(3).enable, "prefCameraFolderPathEnableFormat3");
    EXPECT_EQ(LegacySettings::folderKeys(1).path, "prefCameraFolderPathFormat1");
}

TEST_F(LegacySettingsTest, aDomainWithOnlyTheDestinationGivesOneSlotAndFourLines) {
    const QString archive = makeFolder("Archive");
    setPath(0, archive);
    const Snapshot snapshot = LegacySettings::snapshot(*legacy);
    ASSERT_EQ(snapshot.folders.size(), 1);
    const FolderSlot destination = snapshot.folders.value(SlotID::destination());
    EXPECT_TRUE(destination.enabled);
    EXPECT_EQ(destination.path, archive);
    // The slot carries no id of its own. The key in the folders map says which position it belongs
    // to.
    EXPECT_FALSE(destination.id);
    // The summary names all four positions even when only one is stored, so the folder lines have
    // fixed indexes and the rule lines begin at index 4.
    EXPECT_EQ(snapshot.summary(),
              (QStringList{"Destination Backup Folder: " + archive, "Backup Main Images Folder: (not set)",
                           "Backup ForWebFolder: (not set)", "Backup ComposedImagesFolder: (not set)"}));
    EXPECT_TRUE(snapshot.countsAsFound());
    // Checks that the rules are absent, not that they are zero or off. A stored 0 or false would
    // count as present.
    EXPECT_FALSE(snapshot.minutes || snapshot.deleteEnabled || snapshot.scheduleHour);
}

// Position 1 has its enable key set to false and still reads as enabled, while the same value at
// position 2 turns that source off. An empty path at position 0 leaves the destination out of the
// map altogether, instead of giving a slot with an empty path.
TEST_F(LegacySettingsTest, enableKeysCountOnlyForTheLastTwoSourcesAndEmptyPathsAreAbsent) {
    setPath(0, "");
    setPath(1, makeFolder("Main"));
    legacy->set(LegacySettings::folderKeys(1).enable, false);
    setPath(2, makeFolder("Web"));
    legacy->set(LegacySettings::folderKeys(2).enable, false);
    // Nothing is created at this path. Reading must keep a folder that cannot be reached now,
    // since its volume may only be unmounted.
    setPath(3, "/Volumes/NotMounted/Composed");
    legacy->set(LegacySettings::folderKeys(3).enable, true);
    legacy->set(LegacySettings::folderKeys(3).bookmark, QByteArray("book"));

    const Snapshot snapshot = LegacySettings::snapshot(*legacy);
    EXPECT_FALSE(snapshot.folders.contains(SlotID::destination()));
    EXPECT_TRUE(snapshot.folders.value(SlotID::source1()).enabled);
    EXPECT_FALSE(snapshot.folders.value(SlotID::source2()).enabled);
    const FolderSlot missing = snapshot.folders.value(SlotID::source3());
    EXPECT_TRUE(missing.enabled);
    EXPECT_EQ(missing.path, "/Volumes/NotMounted/Composed");
    EXPECT_EQ(missing.kind, FolderSlot::Kind::mounted);
    // The bookmark bytes stored above are not carried into the slot; only the path and the enabled
    // state are.
    EXPECT_FALSE(missing.bookmark);
    EXPECT_FALSE(missing.shareURL);
    const QStringList summary = snapshot.summary();
    EXPECT_EQ(summary[0], "Destination Backup Folder: (not set)");
    // The "(off)" mark follows two spaces and appears only for a source that reads as disabled.
    EXPECT_EQ(summary[2], "Backup ForWebFolder: " + home.filePath("Web") + "  (off)");
    EXPECT_EQ(summary[3], "Backup ComposedImagesFolder: /Volumes/NotMounted/Composed");
}

// A value of the wrong type counts as not stored and is not converted: the text "10" gives no
// minutes, and the number 1 does not switch deletion on. Values of the right type are taken even
// when odd, so -5 minutes stays -5. Log days are the exception, where -2 is shown as 0.
TEST_F(LegacySettingsTest, rulesAreReadOnlyWhenStoredWithTheirType) {
    struct Case {
        const char *name;
        // The C++ types matter here: qint64, bool, QDateTime and plain text are told apart when
        // the rules are read.
        QVariantMap stored;
        QStringList ruleLines;
    };
    // Stored as UTC and expected back as local time, so the schedule line reads 06:05 in any zone.
    const QDateTime sixOhFive = localTime(2015, 7, 20, 6, 5).toUTC();
    const Case cases[] = {
        {"minutes 0 is used",
         {{"prefBackupSourceImagesAfterMinutesOld", qint64(0)}},
         {"Back up files older than 0 minutes"}},
        {"negative minutes are used",
         {{"prefBackupSourceImagesAfterMinutesOld", qint64(-5)}},
         {"Back up files older than -5 minutes"}},
        {"minutes as text are not set", {{"prefBackupSourceImagesAfterMinutesOld", "10"}}, {}},
        {"delete on with 0 days",
         {{"prefEnableDeleteOldSourceImages", true}, {"prefDeleteSourceImagesAfterDaysOld", qint64(0)}},
         {"Delete source files after 0 days"}},
        {"delete on with 30 days",
         {{"prefEnableDeleteOldSourceImages", true}, {"prefDeleteSourceImagesAfterDaysOld", qint64(30)}},
         {"Delete source files after 30 days"}},
        {"delete off", {{"prefEnableDeleteOldSourceImages", false}}, {"Delete source files: off"}},
        {"delete switch as a number is not set", {{"prefEnableDeleteOldSourceImages", qint64(1)}}, {}},
        {"logs on", {{"prefDoSaveLogs", true}, {"prefDaysToSaveLogs", qint64(7)}}, {"Save logs for 7 days"}},
        {"logs on, negative days",
         {{"prefDoSaveLogs", true}, {"prefDaysToSaveLogs", qint64(-2)}},
         {"Save logs for 0 days"}},
        {"logs off", {{"prefDoSaveLogs", false}}, {"Save logs: off"}},
        {"schedule", {{"prefDailyScheduledTime2", sixOhFive}}, {"Schedule time 06:05"}},
        {"schedule as text is not set", {{"prefDailyScheduledTime2", "06:05"}}, {}},
    };
    for (const Case &c : cases) {
        // Each case gets its own in-memory storage, so a key from one case cannot leak into the
        // next.
        UserDefaults suite(LegacySettings::siblingBundleID,
                           std::make_shared<MemoryDefaultsStorage>(c.stored));
        const QStringList summary = LegacySettings::snapshot(suite).summary();
        // Skips the four folder lines, which are present in every case. An empty list then means
        // that no rule was read.
        EXPECT_EQ(summary.mid(4), c.ruleLines) << c.name;
    }
}

// Decides whether there is anything worth copying. Details that only qualify another rule do not
// count, even when several of them are set together.
TEST_F(LegacySettingsTest, onlyFoldersMinutesDeleteSwitchOrHourCountAsFound) {
    Snapshot snapshot;
    snapshot.deleteDays = 30;
    snapshot.saveLogs = true;
    snapshot.logDays = 3;
    snapshot.scheduleMinute = 5;
    EXPECT_FALSE(snapshot.countsAsFound());
    // The hour tips the result where the minute alone did not.
    snapshot.scheduleHour = 6;
    EXPECT_TRUE(snapshot.countsAsFound());
    Snapshot minutesOnly;
    // Zero is a real value here, as it is when the rules are read, so it has to count as found.
    minutesOnly.minutes = 0;
    EXPECT_TRUE(minutesOnly.countsAsFound());
    Snapshot switchOnly;
    // A switch that is stored as off is still a stored setting.
    switchOnly.deleteEnabled = false;
    EXPECT_TRUE(switchOnly.countsAsFound());
}

// Applying replaces the folder set as a whole. A position missing from the snapshot loses its path
// instead of keeping the old one, so old and new folders are never mixed. The subfolder name
// survives, because the snapshot has nothing to replace it with.
TEST_F(LegacySettingsTest, applyingADestinationAloneEmptiesTheSourcesButKeepsTheirSavesToNames) {
    ArchiveSettings &own = makeSettings();
    own.setSlot(folder(makeFolder("OldDest")), SlotID::destination());
    own.setSlot(folder(makeFolder("A"), true, "Alpha"), SlotID::source1());
    own.setSlot(folder(makeFolder("B"), true, "Beta"), SlotID::source2());
    own.setSlot(folder(makeFolder("C"), true, "Gamma"), SlotID::source3());
    // Switched on beforehand to show that applying a snapshot leaves the schedule switch alone.
    own.setScheduleEnabled(true);
    // Drops the lines caused by the preparation above, so the check further down sees only what
    // apply itself changed.
    changes.clear();

    Snapshot snapshot;
    snapshot.folders.insert(SlotID::destination(), folder(makeFolder("NewDest")));
    snapshot.scheduleHour = 6; // without the minute the time is not applied
    LegacySettings::apply(snapshot, own);

    EXPECT_EQ(own.slot(SlotID::destination()).path, home.filePath("NewDest"));
    const SlotID sources[] = {SlotID::source1(), SlotID::source2(), SlotID::source3()};
    for (int i = 0; i < 3; ++i) {
        const FolderSlot slot = own.slot(sources[i]);
        EXPECT_FALSE(slot.path) << i;
        // The emptied first source stays enabled, while the second and third are switched off.
        EXPECT_EQ(slot.enabled, i == 0) << i;
    }
    EXPECT_EQ(own.slot(SlotID::source1()).subfolder, "Alpha");
    EXPECT_EQ(own.slot(SlotID::source3()).subfolder, "Gamma");
    EXPECT_TRUE(own.scheduleEnabled());
    // The hour the settings started with, as this test never sets one. The snapshot's 6 must not
    // arrive without its minute.
    EXPECT_EQ(own.scheduleHour(), 23);
    EXPECT_FALSE(changes.isEmpty()) << "every change goes through the settings' change hook";
    // Matches a whole log entry: the summary lines joined with semicolons. The lone hour adds no
    // schedule text at the end.
    EXPECT_TRUE(log.lines().contains(
        "setup|settings copied FROM Vellomar: Destination Backup Folder: " + home.filePath("NewDest") +
        "; Backup Main Images Folder: (not set); Backup ForWebFolder: (not set); "
        "Backup ComposedImagesFolder: (not set)"));
}

TEST_F(LegacySettingsTest, applyingThreeSourcesAddsTheMissingPositionsAndTheRules) {
    ArchiveSettings &own = makeSettings();
    // New settings hold one source only, so apply has to create the second and third itself.
    ASSERT_EQ(own.sourceIDs(), QList<SlotID>{SlotID::source1()});
    Snapshot snapshot;
    // Each folder is named after the raw text of its id, which is why the third source is later
    // expected at "source3".
    for (const SlotID &id : SlotID::fixedIDs())
        snapshot.folders.insert(id, folder(makeFolder(id.raw)));
    // Zero must replace the starting value and not be mistaken for "not set".
    snapshot.minutes = 0;
    snapshot.deleteEnabled = true;
    snapshot.deleteDays = 30;
    snapshot.saveLogs = false;
    snapshot.scheduleHour = 6;
    snapshot.scheduleMinute = 5;
    LegacySettings::apply(snapshot, own);
    EXPECT_EQ(own.sourceIDs(), (QList<SlotID>{SlotID::source1(), SlotID::source2(), SlotID::source3()}));
    EXPECT_EQ(own.slot(SlotID::source3()).path, home.filePath("source3"));
    EXPECT_EQ(own.backupAfterMinutes(), 0);
    EXPECT_TRUE(own.deleteEnabled());
    EXPECT_EQ(own.deleteAfterDays(), 30);
    EXPECT_FALSE(own.saveLogs());
    // The snapshot has no log days, so the number already in the settings stays.
    EXPECT_EQ(own.logDays(), 5);
    EXPECT_EQ(own.scheduleHour(), 6);
    EXPECT_EQ(own.scheduleMinute(), 5);
    // Bringing in a time of day does not start the schedule; the person still has to switch it on.
    EXPECT_FALSE(own.scheduleEnabled());
}

// Folders are matched by position, not by id, so a fixed id may already sit at another position.
// Two slots with the same id could not be told apart, and a write to one would reach the wrong
// folder.
TEST_F(LegacySettingsTest, aFixedIdAlreadyUsedElsewhereIsNeverDuplicated) {
    ArchiveSettings &own = makeSettings();
    own.removeSlot(SlotID::source1()); // refused: stays
    // Source2 is never added, which puts source3 one position earlier than its name suggests.
    own.setSlot(folder(makeFolder("Three")), SlotID::source3());
    // Positions now: destination, source1, source3.
    Snapshot snapshot;
    snapshot.folders.insert(SlotID::source3(), folder(makeFolder("FromOld")));
    LegacySettings::apply(snapshot, own);
    // Position 2 (the third) holds source3 and takes the snapshot's empty source2; the snapshot's
    // source3 goes to a new id instead of a second "source3".
    const QList<SlotID> ids = own.sourceIDs();
    // The sources are now source1, source3 with no folder, and a new slot that holds the imported
    // folder.
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids.count(SlotID::source3()), 1);
    EXPECT_EQ(own.slot(ids[2]).path, home.filePath("FromOld"));
    // A newly made id has 36 characters, which sets it apart from short fixed ids such as
    // "source3".
    EXPECT_EQ(ids[2].raw.size(), 36);
}

// Covers each kind of slot in one export: a destination with a bookmark, a switched-off folder, an
// SSH source and a position that does not exist. It then reads the result back as a snapshot.
TEST_F(LegacySettingsTest, exportWritesFoldersRulesAndTheTimeOfDay) {
    ArchiveSettings &own = makeSettings();
    // Disabled on purpose: the export must write the destination as enabled anyway.
    FolderSlot destination = folder(makeFolder("Dest"), false);
    destination.bookmark = QByteArray("bookmark-bytes");
    own.setSlot(destination, SlotID::destination());
    own.setSlot(folder(makeFolder("Main"), false), SlotID::source1());
    FolderSlot ssh;
    ssh.kind = FolderSlot::Kind::ssh;
    ssh.ssh = SSHTarget{"pat", "studio.local", std::nullopt, "Studio", "/Users/pat/Pictures"};
    own.setSlot(ssh, SlotID::source2());
    own.setScheduleHour(23);
    own.setScheduleMinute(58);
    own.setDeleteEnabled(true);
    own.setDeleteAfterDays(21);
    // Leftovers of an earlier export that must go.
    legacy->set(LegacySettings::folderKeys(2).path, "/old/web");
    legacy->set(LegacySettings::folderKeys(3).path, "/old/composed");
    legacy->set(LegacySettings::folderKeys(3).bookmark, QByteArray("old"));
    legacy->set("someOtherKeyOfVellomar", "kept");
    log.clear();

    LegacySettings::exportSettings(own, *legacy);

    const auto keys0 = LegacySettings::folderKeys(0);
    EXPECT_EQ(legacy->stringForKey(keys0.path), home.filePath("Dest"));
    EXPECT_TRUE(legacy->boolForKey(keys0.enable)) << "the destination is always on";
    EXPECT_EQ(legacy->dataForKey(keys0.bookmark), QByteArray("bookmark-bytes"));
    // The validity flag follows the bookmark. It is true here, where bytes were written, and false
    // for the source below that has none.
    EXPECT_EQ(legacy->object(keys0.isValid), QVariant(true));
    const auto keys1 = LegacySettings::folderKeys(1);
    EXPECT_EQ(legacy->object(keys1.enable), QVariant(false));
    // Without a bookmark the key is absent, not stored as empty data, while the validity and
    // enable keys are still written.
    EXPECT_FALSE(legacy->hasStoredValue(keys1.bookmark));
    EXPECT_EQ(legacy->object(keys1.isValid), QVariant(false));
    const auto keys2 = LegacySettings::folderKeys(2);
    EXPECT_FALSE(legacy->hasStoredValue(keys2.path)) << "an SSH source is left unset";
    EXPECT_EQ(legacy->object(keys2.enable), QVariant(false));
    const auto keys3 = LegacySettings::folderKeys(3);
    // This app has no third source, so the old path and bookmark are removed and the position is
    // switched off. Otherwise the older application would go on using /old/composed.
    EXPECT_FALSE(legacy->hasStoredValue(keys3.path));
    EXPECT_FALSE(legacy->hasStoredValue(keys3.bookmark));
    EXPECT_EQ(legacy->object(keys3.enable), QVariant(false));
    // Export touches only the keys it knows; the rest of the domain is left as it was.
    EXPECT_EQ(legacy->stringForKey("someOtherKeyOfVellomar"), "kept");

    // The minutes and log days were not set in this test, so 10 and 5 are the starting values of
    // the settings. They are written out all the same.
    EXPECT_EQ(legacy->object("prefBackupSourceImagesAfterMinutesOld"), QVariant(qint64(10)));
    EXPECT_EQ(legacy->object("prefEnableDeleteOldSourceImages"), QVariant(true));
    EXPECT_EQ(legacy->object("prefDeleteSourceImagesAfterDaysOld"), QVariant(qint64(21)));
    EXPECT_EQ(legacy->object("prefDoSaveLogs"), QVariant(true));
    EXPECT_EQ(legacy->object("prefDaysToSaveLogs"), QVariant(qint64(5)));
    // Only the time of day carries meaning. The date is a fixed day, 20 July 2015, and 23:58 local
    // time is stored as UTC.
    EXPECT_EQ(legacy->dateForKey("prefDailyScheduledTime2"), localTime(2015, 7, 20, 23, 58).toUTC());

    // Read back from the file, as the older application would.
    auto reread = std::make_shared<UserDefaults>(
        LegacySettings::siblingBundleID, std::make_shared<MemoryDefaultsStorage>(legacy->storedValues()));
    const Snapshot back = LegacySettings::snapshot(*reread);
    EXPECT_EQ(back.scheduleHour, 23);
    EXPECT_EQ(back.scheduleMinute, 58);
    EXPECT_TRUE(QFile::exists(home.filePath("Library/Preferences/com.orlenza.Vellomar.plist")));

    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains("setup|ForWeb is an SSH source — Vellomar can't use it, left unset there"));
    // The main images folder was exported as off, yet no "(off)" follows it here, because a
    // snapshot ignores the enable key of position 1.
    EXPECT_TRUE(lines.contains(
        "setup|settings copied TO Vellomar: Destination Backup Folder: " + home.filePath("Dest") +
        "; Backup Main Images Folder: " + home.filePath("Main") +
        "; Backup ForWebFolder: (not set); Backup ComposedImagesFolder: (not set); Back up "
        "files older than 10 minutes; Delete source files after 21 days; Save logs for 5 "
        "days; Schedule time 23:58"))
        << lines.join("\n").toStdString();
}

// The older domain has three source positions. Further sources are named in the log instead of
// being dropped silently.
TEST_F(LegacySettingsTest, exportLeavesOutSourcesBeyondTheThird) {
    ArchiveSettings &own = makeSettings();
    own.setSlot(folder(makeFolder("Dest")), SlotID::destination());
    own.setSlot(folder(makeFolder("S1")), SlotID::source1());
    own.setSlot(folder(makeFolder("S2")), SlotID::source2());
    own.setSlot(folder(makeFolder("S3")), SlotID::source3());
    const SlotID fourth = SlotID::makeNew();
    const SlotID fifth = SlotID::makeNew();
    own.setSlot(folder(makeFolder("S4")), fourth);
    own.setSlot(folder(makeFolder("S5")), fifth);
    // Only the fourth source gets a label. The log shortens "Backup Scanner" to "Scanner", and the
    // unlabelled fifth appears as "Source".
    SlotLabels::shared().setLabel(QStringLiteral("Backup Scanner"), fourth);
    log.clear();
    LegacySettings::exportSettings(own, *legacy);
    EXPECT_EQ(legacy->stringForKey(LegacySettings::folderKeys(3).path), home.filePath("S3"));
    EXPECT_TRUE(log.lines().contains("setup|Vellomar has room for 3 sources — Scanner, Source not copied"))
        << log.allText().toStdString();
}

// The marker key is set by the first attempt even if that attempt imports nothing, so later
// launches do not try again.
TEST_F(LegacySettingsTest, firstLaunchImportRunsOnceAndOnlyWithFolders) {
    // A delete switch alone makes a snapshot count as found, but the import at first launch asks
    // for more: at least one folder.
    legacy->set("prefEnableDeleteOldSourceImages", true);
    ArchiveSettings &own = makeSettings();
    ASSERT_TRUE(own.isFirstLaunch());
    EXPECT_FALSE(LegacySettings::firstLaunchImport(own, *ownDefaults, legacy.get()));
    EXPECT_TRUE(ownDefaults->boolForKey("importedFromVellomar"));
    EXPECT_FALSE(own.deleteEnabled()) << "rules without a folder are not imported";

    // A folder is there now, so the marker is the only thing left that stops the import.
    setPath(0, makeFolder("Dest"));
    EXPECT_FALSE(LegacySettings::firstLaunchImport(own, *ownDefaults, legacy.get())) << "tried once only";

    // Clearing the marker allows one more attempt, which takes the folder and the delete rule
    // together.
    ownDefaults->remove("importedFromVellomar");
    EXPECT_TRUE(LegacySettings::firstLaunchImport(own, *ownDefaults, legacy.get()));
    EXPECT_EQ(own.slot(SlotID::destination()).path, home.filePath("Dest"));
    EXPECT_TRUE(own.deleteEnabled());
}

// Builds a small imitation of /proc, with one directory per process and its name in a comm file,
// so the result does not depend on what runs on the test machine.
TEST_F(LegacySettingsTest, theRunningCheckLooksForTheProcessByName) {
    const QString proc = home.filePath("proc");
    // The lambda returns nothing because ASSERT_TRUE needs a void function. A failed assertion
    // leaves the lambda only, not the test.
    auto addProcess = [&](const QString &pid, const QByteArray &name) {
        QDir().mkpath(proc + "/" + pid);
        QFile comm(proc + "/" + pid + "/comm");
        ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
        comm.write(name + "\n");
    };
    addProcess("1", "systemd");
    // The name matches, but the directory is not a process number, so it must not count.
    addProcess("self", "vellomar");
    // Contains the name without being equal to it, so a prefix match would wrongly report the
    // application as running.
    addProcess("42", "vellomar-helper");
    EXPECT_FALSE(LegacySettings::siblingIsRunning(proc));
    // Upper case still matches, so the comparison ignores case.
    addProcess("4242", "VELLOMAR");
    EXPECT_TRUE(LegacySettings::siblingIsRunning(proc));
    // A process directory that does not exist reads as "not running", not as an error.
    EXPECT_FALSE(LegacySettings::siblingIsRunning(home.filePath("no-such-proc")));
}

} // namespace
