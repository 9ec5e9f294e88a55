// The Remote Station's daily send: the Advanced tab installs and removes the daily job, the job's run
// URL starts a send, and leaving the role takes the job away.
#include "RemoteWindowFixture.h"

#include "App/RunURL.h"
#include "App/Scheduler.h"
#include "Platform/FakeProcessRunner.h"
#include "Platform/PropertyList.h"
#include "Platform/SystemdScheduledJobs.h"
#include "Records/TimeTexts.h"
#include "RemoteStation/DailySend.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/RoleChange.h"
#include "RemoteStation/StationRoleStore.h"
#include "UI/App/AppRoleChangeHost.h"
#include "UI/RemoteStation/RemoteStationAdvancedTab.h"
#include "UI/RemoteStation/RemoteStationFullView.h"
#include "UI/RemoteStation/RemoteStationWindow.h"

#include "TestFiles.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// The program path a job is expected to run. The toggle test looks for it in the installed unit,
// the job file and the log line, and the role test hands it to Scheduler::install itself.
const QString kThisCopy = QStringLiteral("/opt/kestrune/bin/kestrune");

// The job file other stations read, as a dictionary; none when it is not there.
std::optional<QVariantMap> jobFile() {
    // Looks at the disk anew at each call, so a result kept from before a click says nothing about
    // the state after it. The check up front keeps a file that was removed from being read as if
    // it were there.
    if (!QFileInfo::exists(Scheduler::jobFilePath()))
        return std::nullopt;
    return PropertyList::parse(TestFiles::readFile(Scheduler::jobFilePath()));
}

// The StartCalendarInterval expected in the job file: calendar(1, 30) is {Hour: 1, Minute: 30}.
// Tests compare the whole map, so an extra key fails as surely as a wrong time.
QVariantMap calendar(int hour, int minute) {
    return QVariantMap{{QStringLiteral("Hour"), qint64(hour)}, {QStringLiteral("Minute"), qint64(minute)}};
}

// Drives the Advanced tab through its own buttons. Jobs go to the fixture's `jobs`, whose installs
// a test can make fail, unless useSystemdUnits() puts the systemd ones in their place. The order
// is build(), then useSystemdUnits() if wanted, then show(), because show() hands the model and
// the services to the view.
class DailySendWindow : public RemoteWindowFixture {
protected:
    // The real systemd units in a folder of the test's own; systemctl answers every call with success.
    void useSystemdUnits() {
        runner = std::make_shared<FakeProcessRunner>();
        ProcessResult ok;
        ok.started = true;
        ok.exitCode = 0;
        runner->script(SystemdScheduledJobs::defaultSystemctl, ok);
        units = std::make_shared<SystemdScheduledJobs>(runner, home.filePath(QStringLiteral("units")));
        // From here the scheduler no longer reaches the fixture's `jobs`; what is installed has to
        // be asked of `units`, and the calls made are found in `runner`.
        services.scheduler.jobs = units;
    }
    void show() {
        window = std::make_unique<RemoteStationWindow>();
        // The window is the view's parent and so deletes it; `view` is only a plain pointer to it
        // and must not be used once the window is gone.
        view = new RemoteStationFullView(*model, services, window.get());
        window->setContent(view);
        window->show();
        // tab() finds its object only while the Advanced tab is the one shown, so the tab is
        // chosen here, before a test asks for a button.
        view->setTab(RemoteStationFullView::Tab::advanced);
        settle();
    }
    void TearDown() override {
        // The view was built on the fixture's model and services, so it goes before the fixture's
        // own TearDown runs.
        window.reset();
        RemoteWindowFixture::TearDown();
    }
    RemoteStationAdvancedTab *tab() const {
        // Null when the shown content is of another type, which is why tests assert on it first.
        // It needs show() to have run, since `view` is null before that.
        return qobject_cast<RemoteStationAdvancedTab *>(view->tabContent());
    }
    // "Change Time…", the time, "Set".
    void chooseTime(int hour, int minute) {
        tab()->changeTimeButton()->click();
        settle(2);
        ScheduleTimeSheet *sheet = tab()->timeSheet();
        // A failed ASSERT leaves only this helper, not the test that called it: the test goes on
        // with the time unchanged, and its later expectations fail too.
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), RemoteStationAdvancedTab::timeSheetTitle);
        sheet->picker()->setTime(QTime(hour, minute));
        sheet->setButton()->click();
        settle(2);
    }
    QString timerText() const {
        // Reads the timer unit as written to disk, not what the scheduler believes. It works only
        // after useSystemdUnits(), as `units` is null otherwise.
        return QString::fromUtf8(TestFiles::readFile(units->timerPath(Scheduler::label)));
    }
    QStringList systemctlCalls() const {
        QStringList calls;
        // The program's name is left out and the arguments are joined by blanks, so a call reads
        // "--user enable" and the unit's name. The calls add up over the whole test, so finding
        // one does not tell at which step it was made.
        for (const ProcessRequest &request : runner->requests())
            calls << request.arguments.join(QLatin1Char(' '));
        return calls;
    }

    std::shared_ptr<FakeProcessRunner> runner;
    std::shared_ptr<SystemdScheduledJobs> units;
    std::unique_ptr<RemoteStationWindow> window;
    RemoteStationFullView *view = nullptr;
};

TEST_F(DailySendWindow, DailySendToggleAndTimeSheetWriteTheDailyJobAndTurningItOffRemovesIt) {
    preset.scheduleHour = 1;
    preset.scheduleMinute = 30;
    build();
    useSystemdUnits();
    show();
    ASSERT_NE(tab(), nullptr);
    EXPECT_FALSE(jobFile()) << "no job while the daily send is off";

    // On: the job at the stored time, running this copy with the run URL.
    tab()->dailyToggle()->click();
    settle(2);
    EXPECT_TRUE(model->settings().scheduleEnabled);
    EXPECT_TRUE(tab()->dailyToggle()->isChecked());
    // The newlines at both ends make this match a whole line of the unit. Hour 1 and minute 30
    // must come out padded, as 01:30:00.
    EXPECT_TRUE(timerText().contains(QStringLiteral("\nOnCalendar=*-*-* 01:30:00\n")))
        << timerText().toStdString();
    const std::optional<ScheduledJob> installed = units->installed(Scheduler::label);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->program, kThisCopy);
    EXPECT_EQ(installed->arguments, QStringList{RunURL::scheduleURL});
    std::optional<QVariantMap> file = jobFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->value("StartCalendarInterval").toMap(), calendar(1, 30));
    // The same job in two forms: the systemd unit runs this copy directly with the URL as its only
    // argument, while the job file describes opening the copy through /usr/bin/open. A change to
    // one form has to keep the other in step.
    EXPECT_EQ(file->value("ProgramArguments").toList(),
              (QVariantList{"/usr/bin/open", "-g", "-a", kThisCopy, RunURL::scheduleURL}));
    EXPECT_TRUE(
        systemctlCalls().contains(QStringLiteral("--user enable com.orlenza.Kestrune.schedule.timer")));
    EXPECT_TRUE(
        logs.messages("settings").contains("remote: daily send ON at " + TimeTexts::scheduleTimeText(1, 30)));
    EXPECT_TRUE(logs.messages("schedule").contains("daily send installed for 01:30 — opens " + kThisCopy));
    EXPECT_TRUE(tab()->nextSendLabel()->text().startsWith("Next send: "));
    EXPECT_FALSE(tab()->nextSendLabel()->text().contains("(not scheduled)"));

    // A new time moves the job.
    chooseTime(22, 5);
    EXPECT_EQ(model->settings().scheduleHour, 22);
    EXPECT_EQ(model->settings().scheduleMinute, 5);
    EXPECT_TRUE(timerText().contains(QStringLiteral("\nOnCalendar=*-*-* 22:05:00\n")))
        << timerText().toStdString();
    file = jobFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->value("StartCalendarInterval").toMap(), calendar(22, 5));
    EXPECT_TRUE(
        logs.messages("settings").contains("remote: daily send at " + TimeTexts::scheduleTimeText(22, 5)));

    // Off: the units and the job file are gone.
    tab()->dailyToggle()->click();
    settle(2);
    EXPECT_FALSE(model->settings().scheduleEnabled);
    // Both units are looked for, since a service file left without its timer would still be a
    // half-removed job.
    EXPECT_FALSE(QFileInfo::exists(units->timerPath(Scheduler::label)));
    EXPECT_FALSE(QFileInfo::exists(units->servicePath(Scheduler::label)));
    EXPECT_FALSE(jobFile());
    // In systemctl, disable alone only keeps the timer from being started again later; --now also
    // stops the one that is running, so no send comes from it today.
    EXPECT_TRUE(systemctlCalls().contains(
        QStringLiteral("--user disable --now com.orlenza.Kestrune.schedule.timer")));
    EXPECT_TRUE(logs.messages("settings").contains("remote: daily send OFF"));
    EXPECT_TRUE(logs.messages("schedule").contains("daily send removed"));
    EXPECT_EQ(tab()->nextSendLabel()->text(), "Next send: (not scheduled)");

    // Choosing a time while it is off turns it on with the job.
    chooseTime(6, 0);
    EXPECT_TRUE(model->settings().scheduleEnabled);
    EXPECT_TRUE(tab()->dailyToggle()->isChecked());
    EXPECT_TRUE(timerText().contains(QStringLiteral("\nOnCalendar=*-*-* 06:00:00\n")));
    for (const QString &line : logs.messages("settings"))
        EXPECT_FALSE(line.contains("not wired")) << line.toStdString();
}

// A job that cannot be installed leaves the daily send off, with nothing half-installed, and says so.
TEST_F(DailySendWindow, DailySendThatCannotBeInstalledStaysOffAndSaysSo) {
    preset.scheduleEnabled = true;
    preset.scheduleHour = 7;
    preset.scheduleMinute = 15;
    build();
    show();
    ASSERT_NE(tab(), nullptr);
    // Set after the window is up and before the time is chosen, so it is the install started by
    // "Set" that fails. The preset has the daily send on, so the checks below show it being
    // switched off, not merely staying off.
    jobs->setFailure(QStringLiteral("Failed to connect to bus"));

    chooseTime(8, 45);
    EXPECT_FALSE(model->settings().scheduleEnabled);
    EXPECT_EQ(model->settings().scheduleHour, 8) << "the chosen time is kept";
    EXPECT_FALSE(tab()->dailyToggle()->isChecked());
    EXPECT_EQ(tab()->nextSendLabel()->text(), "Next send: (not scheduled)");
    EXPECT_FALSE(jobFile()) << "no job file says a job runs";
    ASSERT_NE(tab()->failureAlert(), nullptr);
    EXPECT_TRUE(tab()->failureAlert()->isVisible());
    EXPECT_EQ(tab()->failureAlert()->text(), RemoteStationAdvancedTab::failedTitle);
    EXPECT_TRUE(logs.messages("settings")
                    .contains("remote: daily send at " + TimeTexts::scheduleTimeText(8, 45) +
                              " could not be set up — it stays OFF (see the schedule lines)"));
    EXPECT_FALSE(logs.messages(LogLevel::error).isEmpty()) << "the schedule's error line";
    tab()->failureAlert()->close();
    settle(2);

    // A second try by the other way in, the toggle, while installs still fail. The click itself
    // checks the box, so finding it unchecked shows that the tab put it back.
    tab()->dailyToggle()->click();
    settle(2);
    EXPECT_FALSE(model->settings().scheduleEnabled);
    EXPECT_FALSE(tab()->dailyToggle()->isChecked());

    // With the failure lifted the same click succeeds, and the job gets 8:45, the time kept from
    // the failed try, not the preset 7:15.
    jobs->setFailure(QString());
    tab()->dailyToggle()->click();
    settle(2);
    EXPECT_TRUE(model->settings().scheduleEnabled);
    ASSERT_TRUE(jobs->installed(Scheduler::label));
    EXPECT_EQ(jobs->installed(Scheduler::label)->hour, 8);
    EXPECT_EQ(jobs->installed(Scheduler::label)->minute, 45);
}

// Only the daily job's URL sends, only while the daily send is on; every other URL is ignored.
TEST_F(DailySendWindow, DailySendRunURLStartsASendOnlyFromTheSchedule) {
    // `line` is the one log line expected, as category|message; null leaves the log of that case
    // unchecked.
    struct Case {
        const char *url;
        bool dailyOn;
        bool sends;
        const char *line;
    };
    // Other parameters may stand beside the trigger, and of two triggers the first counts:
    // schedule before manual sends. Letter case matters in the scheme and in the value, and "runs"
    // is not "run". The right URL with the daily send off is logged under "send", the URLs that
    // are not the schedule's under "backup".
    const QList<Case> cases{
        {"kestrune://run?trigger=schedule", true, true, nullptr},
        {"kestrune://run?x=1&trigger=schedule&trigger=manual", true, true, nullptr},
        {"kestrune://run?trigger=schedule", false, false,
         "send|ignored kestrune://run?trigger=schedule — the daily send is off"},
        {"kestrune://run?trigger=manual", true, false,
         "backup|ignored kestrune://run?trigger=manual — this computer is a Remote Station"},
        {"kestrune://run", true, false, "backup|ignored kestrune://run — this computer is a Remote Station"},
        {"kestrune://run?trigger=Schedule", true, false,
         "backup|ignored kestrune://run?trigger=Schedule — this computer is a Remote Station"},
        {"kestrune://runs?trigger=schedule", true, false,
         "backup|ignored kestrune://runs?trigger=schedule — this computer is a Remote Station"},
        {"KESTRUNE://run?trigger=schedule", true, false,
         "backup|ignored KESTRUNE://run?trigger=schedule — this computer is a Remote Station"},
    };
    build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // The model and its engine serve all the cases, so the sends of the case before are
        // dropped first; otherwise a URL that must be ignored would seem to have sent.
        engine->sends.clear();
        model->updateSettings([&c](RemoteStationSettings &s) { s.scheduleEnabled = c.dailyOn; });
        // Begun after the settings change and anew for each case, so the comparison of the whole
        // list below sees only what handling the URL logged.
        LogCapture log;
        DailySend::handleURL(*model, QString::fromUtf8(c.url));
        EXPECT_EQ(engine->sends, c.sends ? QStringList{"schedule"} : QStringList());
        if (c.line) {
            EXPECT_EQ(log.lines(), QStringList{QString::fromUtf8(c.line)});
        }
    }
}

// A send under way is not started a second time by the daily job.
TEST_F(DailySendWindow, DailySendRunURLDuringASendStartsNoSecondOne) {
    preset.scheduleEnabled = true;
    preset.backupStation = BackupStationTarget{
        QStringLiteral("ann"),        QStringLiteral("127.0.0.1"),   std::nullopt,
        QStringLiteral("Backup Mac"), QStringLiteral("/srv/Studio"), QStringLiteral("Studio")};
    SendFolder folder;
    folder.id = QUuid::createUuid();
    folder.path = home.filePath(QStringLiteral("Captures"));
    preset.folders << folder;
    build();
    RSyncSendEngine::Configuration configuration;
    configuration.keyPath = home.filePath(QStringLiteral("no-key"));
    configuration.knownHostsPath = home.filePath(QStringLiteral("no-known-hosts"));
    // Takes the place of the fixture's recording engine, because the refusal tested here is the
    // real engine's own. The key and known hosts paths name files this test never creates.
    model->setEngine(std::make_shared<RSyncSendEngine>(configuration));
    // The running send is only pretended: phase and progress line are set by hand and no process
    // is started. Both must read the same after the URL is handled.
    model->setPhase(RemoteStationModel::Phase::sending());
    model->setProgressLine(QStringLiteral("Sending Captures…"));

    DailySend::handleURL(*model, RunURL::scheduleURL);
    EXPECT_TRUE(logs.messages("send").contains("send (schedule) skipped: a send is already running"));
    EXPECT_EQ(model->phase(), RemoteStationModel::Phase::sending());
    EXPECT_EQ(model->progressLine(), std::optional<QString>("Sending Captures…"))
        << "the running send is untouched";
}

// Leaving the Remote Station role switches the daily send off and removes its job; a Remote Station
// that starts with the daily send on installs it, and one that starts with it off removes a job left
// by the other role.
TEST_F(DailySendWindow, DailySendFollowsTheRoleChange) {
    preset.scheduleEnabled = true;
    preset.scheduleHour = 6;
    preset.scheduleMinute = 45;
    build();

    // Nothing was installed before this call, so the job found next comes from the settings alone:
    // on, at 6:45.
    DailySend::bringInLine(*model, services.scheduler);
    std::optional<ScheduledJob> installed = jobs->installed(Scheduler::label);
    ASSERT_TRUE(installed) << "starting as a Remote Station with the daily send on installs the job";
    EXPECT_EQ(installed->hour, 6);
    EXPECT_EQ(installed->minute, 45);
    EXPECT_EQ(installed->arguments, QStringList{RunURL::scheduleURL});
    ASSERT_TRUE(jobFile());
    EXPECT_EQ(jobFile()->value("StartCalendarInterval").toMap(), calendar(6, 45));

    AppRoleChangeHost host(*app, services.scheduler);
    host.setRemoteStation(model.get());
    StationRoleStore store(defaults, storage);
    RoleChange change(StationRole::remoteStation, host, &app->settings(), store,
                      std::make_shared<FakeAdminAuthorizer>());
    ASSERT_TRUE(change.applyRole(StationRole::backupStation));
    EXPECT_FALSE(model->settings().scheduleEnabled);
    EXPECT_EQ(model->settings().scheduleHour, 6) << "the time is kept for a switch back";
    EXPECT_FALSE(jobs->installed(Scheduler::label));
    EXPECT_FALSE(jobFile());
    EXPECT_TRUE(logs.messages("admin").contains(
        "daily send schedule switched off (leaving the Remote Station role)"));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("stationRole")), std::optional<QString>("backupStation"));
    // Read back from the storage and not from the model, since a switch made only in memory would
    // be lost at the next start and the daily send would be on again.
    const std::optional<RemoteStationSettings> stored = RemoteStationSettings::fromJsonBytes(
        storage->contents().value(RemoteStationSettings::defaultsKey).toByteArray());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->scheduleEnabled) << "stored off, so a switch back does not send by surprise";

    // A Backup Station's job left behind (its role changed under it) does not send for a Remote Station
    // whose daily send is off.
    Scheduler::Services backup = services.scheduler;
    // Installed past the model, whose daily send is off by now, so settings and job disagree.
    // bringInLine has to go by the settings and take the 3:00 job away.
    ASSERT_TRUE(Scheduler::install(backup, 3, 0, kThisCopy));
    ASSERT_TRUE(jobs->installed(Scheduler::label));
    DailySend::bringInLine(*model, services.scheduler);
    EXPECT_FALSE(jobs->installed(Scheduler::label));
    EXPECT_FALSE(jobFile());

    // Becoming a Remote Station again with the daily send on installs it at its time.
    model->updateSettings([](RemoteStationSettings &s) { s.scheduleEnabled = true; });
    DailySend::bringInLine(*model, services.scheduler);
    installed = jobs->installed(Scheduler::label);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->hour, 6);
    EXPECT_EQ(installed->minute, 45);
    const int saves = storage->saveCount();
    // Setting and job already agree here, so this second call must leave the count of saves as it
    // was.
    DailySend::bringInLine(*model, services.scheduler);
    EXPECT_EQ(storage->saveCount(), saves) << "bringing the job in line changes no setting";

    // Leaving with the daily send already off changes and removes nothing.
    model->updateSettings([](RemoteStationSettings &s) { s.scheduleEnabled = false; });
    logs.clear();
    // Unlike bringInLine, switchOff goes by the setting: with it already off it returns false and
    // leaves even the job that is still installed. The log was cleared just before, so an empty
    // schedule log speaks for this call alone.
    EXPECT_FALSE(DailySend::switchOff(*model, services.scheduler));
    EXPECT_TRUE(jobs->installed(Scheduler::label));
    EXPECT_TRUE(logs.messages("schedule").isEmpty());
}

} // namespace
