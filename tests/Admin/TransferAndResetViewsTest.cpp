// The transfer settings sheet and the factory-reset section, driven headless over real settings.
#include "Admin/AdminLock.h"
#include "Admin/FactoryReset.h"
#include "Admin/LegacySettings.h"
#include "AdminSettingsFixture.h"
#include "UI/Admin/FactoryResetSection.h"
#include "UI/Admin/TransferSettingsSheet.h"

#include "Platform/FakeClock.h"
#include "Platform/FakeLoginItem.h"
#include "Platform/FakeScheduledJobs.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Records/RunRecord.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Matches the visible text exactly and returns null when no button has it. Callers that click the
// result rely on the text being there; one test uses the null to prove that a button is missing.
QPushButton *buttonNamed(QMessageBox *box, const QString &text) {
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    return nullptr;
}

// Shared base of both view tests: real settings over the fixture's own defaults, with a fake
// clock.
class ViewsWithSettings : public AdminSettingsFixture {
protected:
    void SetUp() override {
        AdminSettingsFixture::SetUp();
        settings = std::make_unique<ArchiveSettings>(ownDefaults, std::make_shared<FakeClock>(),
                                                     &SlotLabels::shared());
    }
    void TearDown() override {
        AdminSettingsFixture::TearDown();
        // This state is reached through a free function and not through the fixture, so it has to
        // be reset here for the next test.
        resetFactoryResetLaunchState();
    }
    // Creates the folder on disk as well, so the slot points at something that exists.
    FolderSlot folder(const QString &name, const QString &savesTo = QString()) {
        FolderSlot slot;
        slot.path = makeFolder(name);
        if (!savesTo.isEmpty())
            slot.subfolder = savesTo;
        return slot;
    }
};

// The sheet reaches its surroundings only through callbacks that read the fixture's members when
// called. A test can therefore change a flag while the sheet is open and then ask it to look
// again.
class TransferSheetTest : public ViewsWithSettings {
protected:
    std::unique_ptr<TransferSettingsSheet> makeSheet() {
        TransferSettingsSheet::Environment environment;
        // A null suite stands for a computer on which the older domain cannot be opened.
        environment.openSuite = [this] { return suiteAvailable ? legacy : nullptr; };
        environment.isRunning = [this] { return backupRunning; };
        environment.siblingIsRunning = [this] { return vellomarRunning; };
        auto sheet = std::make_unique<TransferSettingsSheet>(*settings, environment);
        sheet->show();
        return sheet;
    }
    // Runs one whole question and answer. requestCopy returns while the box is still open, so the
    // click can follow in the same thread, and the event loop then runs until the box is gone. The
    // button text must exist in the box.
    void confirm(TransferSettingsSheet &sheet, TransferSettingsSheet::Direction direction,
                 const QString &button) {
        sheet.requestCopy(direction);
        ASSERT_TRUE(sheet.confirmationBox());
        buttonNamed(sheet.confirmationBox(), button)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.confirmationBox(); }, 60000));
    }

    // Kept in memory, so these tests can see exactly which values the sheet wrote.
    std::shared_ptr<UserDefaults> legacy = std::make_shared<UserDefaults>(
        LegacySettings::siblingBundleID, std::make_shared<MemoryDefaultsStorage>());
    bool suiteAvailable = true;
    bool backupRunning = false;
    bool vellomarRunning = false;
};

TEST_F(TransferSheetTest, withoutVellomarNothingIsListedAndOnlyCopyingToItIsPossible) {
    suiteAvailable = false;
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->listedLines(), QStringList{"No Vellomar settings found on this computer."});
    EXPECT_FALSE(sheet->copyFromButton()->isEnabled());
    EXPECT_FALSE(sheet->copyToButton()->isEnabled()) << "no destination chosen yet";
    // No refresh follows: the sheet takes up the change of settings by itself and enables the
    // button.
    settings->setSlot(folder("Archive"), SlotID::destination());
    EXPECT_TRUE(sheet->copyToButton()->isEnabled());
    EXPECT_TRUE(sheet->noteTexts().isEmpty());

    // A confirmed copy with no domain to write does nothing and says nothing.
    confirm(*sheet, TransferSettingsSheet::Direction::toOld, "Replace");
    // There was no suite to write to, so the sheet must not claim that anything was copied.
    EXPECT_FALSE(sheet->doneText());
}

// A running application would write its own values over the copied ones, so the button stays off
// and a note says why.
TEST_F(TransferSheetTest, aRunningVellomarBlocksCopyingToItUntilItQuits) {
    settings->setSlot(folder("Archive"), SlotID::destination());
    vellomarRunning = true;
    auto sheet = makeSheet();
    EXPECT_FALSE(sheet->copyToButton()->isEnabled());
    EXPECT_TRUE(
        sheet->noteTexts().contains("Vellomar is running. Quit it before copying settings to it — it would "
                                    "overwrite them when it next saves."));
    vellomarRunning = false;
    sheet->refresh(); // what coming back to the front does
    EXPECT_TRUE(sheet->copyToButton()->isEnabled());
    EXPECT_TRUE(sheet->noteTexts().isEmpty());
}

// Both directions are possible at first, which shows that the running backup alone disables them.
TEST_F(TransferSheetTest, aRunningBackupDisablesBothCopies) {
    settings->setSlot(folder("Archive"), SlotID::destination());
    legacy->set(LegacySettings::folderKeys(0).path, makeFolder("OldArchive"));
    auto sheet = makeSheet();
    EXPECT_TRUE(sheet->copyFromButton()->isEnabled());
    EXPECT_TRUE(sheet->copyToButton()->isEnabled());
    backupRunning = true;
    // Enough to re-read the busy state; the list of older settings does not have to be read again
    // for this.
    sheet->updateState();
    EXPECT_FALSE(sheet->copyFromButton()->isEnabled());
    EXPECT_FALSE(sheet->copyToButton()->isEnabled());
}

// Two things are lost on the way: the fourth source, for which there is no position, and the
// custom folder name of the second source. Both are told before anything is copied, in this order.
TEST_F(TransferSheetTest, notesNameWhatCannotTravel) {
    settings->setSlot(folder("Archive"), SlotID::destination());
    settings->setSlot(folder("Main"), SlotID::source1());
    // Only this slot has a "Saves to" name, so ForWeb is the only source the second note mentions.
    settings->setSlot(folder("Web", "Website"), SlotID::source2());
    settings->setSlot(folder("Composed"), SlotID::source3());
    const SlotID fourth = SlotID::makeNew();
    settings->setSlot(folder("Scans"), fourth);
    SlotLabels::shared().setLabel(QStringLiteral("Backup Scanner"), fourth);
    auto sheet = makeSheet();
    EXPECT_EQ(
        sheet->noteTexts(),
        (QStringList{
            "Vellomar has room for 3 sources. Copying to it leaves out Scanner.",
            "Vellomar backs up into each folder’s own name, not the “Saves to” folder set for ForWeb."}));
}

TEST_F(TransferSheetTest, copyingToVellomarShowsWhatItNowHolds) {
    settings->setSlot(folder("Archive"), SlotID::destination());
    settings->setSlot(folder("Main"), SlotID::source1());
    settings->setSlot(folder("Web"), SlotID::source2());
    settings->setSlot(folder("Composed"), SlotID::source3());
    // A fourth source that must not show up in the list after the copy.
    settings->setSlot(folder("Scans"), SlotID::makeNew());
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->listedLines(), QStringList{"No Vellomar settings found on this computer."});

    // Goes through the whole question first, to prove that opening the box writes nothing by
    // itself.
    confirm(*sheet, TransferSettingsSheet::Direction::toOld, "Cancel");
    EXPECT_TRUE(legacy->storedValues().isEmpty()) << "cancelling changes nothing";

    // Done step by step instead of through confirm(), because the texts have to be read while the
    // box is open.
    sheet->requestCopy(TransferSettingsSheet::Direction::toOld);
    EXPECT_EQ(sheet->confirmationBox()->text(), "Replace Vellomar's settings?");
    EXPECT_EQ(sheet->confirmationBox()->informativeText(),
              "Vellomar's folders and rules will be replaced with this app's. Its schedule stays as it is — "
              "set it in "
              "Vellomar.");
    buttonNamed(sheet->confirmationBox(), "Replace")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->confirmationBox(); }, 60000));

    // The list is read again after the copy, so it shows what the older domain now holds and no
    // longer says that nothing was found.
    const QStringList lines = sheet->listedLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "Destination Backup Folder: " + home.filePath("Archive"));
    EXPECT_EQ(lines[3], "Backup ComposedImagesFolder: " + home.filePath("Composed"));
    EXPECT_FALSE(lines.join("\n").contains("Scans"));
    EXPECT_EQ(sheet->doneText(), "Copied to Vellomar.");
    EXPECT_TRUE(sheet->noteTexts().contains("Copied to Vellomar."));
}

// Follows stored keys through the list and the question into this app's settings. The time of day
// arrives as 6:05, but the schedule stays off.
TEST_F(TransferSheetTest, copyingFromVellomarTakesFoldersAndRulesButNotTheScheduleSwitch) {
    legacy->set(LegacySettings::folderKeys(0).path, makeFolder("OldArchive"));
    legacy->set(LegacySettings::folderKeys(1).path, makeFolder("OldMain"));
    legacy->set("prefEnableDeleteOldSourceImages", true);
    legacy->set("prefDeleteSourceImagesAfterDaysOld", qint64(45));
    legacy->set("prefDailyScheduledTime2", QDateTime(QDate(2015, 7, 20), QTime(6, 5), Qt::LocalTime).toUTC());
    auto sheet = makeSheet();
    // Four folder lines, which are listed even for the two positions without a path, then one line
    // for deletion and one for the schedule time.
    EXPECT_EQ(sheet->listedLines().size(), 6);

    sheet->requestCopy(TransferSettingsSheet::Direction::fromOld);
    EXPECT_EQ(sheet->confirmationBox()->text(), "Replace this app's settings?");
    EXPECT_EQ(sheet->confirmationBox()->informativeText(),
              "Kestrune's folders and rules will be replaced with Vellomar's, shown in the list.");
    buttonNamed(sheet->confirmationBox(), "Replace")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->confirmationBox(); }, 60000));

    EXPECT_EQ(sheet->doneText(), "Copied from Vellomar.");
    EXPECT_EQ(settings->slot(SlotID::destination()).path, home.filePath("OldArchive"));
    EXPECT_EQ(settings->slot(SlotID::source1()).path, home.filePath("OldMain"));
    EXPECT_TRUE(settings->deleteEnabled());
    EXPECT_EQ(settings->deleteAfterDays(), 45);
    EXPECT_EQ(settings->scheduleHour(), 6);
    EXPECT_EQ(settings->scheduleMinute(), 5);
    EXPECT_FALSE(settings->scheduleEnabled());
}

// A number of days without its switch does not count as found, so the sheet acts as if the domain
// were empty and offers nothing to copy.
TEST_F(TransferSheetTest, onlyADayCountIsNotWorthCopyingFrom) {
    legacy->set("prefDeleteSourceImagesAfterDaysOld", qint64(30));
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->listedLines(), QStringList{"No Vellomar settings found on this computer."});
    EXPECT_FALSE(sheet->copyFromButton()->isEnabled());
}

// Drives the reset section with fakes for the login item, the scheduled jobs, the password store
// and the clock, so a test reset does not touch the real ones. Relaunching only adds to a counter.
class ResetSectionTest : public ViewsWithSettings {
protected:
    std::unique_ptr<FactoryResetSection> makeSection() {
        FactoryResetSection::Environment environment;
        environment.services.loginItem = std::make_shared<FakeLoginItem>();
        environment.services.scheduledJobs = std::make_shared<FakeScheduledJobs>();
        environment.services.passwordStore = std::make_shared<MemoryAdminPasswordStore>();
        environment.services.clock = std::make_shared<FakeClock>();
        // Read again at each call, so a test can start a "backup" while the question is open.
        environment.isBusy = [this] { return busy; };
        environment.relaunch = [this] { ++relaunches; };
        auto section = std::make_unique<FactoryResetSection>(environment);
        section->show();
        return section;
    }
    // Opens the question, presses the named button and waits for the box to close. By then the
    // reset has run, and the caller can look at its results.
    void answer(FactoryResetSection &section, const QString &button) {
        section.confirmAndReset();
        ASSERT_TRUE(section.confirmationBox());
        buttonNamed(section.confirmationBox(), button)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !section.confirmationBox(); }, 60000));
    }
    bool busy = false;
    int relaunches = 0;
};

TEST_F(ResetSectionTest, saysWhatItDoesAndRefusesWhileBusy) {
    auto section = makeSection();
    EXPECT_EQ(section->title(), "Reset to Factory");
    EXPECT_EQ(section->textLabel()->text(),
              "Clears every setting so Kestrune starts like on a new computer. Your backups and files stay.");
    EXPECT_TRUE(section->resetButton()->isEnabled());
    EXPECT_EQ(section->resetButton()->text(), "Reset to Factory…");
    busy = true;
    // The section does not watch the busy flag; it changes its text and button when told to
    // update.
    section->updateState();
    EXPECT_EQ(section->textLabel()->text(), "Not while a backup or send is running.");
    EXPECT_FALSE(section->resetButton()->isEnabled());
}

TEST_F(ResetSectionTest, cancellingChangesNothing) {
    auto section = makeSection();
    section->confirmAndReset();
    QMessageBox *box = section->confirmationBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Reset to Factory?");
    EXPECT_TRUE(box->informativeText().startsWith(
        "Removes: every setting (destination, sources, this computer's role)"));
    EXPECT_TRUE(box->informativeText().contains("\n\nKeeps: "));
    // Pressing Return without reading must not erase anything.
    EXPECT_EQ(box->defaultButton()->text(), "Cancel") << "Return cancels";
    buttonNamed(box, "Cancel")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->confirmationBox(); }, 60000));
    // Compares the whole log, so a cancelled question may leave these two lines and nothing more.
    EXPECT_EQ(log.lines(), (QStringList{"admin|reset to factory: asking to confirm",
                                        "admin|reset to factory: cancelled"}));
    // The marker file is what schedules the settings for clearing, so its absence shows that
    // nothing will be cleared later.
    EXPECT_FALSE(QFile::exists(factoryResetMarkerPath()));
    EXPECT_EQ(relaunches, 0);
}

// With no problem to report there is no second question: the marker is written and the relaunch
// follows exactly once.
TEST_F(ResetSectionTest, aCleanResetRelaunchesAtOnce) {
    auto section = makeSection();
    answer(*section, "Reset to Factory");
    EXPECT_TRUE(QFile::exists(factoryResetMarkerPath()));
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(section->showingProblems());
}

TEST_F(ResetSectionTest, aBackupStartedDuringTheQuestionStopsTheReset) {
    auto section = makeSection();
    section->confirmAndReset();
    // Set after the question was opened, so only a second check of the busy state, made after the
    // click, can stop the reset.
    busy = true;
    buttonNamed(section->confirmationBox(), "Reset to Factory")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->confirmationBox(); }, 60000));
    EXPECT_FALSE(QFile::exists(factoryResetMarkerPath()));
    EXPECT_EQ(relaunches, 0);
}

// Two failures in turn. A history that cannot be removed still leaves the marker, so a relaunch is
// offered. A marker that cannot be written means the settings will not be cleared, so a relaunch
// would achieve nothing and is not offered.
TEST_F(ResetSectionTest, problemsAreShownAndRelaunchIsOfferedOnlyWithAMarker) {
    // Puts a directory with something in it where the history file belongs, so removing it as a
    // file fails.
    QDir().mkpath(RunRecord::historyFilePath() + "/blocked");
    auto section = makeSection();
    answer(*section, "Reset to Factory");
    ASSERT_TRUE(section->showingProblems());
    EXPECT_EQ(section->problemsBox()->text(), "Reset to Factory");
    EXPECT_EQ(section->problemsBox()->informativeText(), "The backup history couldn't be removed.");
    EXPECT_TRUE(section->relaunchAfterProblems());
    QPushButton *relaunch = buttonNamed(section->problemsBox(), "Relaunch");
    ASSERT_TRUE(relaunch);
    // The relaunch waits for this click, so the person can read the problem first.
    relaunch->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->showingProblems(); }, 60000));
    EXPECT_EQ(relaunches, 1);

    // Without a marker the settings stay, and the alert only closes.
    QFile::remove(factoryResetMarkerPath());
    // The same trick at the marker's path: a directory there keeps the marker file from being
    // written.
    QDir().mkpath(factoryResetMarkerPath() + "/blocked");
    answer(*section, "Reset to Factory");
    ASSERT_TRUE(section->showingProblems());
    // Checks only the end of the text, because the history is still blocked and its own message
    // may come first.
    EXPECT_TRUE(section->problemsBox()->informativeText().endsWith(
        "The settings couldn't be scheduled for clearing, so they were left as they are."));
    EXPECT_FALSE(buttonNamed(section->problemsBox(), "Relaunch"));
    buttonNamed(section->problemsBox(), "OK")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->showingProblems(); }, 60000));
    // Still the one relaunch from the first part; closing the alert with OK adds none.
    EXPECT_EQ(relaunches, 1);
}

} // namespace
