// The Advanced tab over a live model: the daily schedule set and turned off through the fake
// scheduled-job service, its failure and conflict alerts, the repeat interval, start-up choices,
// logs, the admin password section and the recent backups.
#include "WindowFixture.h"

#include "App/Scheduler.h"
#include "Platform/PropertyList.h"
#include "QuorCore/AppVersionInfo.h"
#include "Records/TimeTexts.h"
#include "UI/Common/NumberField.h"
#include "UI/Common/SettingsSection.h"
#include "UI/History/ExpandableHistoryList.h"
#include "UI/MainWindow/AdminPasswordSection.h"
#include "UI/MainWindow/AdvancedTabView.h"
#include "UI/MainWindow/LogDaysRow.h"
#include "UI/MainWindow/ScheduleTimeSheet.h"
#include "UI/MainWindow/StartupSettingsSection.h"
#include "UI/RecentRuns/RecentBackupsSection.h"
#include "UI/RecentRuns/RunDetail.h"
#include "UI/RecentRuns/RunLine.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

namespace {

// A check box or radio button takes clicks on its box and title only, not across its whole width.
void clickBox(QAbstractButton *button) {
    // Six pixels in from the left at half height lands on the indicator: a box 20 high is clicked
    // at (6, 10). Without a point, QTest::mouseClick would aim at the middle of the widget, which
    // falls past the title once the layout stretches the control across the tab, and the click
    // would then change nothing.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The label must match exactly, typographic apostrophe included. Callers click the result without
// testing it for null, so a reworded button has to be reworded in the tests too.
QAbstractButton *buttonNamed(QMessageBox *box, const QString &text) {
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Tests call build() themselves rather than getting a ready window, so that stored defaults, the
// login item's status and the like can be put in place beforehand. advanced() comes after build(),
// since it works on the content view of the built window.
class SettingsTabsTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    }
    // Pending work is settled between choosing the tab and reading its content, so the widget
    // returned is the one that stays. The cast gives null if some other view is showing. Tests
    // keep this pointer across many model changes, so they also rely on the tab updating in place
    // instead of being replaced.
    AdvancedTabView *advanced() {
        content()->setTab(ContentView::Tab::advanced);
        settle();
        return qobject_cast<AdvancedTabView *>(content()->tabContent());
    }
};

// One continuous run from off to on and back to off; each half starts from the state the previous
// one left, so the steps can't be reordered. Every change is checked in the settings, in the job
// service, in the job file on disk and in the tab's own labels.
TEST_F(SettingsTabsTest, dailyScheduleIsSetAndTurnedOffThroughTheScheduler) {
    build();
    AdvancedTabView *tab = advanced();
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->dailyToggle()->isChecked());
    EXPECT_EQ(tab->dailyTimeLabel()->text(), QStringLiteral("(not set)"));
    EXPECT_FALSE(tab->turnOffButton()->isEnabled());
    EXPECT_EQ(tab->nextRunLabel()->text(), QStringLiteral("Next run: (not scheduled)"));
    EXPECT_EQ(tab->lastRunLabel()->text(), QStringLiteral("Last run: (not yet)"));
    EXPECT_EQ(tab->useThisCopyButton(), nullptr) << "no schedule line while the daily backup is off";
    grab(QStringLiteral("advanced-tab"));

    QTest::mouseClick(tab->setupButton(), Qt::LeftButton);
    ScheduleTimeSheet *sheet = tab->timeSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Run the backup every day at:"));
    // The picker offers 23:58 although the label beside it still reads "(not set)": a suggested
    // time alone doesn't count as a schedule.
    EXPECT_EQ(sheet->picker()->time(), QTime(23, 58));
    // A time different from the offered 23:58 shows that the picked value is stored and not the
    // suggestion.
    sheet->picker()->setTime(QTime(6, 30));
    QTest::mouseClick(sheet->setButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model->settings().scheduleEnabled());
    EXPECT_EQ(model->settings().scheduleHour(), 6);
    EXPECT_EQ(model->settings().scheduleMinute(), 30);
    // The service's entry and the file are separate things: a job the service knows without a
    // file, or a file it never loaded, would pass just one of these two checks.
    EXPECT_TRUE(jobs->installed(Scheduler::label).has_value());
    EXPECT_TRUE(QFile::exists(Scheduler::jobFilePath()));
    EXPECT_TRUE(tab->dailyToggle()->isChecked());
    // The expected text comes from the shared formatter, so this checks which time is shown
    // without fixing the clock format here.
    EXPECT_EQ(tab->dailyTimeLabel()->text(), TimeTexts::scheduleTimeText(6, 30));
    EXPECT_TRUE(tab->turnOffButton()->isEnabled());
    // The exact text depends on the moment the test runs, so just the disappearance of the
    // placeholder is checked.
    EXPECT_NE(tab->nextRunLabel()->text(), QStringLiteral("Next run: (not scheduled)"));
    EXPECT_EQ(tab->conflictAlert(), nullptr);
    // This has to be an assertion that stops the test, because the next line dereferences the
    // optional.
    ASSERT_TRUE(tab->scheduledCopy().has_value());
    EXPECT_EQ(tab->scheduledCopy()->kind, ScheduledAppCopy::Kind::thisCopy) << "the job opens this copy";
    EXPECT_EQ(tab->useThisCopyButton(), nullptr);
    const QStringList lines = logs.messages(QStringLiteral("settings"));
    EXPECT_TRUE(lines.contains(QStringLiteral("daily schedule: off → on")))
        << lines.join(QLatin1Char('\n')).toStdString();

    QTest::mouseClick(tab->turnOffButton(), Qt::LeftButton);
    // The dialog can be read right after the click, so opening it doesn't block. An exec() style
    // dialog would hold the test inside mouseClick.
    QMessageBox *dialog = tab->turnOffDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Turn off the daily backup?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("Backups will then only run when you click Backup Now."));
    buttonNamed(dialog, QStringLiteral("Disable"))->click();
    settle();
    EXPECT_FALSE(model->settings().scheduleEnabled());
    EXPECT_FALSE(jobs->installed(Scheduler::label).has_value());
    EXPECT_FALSE(QFile::exists(Scheduler::jobFilePath()));
    EXPECT_EQ(model->settings().scheduleHour(), 6) << "the stored time stays";
    // The stored hour is still 6, yet the label is back to "(not set)": it follows the enabled
    // flag and not the stored time.
    EXPECT_EQ(tab->dailyTimeLabel()->text(), QStringLiteral("(not set)"));
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule")).contains(QStringLiteral("daily backup removed")));
}

// The job is installed straight through Scheduler, with a path that doesn't exist, so the tab
// hears nothing of it. The flag is switched on by hand because the tab has no schedule line while
// the daily backup is off, and refreshScheduledCopy() makes the tab read the job again.
TEST_F(SettingsTabsTest, aJobPinnedToAnotherCopyOffersUseThisCopy) {
    build();
    AdvancedTabView *tab = advanced();
    model->settings().setScheduleEnabled(true);
    ASSERT_TRUE(
        Scheduler::install(services.scheduler, 23, 58, QStringLiteral("/opt/old-kestrune/bin/kestrune")));
    tab->refreshScheduledCopy();
    settle();
    ASSERT_EQ(tab->scheduledCopy()->kind, ScheduledAppCopy::Kind::missing);
    // findText gives a node without a widget when nothing matches, so the widget is what gets
    // tested; on failure the whole widget tree is printed to show what was there instead.
    EXPECT_TRUE(
        WidgetTree::findText(tab, QStringLiteral("The daily schedule opens a copy that no longer exists: "
                                                 "/opt/old-kestrune/bin/kestrune"))
            .widget)
        << tree().toStdString();
    QPushButton *use = tab->useThisCopyButton();
    ASSERT_NE(use, nullptr);
    QTest::mouseClick(use, Qt::LeftButton);
    settle();
    EXPECT_EQ(tab->scheduledCopy()->kind, ScheduledAppCopy::Kind::thisCopy);
    EXPECT_EQ(tab->useThisCopyButton(), nullptr);
    // The path is read back from the installed job, which proves that the click rewrote the job
    // and didn't merely hide the warning.
    EXPECT_EQ(Scheduler::scheduledAppPath(), QStringLiteral("/opt/kestrune/bin/kestrune"));

    // Locked, the button is disabled; the version line stays.
    ASSERT_TRUE(
        Scheduler::install(services.scheduler, 23, 58, QStringLiteral("/opt/old-kestrune/bin/kestrune")));
    // The click above repaired the job and so removed the button; the stale path has to be
    // installed again before there is a button to see disabled.
    tab->refreshScheduledCopy();
    // The application locks only while an admin password exists, so the password is set first.
    ASSERT_TRUE(AdminLock::shared().setPassword(QStringLiteral("studio42")));
    AdminLock::shared().lock(QStringLiteral("test"));
    settle();
    // The button is asked for again, since the earlier one went away with the repair and the
    // pointer kept in "use" may be stale.
    ASSERT_NE(tab->useThisCopyButton(), nullptr);
    EXPECT_FALSE(tab->useThisCopyButton()->isEnabled());
    const WidgetNode version = WidgetTree::findText(tab, AppVersionInfo::current().shownTitleLine());
    ASSERT_TRUE(version.widget);
    EXPECT_TRUE(version.enabled);
}

// The first time, 7:00, is installed successfully, and the failure is armed only afterwards. The
// flag is therefore known to be on, and finding it off at the end is the work of the failed second
// install and not just the starting value.
TEST_F(SettingsTabsTest, aFailedInstallTurnsTheDailyBackupOffWithAnAlert) {
    build();
    AdvancedTabView *tab = advanced();
    tab->setDailyTime(7, 0);
    ASSERT_TRUE(model->settings().scheduleEnabled());
    jobs->setFailure(QStringLiteral("systemctl said no"));
    tab->setDailyTime(8, 15);
    settle();
    EXPECT_FALSE(model->settings().scheduleEnabled());
    // Hour 8 with the flag off shows that a failed install undoes the switch alone and doesn't
    // roll the time back to 7.
    EXPECT_EQ(model->settings().scheduleHour(), 8) << "the new time stays stored";
    QMessageBox *alert = tab->failureAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn’t set up the daily backup"));
    // The service's own words, "systemctl said no", stay out of the alert; the person is pointed
    // to the log instead.
    EXPECT_EQ(alert->informativeText(), QStringLiteral("See the log for details."));
    EXPECT_EQ(tab->conflictAlert(), nullptr);
}

TEST_F(SettingsTabsTest, theOlderApplicationsOwnScheduleRaisesTheConflictAlert) {
    build();
    // The directory for job files may not exist yet in the test's home, and QFile::open doesn't
    // create missing directories.
    QDir().mkpath(QFileInfo(Scheduler::siblingJobFilePath()).absolutePath());
    {
        // The braces end the file's life here: its destructor flushes and closes it, so the whole
        // content is on disk before the tab gets to read it.
        QFile file(Scheduler::siblingJobFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Hour 22 and minute 5 are chosen so that the alert has to pad the minute: "22:05" and not
        // "22:5".
        file.write(PropertyList::toXml(
            {{QStringLiteral("Label"), Scheduler::siblingLabel},
             {QStringLiteral("StartCalendarInterval"),
              QVariantMap{{QStringLiteral("Hour"), qint64(22)}, {QStringLiteral("Minute"), qint64(5)}}}}));
    }
    AdvancedTabView *tab = advanced();
    EXPECT_EQ(tab->conflictAlert(), nullptr) << "opening the tab does not look";
    // Setting a time is what triggers the search for the other schedule, and the alert is there by
    // the time the call returns, so no settle() is needed before reading it.
    tab->setDailyTime(6, 0);
    QMessageBox *alert = tab->conflictAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Vellomar also backs up every day at 22:05"));
    // The button is spelled with a typographic apostrophe and the log line below with a straight
    // one; both are compared exactly, so neither may be tidied to match the other.
    buttonNamed(alert, QStringLiteral("Turn Off Vellomar’s Schedule"))->click();
    settle();
    EXPECT_FALSE(QFile::exists(Scheduler::siblingJobFilePath()));
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule"))
                    .contains(QStringLiteral("turned off Vellomar's own daily backup")));
}

// Goes through the repeat interval in order: off with its default of 60, switched on, a number
// below the range, the same number committed twice, and finally a fraction in test mode. Later
// steps rely on the interval staying switched on and on the value stored before them.
TEST_F(SettingsTabsTest, repeatIntervalFieldsAndUnit) {
    build();
    AdvancedTabView *tab = advanced();
    // The field shows its number even while disabled, so the default can be read before the repeat
    // is switched on.
    EXPECT_FALSE(tab->repeatField()->isEnabled());
    EXPECT_EQ(tab->repeatField()->text(), QStringLiteral("60"));
    EXPECT_EQ(tab->repeatUnitLabel()->text(), QStringLiteral("minutes while Kestrune is running"));
    clickBox(tab->repeatToggle());
    EXPECT_TRUE(model->settings().repeatEnabled());
    EXPECT_NE(model->repeatTimer(), nullptr);
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule"))
                    .contains(QStringLiteral("repeat every 60 min after each run ends")));
    EXPECT_TRUE(tab->repeatField()->isEnabled());

    tab->repeatField()->setFocus();
    tab->repeatField()->setText(QStringLiteral("2"));
    QTest::keyClick(tab->repeatField(), Qt::Key_Return);
    // The typed 2 lies under the minimum of 5, so committing stores 5 instead of rejecting the
    // entry or keeping the old 60.
    EXPECT_EQ(model->settings().repeatMinutes(), 5) << "clamped to the field's lower end";
    // The Return that commits the number must not also set off a backup.
    EXPECT_FALSE(model->isRunning());
    // Clearing here leaves just the lines of the second commit, so an empty "settings" list really
    // means that nothing was written again.
    logs.clear();
    // Committing the stored number writes nothing but re-arms the timer.
    QTest::keyClick(tab->repeatField(), Qt::Key_Return);
    EXPECT_TRUE(logs.messages(QStringLiteral("settings")).isEmpty());
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule"))
                    .contains(QStringLiteral("repeat every 5 min after each run ends")));

    // In test mode the field takes fractions of a minute and the unit spells out the seconds.
    defaults->set(QStringLiteral("showDiagnostics"), true);
    settle();
    // The field is asked for again after the switch, because the change of mode may have put
    // another widget in its place.
    CommitField *decimal = tab->repeatField();
    EXPECT_EQ(decimal->fractionDigits(), 3);
    decimal->setFocus();
    decimal->setText(QStringLiteral("7.5"));
    QTest::keyClick(decimal, Qt::Key_Return);
    EXPECT_EQ(model->settings().repeatMinutes(), 7.5);
    // 7.5 minutes times 60 gives the 450 seconds in the unit text. 7.5 has an exact binary form,
    // so the plain comparison of the stored number above is sound.
    EXPECT_EQ(tab->repeatUnitLabel()->text(), QStringLiteral("minutes (450 secs) while Kestrune is running"));
}

// 7.9 has to show as "7": the fraction is cut off, since rounding would give "8" and claim a
// longer wait than the stored one.
TEST_F(SettingsTabsTest, aStoredFractionalIntervalShowsItsWholePartOutsideTestMode) {
    preset.insert(QStringLiteral("repeatMinutes"), 7.9);
    preset.insert(QStringLiteral("showDiagnostics"), true);
    build();
    defaults->set(QStringLiteral("showDiagnostics"), false);
    // Written again after test mode went off, so that the fraction is what the store holds when
    // the tab is built, whatever the switch did to the preset value.
    model->settings().setRepeatMinutes(7.9);
    AdvancedTabView *tab = advanced();
    EXPECT_EQ(tab->repeatField()->text(), QStringLiteral("7"));
}

TEST_F(SettingsTabsTest, startupSettingsChooseWhatShowsAtStart) {
    // Set before build(), so that the section finds the login item unregistered from the start.
    loginItem->setStatus(LoginItem::Status::notRegistered);
    build();
    StartupSettingsSection *startup = advanced()->startupSection();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->section()->title(), QStringLiteral("When Kestrune Starts"));
    EXPECT_FALSE(startup->loginBox()->isChecked());
    EXPECT_EQ(startup->loginBox()->toolTip(), StartupSettingsSection::loginHelp(false));
    // Neither key stored: the menu bar only, with the hidden-start picker showing its default.
    EXPECT_TRUE(startup->startOption(StartupSettingsSection::StartWindow::menuBar)->isChecked());
    // isVisibleTo asks whether the picker would show if the window does, so it catches a picker
    // hidden by the section without depending on the window itself being on screen.
    EXPECT_TRUE(startup->hiddenStartPicker()->isVisibleTo(window.get()));
    EXPECT_TRUE(startup->hiddenStartOption(QStringLiteral("beacon"))->isChecked());
    EXPECT_EQ(startup->startOption(StartupSettingsSection::StartWindow::small)->text(),
              QStringLiteral("The panel-size window — folders, last/next backup, Backup Now"));
    ASSERT_NE(startup->dockToggle(), nullptr);
    ASSERT_NE(startup->keepOnTopToggle(), nullptr);

    // Any style but the default "beacon" will do: choosing the default would not prove that the
    // click stored something.
    clickBox(startup->hiddenStartOption(QStringLiteral("flyIn")));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("hiddenStartStyle")), QStringLiteral("flyIn"));
    EXPECT_TRUE(
        logs.messages(QStringLiteral("settings")).contains(QStringLiteral("hidden start style: flyIn")));

    // The full-size window is kept in two keys, its own name and the flag for showing a window at
    // launch. They have to change together, as the next choices show by turning the flag off
    // again.
    clickBox(startup->startOption(StartupSettingsSection::StartWindow::full));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("startWindow")), QStringLiteral("full"));
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("showWindowAtLaunch")));
    EXPECT_FALSE(startup->hiddenStartPicker()->isVisibleTo(window.get()));
    EXPECT_TRUE(logs.messages(QStringLiteral("settings"))
                    .contains(QStringLiteral("at start, show: full-size window")));
    clickBox(startup->startOption(StartupSettingsSection::StartWindow::small));
    // The flag is off for the small window too, so it stands for the full-size window alone and
    // can't tell the small window from the menu bar.
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("showWindowAtLaunch")));
    clickBox(startup->startOption(StartupSettingsSection::StartWindow::menuBar));
    EXPECT_TRUE(startup->hiddenStartOption(QStringLiteral("flyIn"))->isChecked())
        << "the stored style comes back";

    // A login item that waits for approval shows off right after it was turned on.
    loginItem->setFailure(QStringLiteral("requires approval"));
    // The box is clicked on, but the registration fails, so it has to fall back to the real status
    // instead of keeping the tick. Once the failure is cleared, the same click sticks.
    clickBox(startup->loginBox());
    EXPECT_FALSE(startup->loginBox()->isChecked());
    loginItem->setFailure(QString());
    clickBox(startup->loginBox());
    EXPECT_TRUE(startup->loginBox()->isChecked());
    EXPECT_TRUE(logs.messages(QStringLiteral("app")).contains(QStringLiteral("open at login on")));

    clickBox(startup->keepOnTopToggle());
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("popOutWindow.keepOnTop")));
    EXPECT_TRUE(
        logs.messages(QStringLiteral("settings")).contains(QStringLiteral("small window kept on top: on")));
    EXPECT_EQ(
        startup->keepOnTopToggle()->toolTip(),
        QStringLiteral("The small window floats above every other app's windows, so the map stays in view."));

    // Locked: the whole section, its toggles included, is disabled.
    AdminLock &lock = AdminLock::shared();
    ASSERT_TRUE(lock.setPassword(QStringLiteral("studio42")));
    lock.lock(QStringLiteral("test"));
    // There is no settle() in between: the section has to be disabled by the time lock() returns,
    // leaving no moment in which a locked setting still takes a click.
    EXPECT_FALSE(startup->dockToggle()->isEnabled());
    EXPECT_FALSE(startup->loginBox()->isEnabled());
}

TEST_F(SettingsTabsTest, logsRowAndHundredths) {
    build();
    AdvancedTabView *tab = advanced();
    auto *row = tab->findChild<LogDaysRow *>();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->saveBox()->isChecked());
    EXPECT_EQ(row->daysField()->text(), QStringLiteral("5"));
    // Both ends of the range are tried: 0 is raised to 1 and 400 is lowered to 365. The typed text
    // is added to a failure message to tell the two rounds apart.
    for (const auto &[typed, stored] : {std::pair{"0", 1}, std::pair{"400", 365}}) {
        row->daysField()->setFocus();
        row->daysField()->setText(QString::fromLatin1(typed));
        QTest::keyClick(row->daysField(), Qt::Key_Return);
        EXPECT_EQ(model->settings().logDays(), stored) << typed;
    }
    clickBox(row->saveBox());
    EXPECT_FALSE(model->settings().saveLogs());
    // With saving off the number of days has no effect, so its field is disabled along with it.
    EXPECT_FALSE(row->daysField()->isEnabled());

    auto *hundredths = tab->findChild<QCheckBox *>(QStringLiteral("showHundredths"));
    ASSERT_NE(hundredths, nullptr);
    EXPECT_EQ(hundredths->text(), QStringLiteral("Show times to a hundredth of a second (10:04:31.27)"));
    clickBox(hundredths);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("showHundredths")));
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .contains(QStringLiteral("times on screen: with hundredths of a second")));
}

// Follows the password through a refused check, a check that could not run, setting, locking and
// removal. The fake authorizer's answer is changed before each click on Set, and its reply arrives
// later, so every outcome is waited for.
TEST_F(SettingsTabsTest, adminPasswordSection) {
    build();
    auto *section = advanced()->findChild<AdminPasswordSection *>();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->stateText()->text(), QStringLiteral("Not set — anyone can change the setup."));
    EXPECT_TRUE(section->setButton()->isVisibleTo(window.get()));
    EXPECT_FALSE(section->changeButton()->isVisibleTo(window.get()));
    EXPECT_FALSE(section->removeButton()->isVisibleTo(window.get()));

    // Without an administrator's confirmation no sheet opens.
    authorizer->setAnswer(false);
    QTest::mouseClick(section->setButton(), Qt::LeftButton);
    // The log line is the sign that the refusal has arrived. Without waiting for it, the missing
    // sheet below would prove nothing, as it would be missing before the answer too.
    ASSERT_TRUE(waitUntil([&] {
        return logs.messages(QStringLiteral("admin"))
            .contains(QStringLiteral(
                "set admin password: administrator check cancelled or failed — no password set"));
    }));
    EXPECT_EQ(section->passwordSheet(), nullptr);
    EXPECT_EQ(window->findChild<QMessageBox *>(QStringLiteral("adminCheckAlert")), nullptr)
        << "the person's own refusal stays silent";

    // A check that cannot run at all (no polkit agent) says why.
    authorizer->setCouldNotAsk(QStringLiteral("No polkit authentication agent is running."));
    QTest::mouseClick(section->setButton(), Qt::LeftButton);
    QMessageBox *alert = nullptr;
    // The predicate stores the alert as it looks, so the pointer is known to be set once the wait
    // succeeds.
    ASSERT_TRUE(waitUntil([&] {
        alert = window->findChild<QMessageBox *>(QStringLiteral("adminCheckAlert"));
        return alert != nullptr;
    }));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QStringLiteral("The administrator check could not run"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("No polkit authentication agent is running."));
    EXPECT_EQ(section->passwordSheet(), nullptr);
    alert->close();
    // The fake goes back to answering normally; left in place, this reason could keep the next
    // click from ever reaching the answer set below.
    authorizer->setCouldNotAsk(std::nullopt);

    authorizer->setAnswer(true);
    QTest::mouseClick(section->setButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return section->passwordSheet() != nullptr; }));
    EXPECT_EQ(section->passwordSheetMode(), AdminPasswordSheet::Mode::set);
    // passwordSheet() is the window around the form; the form with its two fields is looked up
    // among its children.
    auto *sheet = section->passwordSheet()->findChild<AdminPasswordSheet *>();
    ASSERT_NE(sheet, nullptr);
    sheet->firstField()->setText(QStringLiteral("studio42"));
    sheet->secondField()->setText(QStringLiteral("studio42"));
    sheet->save();
    settle();
    EXPECT_TRUE(AdminLock::shared().hasPassword());
    EXPECT_EQ(section->stateText()->text(), AdminPasswordSection::setText);
    EXPECT_TRUE(section->changeButton()->isVisibleTo(window.get()));
    EXPECT_TRUE(section->removeButton()->isVisibleTo(window.get()));

    AdminLock::shared().lock(QStringLiteral("test"));
    EXPECT_FALSE(section->stateText()->isEnabled()) << "while locked the row, its text included, is disabled";
    // Unlocked again before going on, because a disabled Remove button would ignore the click and
    // no dialog would open.
    ASSERT_TRUE(AdminLock::shared().unlock(QStringLiteral("studio42")));

    QTest::mouseClick(section->removeButton(), Qt::LeftButton);
    QMessageBox *dialog = section->removalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Remove the admin password?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral(
                  "Kestrune will no longer lock: anyone at this computer can change the folders, rules and "
                  "schedule."));
    buttonNamed(dialog, QStringLiteral("Remove Password"))->click();
    settle();
    EXPECT_FALSE(AdminLock::shared().hasPassword());
    EXPECT_EQ(section->stateText()->text(), AdminPasswordSection::notSetText);
}

// Walks the section through three histories: empty, one run with a copied and a failed source, and
// one run that copied nothing. They differ in whether the chart, the summary and the two "nothing
// here" texts show.
TEST_F(SettingsTabsTest, recentBackupsListTheRunsOfTheHistory) {
    build();
    RecentBackupsSection *recent = advanced()->recentBackups();
    ASSERT_NE(recent, nullptr);
    EXPECT_FALSE(recent->isOpen());
    EXPECT_EQ(recent->headerButton()->toolTip(), QStringLiteral("Show"));
    EXPECT_EQ(recent->lastRunLabel(), nullptr) << "an empty history has no summary";
    QTest::mouseClick(recent->headerButton(), Qt::LeftButton);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("recentBackupsExpanded")));
    EXPECT_EQ(recent->headerButton()->toolTip(), QStringLiteral("Hide"));
    ASSERT_NE(recent->list()->emptyLabel(), nullptr);
    EXPECT_EQ(recent->list()->emptyLabel()->text(), QStringLiteral("No backups recorded yet."));
    // An empty history has its own text, so the line about no copied files must stay hidden; it is
    // meant for runs that took place and copied nothing.
    EXPECT_FALSE(recent->noCopiesLabel()->isVisibleTo(window.get()));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    RunRecord::Source failed;
    failed.name = QStringLiteral("ForWeb");
    failed.failure = QStringLiteral("share not mounted");
    RunRecord::Source good;
    good.name = QStringLiteral("Main Images");
    good.copied = 3;
    good.copiedBytes = 3000;
    // The run lasts one minute and ended a minute ago, well inside the 14 days the section looks
    // back on. The failed source adds nothing to the totals, so the line reads 3 copied, and 3000
    // bytes show as 3 KB, counting 1000 bytes to the kilobyte.
    model->health().recordRun(RunRecord::make(now.addSecs(-120), now.addSecs(-60), QStringLiteral("schedule"),
                                              false, {good, failed}));
    settle();
    EXPECT_NE(recent->chart(), nullptr);
    ASSERT_EQ(recent->list()->headers().size(), 1);
    auto *line = recent->list()->headers().first()->findChild<RunLine *>();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().contains(QStringLiteral("schedule · 3 copied (3 KB)")))
        << line->text().toStdString();
    const QString id = recent->list()->open().isEmpty() ? QString() : *recent->list()->open().begin();
    EXPECT_TRUE(id.isEmpty());
    // The list knows its rows by the record's id as text without braces; with another UUID format
    // the toggle would not match the row.
    recent->list()->toggle(model->health().history().records().first().id.toString(QUuid::WithoutBraces));
    settle();
    auto *detail = recent->findChild<RunDetail *>();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->lines().contains(QStringLiteral("ForWeb: FAILED — share not mounted")));
    ASSERT_NE(recent->lastRunLabel(), nullptr);
    grab(QStringLiteral("advanced-recent-backups"));

    // A history whose recent runs copied nothing.
    RunRecord::Source nothing;
    nothing.name = QStringLiteral("Main Images");
    // The earlier run has to go first: its 3 copied files lie within the same 14 days and would
    // keep the chart on screen.
    model->health().history().clear();
    model->health().recordRun(
        RunRecord::make(now.addSecs(-30), now, QStringLiteral("manual"), false, {nothing}));
    settle();
    EXPECT_EQ(recent->chart(), nullptr);
    EXPECT_TRUE(recent->noCopiesLabel()->isVisibleTo(window.get()));
    EXPECT_EQ(recent->noCopiesLabel()->text(), QStringLiteral("No files copied in the last 14 days."));
}

TEST_F(SettingsTabsTest, theOtherSectionsAreThere) {
    build();
    AdvancedTabView *tab = advanced();
    QStringList titles;
    // Titles are gathered from the section widgets themselves, and each expected one is looked up
    // by name. Further sections and another order are allowed, and a missing one is reported by
    // its title.
    for (auto *section : tab->findChildren<SettingsSection *>())
        titles << section->title();
    for (const QString &title :
         {QStringLiteral("Schedule"), QStringLiteral("When Kestrune Starts"), QStringLiteral("Logs"),
          QStringLiteral("Admin Password"), QStringLiteral("Older App (Vellomar)"),
          QStringLiteral("This App"), QStringLiteral("Recent Backups")})
        EXPECT_TRUE(titles.contains(title)) << title.toStdString();
    EXPECT_TRUE(WidgetTree::findText(
                    tab, QStringLiteral("Copy folders and rules to or from Vellomar on this computer."))
                    .widget);
    QTest::mouseClick(tab->findChild<QPushButton *>(QStringLiteral("transferSettings")), Qt::LeftButton);
    EXPECT_NE(tab->transferSheet(), nullptr);
    EXPECT_TRUE(WidgetTree::findText(tab, AppVersionInfo::current().shownTitleLine()).widget);
}

} // namespace
