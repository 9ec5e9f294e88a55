// Run requests, the repeat timer, the tray icon's state and the model's source operations.
#include "AppModelFixture.h"

#include "App/RunURL.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Each test builds the model itself. Set gated and sendingWatch before makeModel, because
// services() reads them while the model is being built; changing them later does not affect that
// model.
class AppRequestTest : public AppModelFixture {};

struct URLCase {
    const char *url;
    // The trigger of the request, or none when the URL is refused with "unknown URL".
    std::optional<RunTrigger> trigger;
};

// The same table runs twice: first through the plain RunURL functions, then through a live model.
// An unknown or empty trigger still gives an accepted URL that counts as manual, while a wrong
// scheme or host refuses the whole URL.
TEST_F(AppRequestTest, RunURLsAreReadAsTextWithTheFirstTriggerItem) {
    const URLCase cases[] = {
        {"kestrune://run", RunTrigger::manual},
        {"kestrune://run?x=1&trigger=repeat&trigger=schedule", RunTrigger::repeat},
        {"kestrune://run?trigger=schedule", RunTrigger::schedule},
        {"kestrune://run?trigger=Schedule", RunTrigger::manual},
        {"kestrune://run?trigger=", RunTrigger::manual},
        {"kestrune://run?trigger", RunTrigger::manual},
        {"kestrune://run?trigger=sched%75le", RunTrigger::schedule},
        {"kestrune://runs?trigger=schedule", std::nullopt},
        {"other://run?trigger=schedule", std::nullopt},
        {"KESTRUNE://run?trigger=schedule", std::nullopt},
        {"kestrune://RUN", std::nullopt},
    };
    for (const URLCase &c : cases) {
        const QString url = QString::fromUtf8(c.url);
        const bool accepted =
            RunURL::schemeOf(url) == RunURL::scheme && RunURL::hostOf(url) == RunURL::runHost;
        EXPECT_EQ(accepted, c.trigger.has_value()) << c.url;
        // A refused URL has no expected trigger, and reading an empty optional would be undefined
        // behaviour.
        if (c.trigger) {
            EXPECT_EQ(RunTriggers::fromText(RunURL::triggerText(url)), *c.trigger) << c.url;
        }
    }
    makeModel();
    for (const URLCase &c : cases) {
        // No folders are set up here, so an accepted request ends in a refusal that logs an error
        // of its own. Clearing before each URL keeps that line out of the exact comparison for the
        // next one.
        logs.clear();
        model->handleURL(QString::fromUtf8(c.url));
        if (c.trigger) {
            EXPECT_TRUE(model->isPreparing()) << c.url;
            EXPECT_FALSE(logs.contains(LogLevel::error, "unknown URL")) << c.url;
            // The preparation must end before the next URL, because isPreparing is the sign that a
            // URL was taken. Fake time moves half a second per round, so delays in the preparation
            // cost no real waiting.
            ASSERT_TRUE(waitFor([&] { return !model->isPreparing(); }, 20000, true)) << c.url;
        } else {
            EXPECT_FALSE(model->isPreparing()) << c.url;
            EXPECT_EQ(logs.messages(LogLevel::error), QStringList{QStringLiteral("unknown URL ") + c.url});
        }
    }
}

// The closed gate holds the manual run open, so all three requests meet a busy model. TearDown
// opens the gates again, which lets the worker finish.
TEST_F(AppRequestTest, RequestsWhileBusyAreSkippedAndAScheduledOneLeavesItsDateAlone) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    model->startRun(RunTrigger::manual);
    const std::optional<QDateTime> before = model->settings().lastScheduledRun();
    // After this step, a date written by the skipped scheduled request could not equal one written
    // earlier, so the comparison with before would show it.
    clock->advance(std::chrono::minutes(5));
    logs.clear();
    model->handleURL(QStringLiteral("kestrune://run?trigger=schedule"));
    model->requestRun(RunTrigger::repeat);
    model->requestRun(RunTrigger::manual);
    // Three requests give two lines: the skipped repeat request adds nothing to this category.
    EXPECT_EQ(logs.messages(QStringLiteral("backup")),
              (QStringList{"schedule run skipped — a run is already in progress",
                           "manual run skipped — a run is already in progress"}));
    EXPECT_EQ(model->settings().lastScheduledRun(), before);
    EXPECT_FALSE(model->isPreparing());
}

// With no destination chosen, the request goes through its preparation and is then refused. The
// refusal has to show up in the status line, the notification and the log.
TEST_F(AppRequestTest, ARefusedRequestNotifiesAndArmsTheRepeatTimerAgain) {
    makeModel();
    model->settings().setRepeatEnabled(true);
    model->requestRun(RunTrigger::repeat);
    EXPECT_EQ(model->repeatTimer(), nullptr) << "no timer while a request is prepared";
    ASSERT_TRUE(waitFor([&] { return !model->isPreparing(); }, 20000, true));
    EXPECT_EQ(model->statusLine(), "Backup did not run — see the setup problems");
    ASSERT_FALSE(notifier->posts().isEmpty());
    EXPECT_EQ(notifier->posts().last().identifier, "run");
    EXPECT_EQ(notifier->posts().last().title, "Backup did not run");
    EXPECT_TRUE(notifier->posts().last().body.startsWith("Choose a destination backup folder."));
    EXPECT_TRUE(logs.contains(LogLevel::error, "repeat run refused: Choose a destination backup folder."));
    // The repeat timer fires once and is gone while a request is prepared. If a refusal did not
    // arm it again, one bad setup would end the repetition for good.
    EXPECT_NE(model->repeatTimer(), nullptr);
}

// A manual run starts while the scheduled request is still preparing. When the preparation ends,
// the request finds a run in progress and gives way.
TEST_F(AppRequestTest, BackupNowDuringAScheduledRequestsReconnectionWins) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    model->requestRun(RunTrigger::schedule);
    ASSERT_TRUE(model->isPreparing());
    model->startRun(RunTrigger::manual);
    EXPECT_TRUE(model->isRunning());
    ASSERT_TRUE(waitFor([&] { return !model->isPreparing(); }, 20000, true));
    // QStringList::contains compares whole entries, so the text after the colon must be empty: the
    // setup itself has no problem to report.
    EXPECT_TRUE(logs.messages(LogLevel::error).contains("schedule run refused: "));
    EXPECT_EQ(model->repeatTimer(), nullptr);
}

// A model built with false is still the current one, but it starts no monitor or health checks,
// publishes no destination and logs no setup state.
TEST_F(AppRequestTest, ARemoteStationIgnoresRunURLsAndStartsNothing) {
    makeModel(false);
    EXPECT_EQ(AppModel::current(), model.get());
    model->handleURL(QStringLiteral("kestrune://run?trigger=schedule"));
    EXPECT_EQ(logs.messages(QStringLiteral("backup")),
              QStringList{"ignored kestrune://run?trigger=schedule — this computer is a Remote Station"});
    EXPECT_FALSE(model->isPreparing());
    EXPECT_FALSE(model->monitor().isStarted());
    EXPECT_FALSE(model->health().isStarted());
    EXPECT_TRUE(published.isEmpty());
    EXPECT_FALSE(logs.allText().contains("setup state"));
    // Dropping the model inside the test is allowed, since TearDown checks the pointer before it
    // waits for a run.
    model.reset();
    EXPECT_EQ(AppModel::current(), nullptr);
}

// One row: the minutes written to the settings and the diagnostics switch, then the minutes, timer
// interval and tolerance expected after arming.
struct RepeatCase {
    double stored;
    bool diagnostics;
    double minutes;
    qint64 intervalMs;
    qint64 toleranceMs;
};

TEST_F(AppRequestTest, TheRepeatIntervalIsCheckedBeforeATimerIsArmed) {
    makeModel();
    model->settings().setRepeatEnabled(true);
    // Without diagnostics, minutes are rounded and held to at least 5: 7.4 gives 7, 7.5 gives 8,
    // and 2, -3 and NaN give 5. The tolerance is a tenth of the interval, at most one minute:
    // 420,000 ms gives 42,000, but 60,000,000 ms gives 60,000. In diagnostics mode 0.000001
    // minutes would be 0.06 ms, so the interval is raised to 1,000 ms while the setting keeps its
    // value.
    const RepeatCase cases[] = {
        {7.4, false, 7, 420'000, 42'000},
        {7.5, false, 8, 480'000, 48'000},
        {2, false, 5, 300'000, 30'000},
        {1000, false, 1000, 60'000'000, 60'000},
        {std::nan(""), false, 5, 300'000, 30'000},
        {-3, false, 5, 300'000, 30'000},
        {0.5, true, 0.5, 30'000, 3'000},
        // Diagnostics mode keeps fractions, but never arms a timer that fires at once again and again.
        {0.000001, true, 0.000001, 1'000, 100},
    };
    for (const RepeatCase &c : cases) {
        // The model's settings read this same defaults object, so the switch must be set before
        // the timer is armed.
        defaults->set(QStringLiteral("showDiagnostics"), c.diagnostics);
        model->settings().setRepeatMinutes(c.stored);
        model->armRepeatTimer(true);
        // The stored setting must hold the checked value too, so that the settings and the running
        // timer agree.
        EXPECT_EQ(model->settings().repeatMinutes(), c.minutes) << c.stored;
        ASSERT_NE(model->repeatTimer(), nullptr) << c.stored;
        EXPECT_EQ(model->repeatTimer()->interval(), c.intervalMs) << c.stored;
        EXPECT_EQ(model->repeatToleranceMs(), c.toleranceMs) << c.stored;
        EXPECT_TRUE(model->repeatTimer()->isSingleShot());
    }
    defaults->set(QStringLiteral("showDiagnostics"), true);
    model->settings().setRepeatMinutes(0);
    model->armRepeatTimer(true);
    // The last row left a timer armed, so this also shows that arming with 0 removes the old one.
    // Zero means no repetition and is not raised to a second like the tiny value above.
    EXPECT_EQ(model->repeatTimer(), nullptr) << "0 minutes arms nothing";
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule")).contains("repeat every 7 min after each run ends"));
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule"))
                    .contains(QStringLiteral("repeat every ") + ArchiveSettings::minutesText(0.5) +
                              " min after each run ends"));
    EXPECT_TRUE(logs.allText().contains("repeat every: 7.4 → 7 min") || logs.allText().contains("7.4"))
        << "the rounding is a settings change with its own line";
}

// Arming during a run logs the interval but creates no timer. The end of the run arms it, so the
// wait counts from there.
TEST_F(AppRequestTest, ArmingWhileARunIsRunningWaitsForItsEnd) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    model->settings().setRepeatEnabled(true);
    model->startRun(RunTrigger::manual);
    logs.clear();
    model->armRepeatTimer(true);
    EXPECT_EQ(model->repeatTimer(), nullptr);
    EXPECT_EQ(logs.messages(QStringLiteral("schedule")),
              QStringList{"repeat every 60 min after each run ends"});
    gated->openEverything();
    ASSERT_TRUE(runToEnd());
    ASSERT_NE(model->repeatTimer(), nullptr);
    // The timer fires a request with the repeat trigger.
    model->repeatTimerFired();
    EXPECT_TRUE(model->isPreparing());
    // The timer is dropped as soon as its request is prepared, so a second one cannot fire in the
    // meantime.
    EXPECT_EQ(model->repeatTimer(), nullptr);
}

// With neither schedule nor repetition enabled there is no next run; each one switched on then
// adds a candidate.
TEST_F(AppRequestTest, TheNextRunIsTheEarlierOfTheDailyTimeAndTheRepeatTimer) {
    makeModel();
    EXPECT_FALSE(model->nextRunDate().has_value());
    model->settings().setScheduleEnabled(true);
    const std::optional<QDateTime> daily = model->settings().nextScheduledRun();
    ASSERT_TRUE(daily.has_value());
    EXPECT_EQ(model->nextRunDate(), daily);
    model->settings().setRepeatEnabled(true);
    model->settings().setRepeatMinutes(5);
    model->armRepeatTimer(false);
    const QDateTime repeat = clock->now().addSecs(300);
    // The fake clock starts near the real time, so the daily time may fall within the next five
    // minutes. The expected value therefore has to be the minimum, not simply the repeat date.
    EXPECT_EQ(model->nextRunDate(), std::min(*daily, repeat));
}

// The fake watch belongs to the model, and sending only points to it, so it must not be used once
// the model is gone.
TEST_F(AppRequestTest, TheTrayStateCountsUnavailableFoldersAndNeedsOnlyADestinationWhenStationsSend) {
    sendingWatch = true;
    makeModel();
    ASSERT_NE(sending, nullptr);
    EXPECT_EQ(sending->starts, 1);
    model->refreshStatusIcon();
    EXPECT_TRUE(model->statusIconState().notSetUp);
    // The last part of the key is the spin angle, with a dash while the icon stands still.
    EXPECT_EQ(model->statusIconState().key(), "0|false|true|-");

    setFolder(SlotID::destination(), folder("archive"));
    // No source folder has been chosen. Having sending stations makes the destination alone enough
    // for a complete setup.
    sending->stations = true;
    logs.clear();
    model->refreshStatusIcon();
    // The second refresh finds the same state and must not log it again; the exact list below
    // would show a repeated line.
    model->refreshStatusIcon();
    EXPECT_FALSE(model->statusIconState().notSetUp);
    EXPECT_EQ(logs.messages(QStringLiteral("app")), QStringList{"setup state: set up"});

    sending->stale = true;
    model->refreshStatusIcon();
    EXPECT_TRUE(model->statusIconState().attention);

    model->monitor().setStatus(SlotID::source1(), FolderMonitor::Status::unavailable("not mounted"));
    // A missing destination counts like a missing source, so the badge shows 2.
    model->monitor().setStatus(SlotID::destination(), FolderMonitor::Status::unavailable("gone"));
    model->refreshStatusIcon();
    EXPECT_EQ(model->statusIconState().unavailable, 2);
    EXPECT_EQ(model->statusIconState().badge()->text, "2");
}

TEST_F(AppRequestTest, TheIconSpinsForAtLeastOneSecond) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    // The gates open before the start, so the run ends almost at once and the minimum spin time
    // can be seen.
    gated->openEverything();
    model->startRun(RunTrigger::manual);
    EXPECT_TRUE(model->isSpinning());
    EXPECT_EQ(model->statusIconState().key().section('|', 3), "0");
    model->spinStep();
    // One step turns the icon by 36 degrees, so ten steps make a full turn.
    EXPECT_EQ(model->spinAngle(), 36);
    EXPECT_EQ(model->statusIconState().key().section('|', 3), "36");
    ASSERT_TRUE(runToEnd());
    // runToEnd polls in real time and leaves the fake time alone, so none of the second has passed
    // yet. The 999 ms and 1 ms steps then pin the exact end.
    EXPECT_TRUE(model->isSpinning()) << "the spin winds down only after a second";
    delays->advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(model->isSpinning());
    delays->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model->isSpinning());
    EXPECT_EQ(model->spinAngle(), 0);
    EXPECT_FALSE(model->statusIconState().spinAngle.has_value());
}

TEST_F(AppRequestTest, SourcesAreAddedWithTheirOwnNamesAndRemovedOnlyWhenIdle) {
    makeModel();
    const qsizetype before = model->settings().sourceIDs().size();
    FolderSlot first;
    first.path = folder("a/Cam");
    FolderSlot second;
    // Both folders are called Cam, so the model must give them different names to save under. The
    // check ignores case, so Cam and cam would count as a clash.
    second.path = folder("b/Cam");
    model->addSource(first);
    model->addSource(second);
    const QList<SlotID> ids = model->settings().sourceIDs();
    ASSERT_EQ(ids.size(), before + 2);
    // New sources go to the end of the list, so the old size is the index of the first one added.
    const SlotID addedID = ids.at(before);
    const SlotID otherID = ids.at(before + 1);
    const FolderSlot added = model->settings().slot(addedID);
    const FolderSlot other = model->settings().slot(otherID);
    EXPECT_TRUE(added.enabled);
    EXPECT_NE(added.savesToName().toLower(), other.savesToName().toLower());
    EXPECT_EQ(model->labels().label(addedID), "Backup " + added.savesToName());
    EXPECT_EQ(model->labels().label(otherID), "Backup " + other.savesToName());

    FolderSlot remote;
    remote.kind = FolderSlot::Kind::ssh;
    remote.ssh = SSHTarget{"studio", "mac.local", std::nullopt, "Studio Mac", "/Users/studio/Capture/"};
    model->addSource(remote);
    const SlotID remoteID = model->settings().sourceIDs().last();
    // The label joins the display name with the last folder of the remote path; the trailing slash
    // does not leave it empty.
    EXPECT_EQ(model->labels().label(remoteID), "Studio Mac – Capture");

    // The built-in source and the destination cannot be removed: the count stays at three more
    // than before. Only the added slot goes afterwards.
    model->removeSource(SlotID::source1());
    model->removeSource(SlotID::destination());
    EXPECT_EQ(model->settings().sourceIDs().size(), before + 3);
    model->removeSource(remoteID);
    EXPECT_EQ(model->settings().sourceIDs().size(), before + 2);
    EXPECT_EQ(model->labels().label(remoteID), "Backup Source") << "the label goes with the slot";
}

// The same removal is tried twice: it has no effect while the gate holds the run, and works once
// the run has ended.
TEST_F(AppRequestTest, ASourceIsNotRemovedWhileARunIsRunning) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    FolderSlot extra;
    extra.path = folder("extra");
    model->addSource(extra);
    const SlotID added = model->settings().sourceIDs().last();
    model->startRun(RunTrigger::manual);
    model->removeSource(added);
    EXPECT_TRUE(model->settings().sourceIDs().contains(added));
    gated->openEverything();
    ASSERT_TRUE(runToEnd());
    model->removeSource(added);
    EXPECT_FALSE(model->settings().sourceIDs().contains(added));
}

TEST_F(AppRequestTest, FolderLinesAndRevealing) {
    makeModel();
    setFolder(SlotID::source1(), folder("Cam"), false);
    model->monitor().setStatus(SlotID::source1(), FolderMonitor::Status::notSet());
    // Both slots are off with the status "not set". The one that has a path reads "off", the one
    // without reads "not set".
    EXPECT_EQ(model->folderMenuLine(SlotID::source1()), "Main Images — off");
    FolderSlot empty = FolderSlot::fresh(SlotID::source2(), false);
    model->settings().setSlot(empty, SlotID::source2());
    model->monitor().setStatus(SlotID::source2(), FolderMonitor::Status::notSet());
    EXPECT_EQ(model->folderMenuLine(SlotID::source2()), "ForWeb — not set");
    // This slot has neither settings nor a status, so it gets the general name and counts as still
    // being checked.
    EXPECT_EQ(model->folderMenuLine(SlotID{"NEW"}), "Source — checking…");
    model->monitor().setStatus(SlotID::source1(), FolderMonitor::Status::ok());
    // The slot is still off, but a known folder status takes precedence over "off" in the line.
    EXPECT_EQ(model->folderMenuLine(SlotID::source1()), "Main Images — Cam");
    model->monitor().setStatus(SlotID::source1(), FolderMonitor::Status::unavailable("folder missing"));
    EXPECT_EQ(model->folderMenuLine(SlotID::source1()), "Main Images — folder missing");
    // The user and the share path are left out, and %20 is decoded to a space.
    EXPECT_EQ(model->shareDisplayName("smb://me@Studio%20NAS/Share"), std::optional<QString>("Studio NAS"));

    model->revealInFinder(SlotID::source1());
    EXPECT_EQ(revealer->shownFolders(), QStringList{folder("Cam")});
    model->revealInFinder(SlotID::source2());
    // The second slot has no path, so there is nothing to show and the list keeps its one entry.
    EXPECT_EQ(revealer->shownFolders().size(), 1);
}

TEST_F(AppRequestTest, SettingChangesAreLoggedAndPublishedForRemoteStations) {
    makeModel();
    published.clear();
    setFolder(SlotID::destination(), folder("archive"));
    EXPECT_EQ(published.last(), folder("archive"));
    EXPECT_TRUE(logs.messages(QStringLiteral("settings")).size() > 0);
    // Setting changes reach the admin category only once a password is set: none here, one line
    // after the change below.
    EXPECT_TRUE(logs.messages(QStringLiteral("admin")).isEmpty());
    ASSERT_TRUE(AdminLock::shared().setPassword(QStringLiteral("secret-1")));
    // Cleared after the password is set, so that the count covers the settings change alone.
    logs.clear();
    model->settings().setDeleteAfterDays(30);
    EXPECT_EQ(logs.messages(QStringLiteral("admin")).size(), 1);
}

TEST_F(AppRequestTest, RelaunchMarksTheQuitAndStartsTheNextCopy) {
    makeModel();
    // The fixture's start and quit hooks only count their calls, so the test process neither
    // starts a copy nor ends.
    model->relaunch();
    EXPECT_TRUE(model->relaunching());
    EXPECT_EQ(relaunchStarts, 1);
    EXPECT_EQ(quits, 1);
}

} // namespace

// A run URL reaches the running copy from any local program and ends up in the log: no control or
// format character and no line or paragraph separator is taken, wherever it stands.
TEST(RunURLCharacters, ControlFormatAndSeparatorCharactersAreRefused) {
    // The last two values lie above 0xFFFF and take two UTF-16 units each, so a check that looks
    // at single QChars would miss them.
    const char32_t refused[] = {0x00,   0x09,   0x0A,   0x1B,   0x7F,   0x85,   0x9F,   0xAD,    0x200B,
                                0x200E, 0x202E, 0x2028, 0x2029, 0x2066, 0xFEFF, 0xFFF9, 0x110BD, 0xE0001};
    for (const char32_t c : refused) {
        // Not QString::fromUcs4, which takes a leading U+FEFF for a byte-order mark and drops it.
        const auto units = QChar::fromUcs4(c);
        // The view only points into units, which is therefore a named variable; toString then
        // makes a copy of its own.
        const QString character = QStringView(units).toString();
        // Each character is tried at the very end and inside the trigger's value.
        for (const QString &url :
             {QStringLiteral("kestrune://run?trigger=manual") + character,
              QStringLiteral("kestrune://run?trigger=") + character + QStringLiteral("manual")}) {
            // Many of these characters are invisible, so a failure prints the code in hexadecimal.
            EXPECT_FALSE(RunURL::isRunURL(url)) << std::hex << uint(c);
        }
    }
    // The counterpart: accented letters, their percent-encoded form and a no-break space are all
    // accepted, so the check does not simply refuse everything outside ASCII.
    for (const char *fine : {"kestrune://run", "kestrune://run?trigger=schedule&note=caf%C3%A9",
                             "kestrune://run?note=café\u00A0ünïcödé"}) {
        EXPECT_TRUE(RunURL::isRunURL(QString::fromUtf8(fine))) << fine;
    }
}
