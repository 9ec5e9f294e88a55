// Backup runs of the application model: how sources start, finish and are recorded, refusals,
// stops, status lines and the run history, over real folders.
#include "AppModelFixture.h"
#include "OddFiles.h"

#include "Records/HistoryStore.h"
#include "Records/RunRecord.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Fixture for whole runs of the model. A test that sets gated before makeModel() gets sources
// which wait at named gates and return scripted summaries; a test that leaves it unset runs real
// copies between folders under the test home.
class AppRunTest : public AppModelFixture {
protected:
    // One copied file, the given number of errors and no failure text: a source that got through
    // with problems, which the model treats differently from one that failed.
    CopySummary withErrors(int errors) {
        CopySummary summary;
        summary.copied = 1;
        summary.errors = errors;
        return summary;
    }
    // Only the failure text is set, so such a source adds nothing to the run's totals of copied
    // and deleted files.
    CopySummary failed(const QString &why) {
        CopySummary summary;
        summary.failure = why;
        return summary;
    }
    // Builds a new store on the history file at each call, so the tests see what the model has
    // written to disk and not a list it holds in memory.
    QList<RunRecord> history() {
        HistoryStore<RunRecord> store(
            home.filePath(QStringLiteral("Library/Application Support/Kestrune/history.json")), 50);
        return store.records();
    }
};

TEST_F(AppRunTest, ThreeSourcesRunAtOnceAndResultsAreRecordedInSlotOrder) {
    // Has to be set before makeModel(), so that the model is built with the gated runner and each
    // source stays open until its gate is opened by name.
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(4);
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(waitFor([&] { return gated->started().size() == 3; }));
    // Give a wrongly started fourth source the time to show itself.
    QThread::msleep(100);
    deliver();
    EXPECT_EQ(gated->started().size(), 3);
    QStringList started = gated->started();
    // The three sources start side by side, so the order in which they report is not fixed.
    // Sorting makes the comparison independent of it.
    started.sort();
    EXPECT_EQ(started, (QStringList{"ComposedImages", "ForWeb", "Main Images"}));
    EXPECT_EQ(model->startedSources().size(), 3);
    EXPECT_FALSE(model->startedSources().contains(SlotID{"EXTRA-4"}));
    EXPECT_EQ(model->statusLine(), "Backing up…");

    // The third finishes first: the fourth starts in its place.
    gated->script("ForWeb", withErrors(2));
    gated->open("ComposedImages");
    ASSERT_TRUE(waitFor([&] { return gated->started().size() == 4; }));
    ASSERT_TRUE(waitFor([&] { return model->doneSources().contains(SlotID::source3()); }));
    EXPECT_TRUE(model->sourceChecks().contains(SlotID::source3()));
    // The fourth source goes by the name "Source". By now ComposedImages has already ended, so the
    // order of finishing differs from the order of the slots, which the checks on the record
    // depend on.
    gated->openAll({"Main Images", "ForWeb", QStringLiteral("Source")});
    ASSERT_TRUE(runToEnd());

    const QList<RunRecord> records = history();
    ASSERT_EQ(records.size(), 1);
    QStringList names;
    for (const RunRecord::Source &source : records.first().sources)
        names << source.name;
    EXPECT_EQ(names, (QStringList{"Main Images", "ForWeb", "ComposedImages", "Source"}));
    EXPECT_EQ(records.first().trigger, "manual");
    // Two errors without a failure text are enough to put source 2 among the failures shown,
    // although the run itself still counts as successful.
    EXPECT_TRUE(model->sourceFailures().contains(SlotID::source2()));
    // What belongs to a live run is cleared at its end: progress, started sources and the cancel
    // flag. Left over, it would make the next run begin with the state of this one.
    EXPECT_TRUE(model->progress().isEmpty());
    EXPECT_TRUE(model->startedSources().isEmpty());
    EXPECT_EQ(model->cancelFlag(), nullptr);
    // Errors without a failure still count as a successful run.
    EXPECT_EQ(model->successfulRuns(), 1);
    EXPECT_TRUE(model->statusLine().endsWith(" — problems with ForWeb (see log)"))
        << model->statusLine().toStdString();
    EXPECT_TRUE(notifier->posts().isEmpty()) << "a manual run posts nothing";
    const QStringList lines = logs.messages(QStringLiteral("backup"));
    // indexOf() with a regular expression wants the whole string to match, so the trailing .* is
    // needed to find a line by its beginning.
    const qsizetype first = lines.indexOf(QRegularExpression("^Main Images \\(.*"));
    const qsizetype second = lines.indexOf(QRegularExpression("^ForWeb \\(.*"));
    // indexOf() gives -1 when nothing matches. Without this check a missing first line would pass
    // the next comparison whenever ForWeb stood at index 0, as -1 + 1 is 0.
    ASSERT_GE(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(logs.contains(LogLevel::error, "ForWeb ("));
}

TEST_F(AppRunTest, ARealRunCopiesEverySourceAndLogsItsStartAndEnd) {
    makeModel();
    setUpFolders(2);
    // Shows up in the start line as "older than 10 min". Both test files are copied all the same,
    // so they count as old enough under this rule.
    model->settings().setBackupAfterMinutes(10);
    model->startRun(RunTrigger::manual);
    EXPECT_TRUE(model->isRunning());
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(TestFiles::readFile(home.filePath("archive/s1/file1.txt")), "content 1");
    EXPECT_EQ(TestFiles::readFile(home.filePath("archive/s2/file2.txt")), "content 2");
    const QStringList lines = logs.messages(QStringLiteral("backup"));
    EXPECT_TRUE(lines.contains(QStringLiteral("manual run started: 2 source(s) → ") +
                               home.filePath("archive") + ", older than 10 min, no delete"))
        << lines.join('\n').toStdString();
    // The test's clock is not advanced during the run, so the duration is exactly 0 s and the time
    // of the last successful run can be compared with clock->now() for equality.
    EXPECT_TRUE(lines.contains("manual run finished in 0 s"));
    EXPECT_TRUE(model->statusLine().startsWith("Last backup ")) << model->statusLine().toStdString();
    EXPECT_TRUE(model->statusLine().endsWith(": 2 copied, 0 deleted"));
    // The stored summary names the trigger in brackets, while the status line gives the same
    // totals without it.
    EXPECT_EQ(model->settings().lastRunSummary(), std::optional<QString>("2 copied, 0 deleted (manual)"));
    EXPECT_EQ(model->settings().lastSuccessfulRun(), clock->now());
    EXPECT_EQ(history().size(), 1);
}

TEST_F(AppRunTest, RefusalsChangeNothing) {
    makeModel();
    model->startRun(RunTrigger::manual);
    EXPECT_FALSE(model->isRunning());
    EXPECT_TRUE(logs.contains(LogLevel::error, "manual run refused: Choose a destination backup folder."));
    // A refusal goes to the log only; the status line keeps its text. A run that passes the setup
    // check and then cannot start does change it, as the test of the destination without a folder
    // shows.
    EXPECT_EQ(model->statusLine(), "Idle");

    // Backup Now while a run is running: refused with no reason after the colon.
    gated = std::make_shared<GatedRunner>();
    // The first model was built without the gated runner, so a new one is needed. The old one is
    // destroyed first, so that two models never work on the same home at once.
    model.reset();
    makeModel();
    setUpFolders(1);
    model->startRun(RunTrigger::manual);
    // Drops the refusal logged by the first model, since the check below compares the complete
    // list of error lines.
    logs.clear();
    model->startRun(RunTrigger::manual);
    EXPECT_EQ(logs.messages(LogLevel::error), QStringList{"manual run refused: "});
}

TEST_F(AppRunTest, ADestinationWithoutAFolderHereIsReportedNotIgnored) {
    makeModel();
    setUpFolders(1);
    // A destination on another computer: the setup check accepts it, but this computer has no folder
    // to copy into.
    QList<FolderSlot> list = model->settings().slotList();
    // The loop edits a copy of the slot list, which takes effect only when setSlotList() stores it
    // again.
    for (FolderSlot &slot : list) {
        if (slot.id == SlotID::destination()) {
            slot.kind = FolderSlot::Kind::ssh;
            slot.ssh = SSHTarget{"me", "nas.local", std::nullopt, "NAS", "/backups"};
            slot.path.reset();
        }
    }
    model->settings().setSlotList(list);
    // Shows that the setup check lets this destination through, so the message below comes from
    // the start of the run and not from a refusal.
    ASSERT_TRUE(model->refusalReasons().isEmpty()) << model->refusalReasons().join(' ').toStdString();
    model->startRun(RunTrigger::manual);
    EXPECT_FALSE(model->isRunning());
    EXPECT_TRUE(logs.contains(LogLevel::error,
                              "manual run not started: the destination is not a folder on this computer"));
    EXPECT_EQ(model->statusLine(), "Backup did not run — the destination is not a folder on this computer");
}

TEST_F(AppRunTest, AnSSHSourceWithoutItsStationFailsInsteadOfCopyingALocalFolder) {
    makeModel();
    setUpFolders(2);
    // The slot keeps the local path that setUpFolders() gave it while its kind becomes ssh and its
    // station is missing. Code that looked only at the path would copy that local folder.
    FolderSlot broken = model->settings().slot(SlotID::source2());
    broken.kind = FolderSlot::Kind::ssh;
    broken.ssh.reset();
    model->settings().setSlot(broken, SlotID::source2());
    const SourceWorkList work = model->sourceWork(home.filePath("archive"));
    ASSERT_EQ(work.size(), 2);
    // The broken source stays in the work list as unusable instead of being left out. That is how
    // it keeps its place in the record and can be reported as failed.
    EXPECT_EQ(work.at(1).second.kind, SourceWork::Kind::unusable);

    const std::optional<QDateTime> lastGood = model->settings().lastSuccessfulRun();
    // Moves the time on, so that a run wrongly counted as successful would store a time that
    // differs from lastGood.
    clock->advance(std::chrono::hours(1));
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(runToEnd());
    EXPECT_FALSE(QFile::exists(home.filePath("archive/s2/file2.txt"))) << "the local folder was copied";
    EXPECT_TRUE(QFile::exists(home.filePath("archive/s1/file1.txt")));
    const QList<RunRecord> records = history();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().sources.at(1).failure, std::optional<QString>("SSH source has no station"));
    EXPECT_EQ(model->settings().lastSuccessfulRun(), lastGood);
    EXPECT_TRUE(logs.contains(LogLevel::error, "ForWeb ("));
}

TEST_F(AppRunTest, StoppingEndsTheRunAsStopped) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(2);
    model->stop();
    EXPECT_TRUE(logs.messages(QStringLiteral("backup")).isEmpty()) << "stop without a run does nothing";
    model->startRun(RunTrigger::manual);
    // Both sources must be under way before the stop, so that it meets running work and not a run
    // that is still starting.
    ASSERT_TRUE(waitFor([&] { return gated->started().size() == 2; }));
    model->stop();
    EXPECT_EQ(model->statusLine(), "Stopping after the current file…");
    // A second stop while the first is pending changes nothing: "stop requested" is logged once.
    model->stop();
    EXPECT_EQ(logs.messages(QStringLiteral("backup")).count("stop requested"), 1);
    gated->openAll(gated->started());
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(model->statusLine().endsWith("0 copied, 0 deleted — stopped"))
        << model->statusLine().toStdString();
    ASSERT_EQ(history().size(), 1);
    EXPECT_TRUE(history().first().stopped);
    EXPECT_EQ(model->successfulRuns(), 0);
}

TEST_F(AppRunTest, AutomaticRunsWithProblemsPostANoticeAndManualRunsDoNot) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(2);
    gated->script("Main Images", withErrors(2));
    gated->script("ForWeb", failed("source folder not available"));
    // The gates are opened before the run is requested, so the sources pass straight through with
    // their scripted results.
    gated->openAll({"Main Images", "ForWeb"});
    const QDateTime requested = clock->now();
    // Unlike startRun(), requestRun() first goes through a preparing phase in which stations are
    // reconnected, so isPreparing() is true as soon as it returns.
    model->requestRun(RunTrigger::schedule);
    EXPECT_TRUE(model->isPreparing());
    EXPECT_EQ(model->statusLine(), "Reconnecting stations…");
    // The history is part of the condition because neither flag alone tells the end: a moment
    // between preparing and running would look the same as a finished run.
    ASSERT_TRUE(waitFor([&] { return !model->isPreparing() && !model->isRunning() && !history().isEmpty(); },
                        20000, true));
    ASSERT_EQ(notifier->posts().size(), 1);
    EXPECT_EQ(notifier->posts().first().identifier, "run");
    EXPECT_EQ(notifier->posts().first().title, "Backup had problems");
    // The total of 1 comes from Main Images, whose scripted summary has one copied file; ForWeb
    // failed and adds 0. Both are named, one for its errors and one for its failure.
    EXPECT_EQ(notifier->posts().first().body,
              "1 copied, 0 deleted — problems with Main Images, ForWeb (see log)");
    EXPECT_EQ(history().first().trigger, "schedule");
    EXPECT_EQ(model->successfulRuns(), 0) << "a failed source keeps the run from counting";
    // The time kept for the schedule is the one at which the run was requested.
    EXPECT_EQ(model->settings().lastScheduledRun(), std::optional<QDateTime>(requested));
}

TEST_F(AppRunTest, ARunWithoutSourcesCompletesAtOnce) {
    makeModel();
    setFolder(SlotID::destination(), folder("archive"));
    // With false as the third argument source 1 has a folder but takes no part, which gives a run
    // of 0 sources that the setup check still accepts.
    setFolder(SlotID::source1(), folder("s1"), false);
    ASSERT_TRUE(model->refusalReasons().isEmpty()) << model->refusalReasons().join(' ').toStdString();
    const std::optional<QDateTime> lastGood = model->settings().lastSuccessfulRun();
    clock->advance(std::chrono::hours(1));
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(
        logs.messages(QStringLiteral("backup")).first().startsWith("manual run started: 0 source(s)"));
    EXPECT_TRUE(model->statusLine().endsWith(": 0 copied, 0 deleted"));
    // The pattern looks for two digits, a point or comma, two digits and a colon. A time ending in
    // "05.25: " matches, one ending in "30:05: " does not.
    EXPECT_FALSE(model->statusLine().contains(QRegularExpression("\\d\\d[.,]\\d\\d: ")));
    ASSERT_EQ(history().size(), 1);
    EXPECT_TRUE(history().first().sources.isEmpty());
    EXPECT_EQ(model->settings().lastRunSummary(), std::optional<QString>("0 copied, 0 deleted (manual)"));

    // With hundredths asked for, the time of the status line shows them.
    defaults->set(QStringLiteral("showHundredths"), true);
    // The setting was changed in the store after the model was made, so this run shows that it is
    // read when the line is written.
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(model->statusLine().contains(QRegularExpression("^Last backup .*\\d\\d[.,]\\d\\d: ")))
        << model->statusLine().toStdString();
    // Neither of the two runs counts as successful, since no source was backed up: the counter
    // stays at 0 and the last good time is untouched although the clock moved an hour.
    EXPECT_EQ(model->successfulRuns(), 0);
    EXPECT_EQ(model->settings().lastSuccessfulRun(), lastGood);
}

// A pipe in the history's place does not hold the application at start (the model reads the history
// as it is made): the pipe is refused unread, and the first run's record is saved after keeping it
// aside.
TEST_F(AppRunTest, APipeAsTheHistoryDoesNotHoldTheStart) {
    const QString path = home.filePath(QStringLiteral("Library/Application Support/Kestrune/history.json"));
    OddFiles::make(OddFiles::Kind::pipe, path);
    // Opening a pipe to read blocks until a writer comes. The watchdog therefore covers the making
    // of the model, and is stopped before its result is read.
    OddFiles::PipeWatchdog watchdog({path});
    makeModel();
    watchdog.stop();
    EXPECT_FALSE(watchdog.fired()) << "the model waited on the pipe";
    setUpFolders(1);
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(runToEnd());
    // After the run a regular file stands at the path where the pipe was.
    EXPECT_EQ(OddFiles::typeOf(path), mode_t(S_IFREG));
    EXPECT_EQ(history().size(), 1);
}

TEST_F(AppRunTest, ProgressTextAndLateProgress) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(waitFor([&] { return gated->started().size() == 1; }));
    TransferProgress value;
    value.phase = TransferProgress::Phase::copying;
    value.filesTotal = 4;
    value.filesDone = 1;
    value.currentFile = "day/big.raw";
    value.currentFileSize = 20'971'520;
    // A quarter of the file, 5'242'880 of 20'971'520 bytes, which gives the "25 %" expected below.
    // The text also drops the folder: "day/big.raw" appears as "big.raw".
    value.currentFileDone = 20'971'520 / 4;
    model->publishProgress(value, SlotID::source1());
    ASSERT_TRUE(waitFor([&] { return model->progress().contains(SlotID::source1()); }));
    const QString text = model->progressText().value_or(QString());
    EXPECT_TRUE(text.startsWith("Main Images: ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" · big.raw — 25 %")) << text.toStdString();
    // One byte less than before. The limit for naming the current file is inclusive: 20'971'520
    // bytes still shows the name, 20'971'519 does not.
    value.currentFileSize = 20'971'519;
    model->publishProgress(value, SlotID::source1());
    deliver();
    EXPECT_FALSE(model->progressText().value_or(QString()).contains("big.raw"));

    gated->open("Main Images");
    ASSERT_TRUE(runToEnd());
    // A report that arrives after the run has ended is dropped. Otherwise a finished source would
    // seem to be copying again.
    model->publishProgress(value, SlotID::source1());
    deliver();
    EXPECT_TRUE(model->progress().isEmpty());
    EXPECT_FALSE(model->progressText().has_value());
}

TEST_F(AppRunTest, TheDeletePreviewUsesTheRunsWorkList) {
    makeModel();
    setUpFolders(2);
    FolderSlot broken = model->settings().slot(SlotID::source2());
    broken.kind = FolderSlot::Kind::ssh;
    model->settings().setSlot(broken, SlotID::source2());
    DeletePreview preview;
    preview.start(*model);
    ASSERT_TRUE(waitFor([&] { return !preview.isRunning(); }));
    ASSERT_EQ(preview.results().size(), 2);
    // The preview gives the broken source the same failure text as a real run, and the results
    // keep the order of the slots.
    EXPECT_EQ(preview.results().at(1).summary.failure, std::optional<QString>("SSH source has no station"));
    EXPECT_EQ(preview.results().at(0).entries.size(), 1);
    EXPECT_FALSE(QFile::exists(home.filePath("archive/s1/file1.txt"))) << "a preview copies nothing";
}

TEST_F(AppRunTest, DeleteDaysOutsideTheRangeNeverPutTheCutOffInTheFuture) {
    makeModel();
    model->settings().setDeleteEnabled(true);
    model->settings().setDeleteAfterDays(-3);
    EXPECT_EQ(model->currentRules().deleteAfterDays, std::optional<int>(0));
    // 2 to the power of 40 does not fit an int, so the value is held at INT_MAX. Plain narrowing
    // to 32 bits would keep only the low bits, which are all 0, and turn a huge age into none.
    model->settings().setDeleteAfterDays(qint64(1) << 40);
    EXPECT_EQ(model->currentRules().deleteAfterDays, std::optional<int>(INT_MAX));
    model->settings().setDeleteEnabled(false);
    // With deleting switched off the rule has no value at all, which is not the same as 0 days.
    EXPECT_FALSE(model->currentRules().deleteAfterDays.has_value());
    model->settings().setBackupAfterMinutes(-5);
    EXPECT_EQ(model->currentRules().minAgeMinutes, 0.0);
}

} // namespace
