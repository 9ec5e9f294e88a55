/*
 * Checks the delete preview from outside: a test fills settings kept in memory, calls start() and
 * turns the Qt event loop until isRunning() is false, then compares results(), the captured log
 * and the CSV text with exact values. Work runs apart from the test's thread, so the results are
 * read after that wait. One test walks real files in a temporary folder; others hand in their own
 * work functions through setWorkList() to control timing, verdicts and failures. Log wording and
 * line order are part of what is checked.
 */
#include "CopyTestSupport.h"

#include "Copy/DeletePreview.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotLabels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The fixed modified time turns up as 2026-01-02T03:04:05Z in the CSV rows expected further down,
// so changing it here breaks that text.
DryRunEntry entry(const QString &rel, DryRunVerdict verdict, qint64 size = 1) {
    return DryRunEntry{rel, size, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC), verdict};
}

// Settings in memory with a destination and sources, and a preview over them.
class Preview : public CopyFixture {
protected:
    void SetUp() override {
        CopyFixture::SetUp();
        // The default locale belongs to the whole process, so it is set before each test instead
        // of being inherited from whichever ran earlier.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                  std::make_shared<MemoryDefaultsStorage>());
        labels = std::make_unique<SlotLabels>(defaults);
        settings = std::make_unique<ArchiveSettings>(defaults, nullptr, labels.get());
        preview.setLabels(labels.get());
        preview.setShowWindow([this] { ++windowShown; });
    }

    // With nullopt the slot stays enabled but has no folder, which gives the case of no
    // destination.
    void setDestination(const std::optional<QString> &path) {
        FolderSlot slot = settings->slot(SlotID::destination());
        slot.path = path;
        slot.enabled = true;
        settings->setSlot(slot, SlotID::destination());
    }
    void setSource(const SlotID &id, const QString &path, bool enabled = true) {
        // Starts from the stored slot, so fields not named here keep the values that the settings
        // hold.
        FolderSlot slot = settings->slot(id);
        slot.kind = FolderSlot::Kind::mounted;
        slot.path = path;
        slot.enabled = enabled;
        slot.subfolder = QStringLiteral("Cam");
        settings->setSlot(slot, id);
    }
    // Runs the event loop until the preview is idle (bounded).
    void waitIdle() {
        QElapsedTimer timer;
        timer.start();
        while (preview.isRunning() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A failed ASSERT returns from this helper only: the calling test goes on, so it still has
        // to check its own results.
        ASSERT_FALSE(preview.isRunning());
    }

    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<ArchiveSettings> settings;
    std::unique_ptr<SlotLabels> labels;
    // Declared after the labels and so destroyed before them, as it was given a raw pointer to
    // them in SetUp().
    DeletePreview preview;
    int windowShown = 0;
};

// One file for each of three verdicts, with limits of 14 days and 10 minutes. old.jpg is 30 days
// old and has no backup, so it would be copied, then deleted; backed.jpg is as old and has an
// equal backup, so it would just be deleted; new.jpg was written this moment and is too new even
// to copy. Deleting is switched off, yet the 14 days still count.
TEST_F(Preview, ListsWhatTheDeleteRuleWouldRemoveEvenWithDeletingOff) {
    const qint64 old = nowNs - 30 * nsPerDay;
    writeFile(s("old.jpg"), "o", old);
    writeFile(b("backed.jpg"), "b", old);
    writeFile(s("backed.jpg"), "b", old);
    writeFile(s("new.jpg"), "n", CopyEngine::toNs(QDateTime::currentDateTimeUtc()));
    setDestination(dst);
    setSource(SlotID::source1(), src);
    settings->setDeleteEnabled(false);
    settings->setDeleteAfterDays(14);
    // Taken after the files are written and before the run, so that any change made by the dry run
    // shows in the comparison below.
    const auto before = snapshot(dir.path());
    LogCapture log(LogLevel::debug);

    preview.start(*settings);
    EXPECT_EQ(preview.progressText(), QStringLiteral("Starting…"));
    waitIdle();

    EXPECT_EQ(windowShown, 1);
    EXPECT_EQ(snapshot(dir.path()), before);
    ASSERT_EQ(preview.results().size(), 1);
    const DeletePreview::SourceResult &result = preview.results().first();
    EXPECT_EQ(result.name, QStringLiteral("Main Images"));
    EXPECT_EQ(result.place, src);
    EXPECT_EQ(result.count({DryRunVerdict::wouldDelete}), 1);
    EXPECT_EQ(result.count({DryRunVerdict::wouldCopyThenDelete}), 1);
    EXPECT_EQ(result.count({DryRunVerdict::tooNew}), 1);
    EXPECT_EQ(preview.days(), 14);
    // Not set in this test: the ten minutes come from the settings' own default, as the storage
    // starts out empty.
    EXPECT_EQ(preview.minutes(), 10);
    const QStringList info = log.messages(LogLevel::info);
    ASSERT_GE(info.size(), 3);
    EXPECT_EQ(info[0],
              QStringLiteral("dry run started (delete older than 14 days, older than 10 min): 1 source(s) — "
                             "nothing is copied or deleted"));
    // old.jpg counts twice here: among the 2 to delete (backed.jpg is the other) and as the 1 to
    // copy.
    EXPECT_EQ(info[1], QStringLiteral(
                           "dry run Main Images: would delete 2 (1 of them after copying first), would copy "
                           "1, kept 0 not old enough, too new 1, backup newer 0"));
    EXPECT_EQ(info.last(), QStringLiteral("dry run finished"));
    EXPECT_TRUE(log.contains(LogLevel::debug, QStringLiteral("dry run Main Images: would delete old.jpg")));
}

// The window opens even though there is nothing to run. The state is checked without waiting, so
// start() must already be idle when it returns, and no "started" line may be logged.
TEST_F(Preview, NoDestinationShowsTheWindowAndRunsNothing) {
    setDestination(std::nullopt);
    LogCapture log(LogLevel::debug);
    preview.start(*settings);
    EXPECT_EQ(windowShown, 1);
    EXPECT_FALSE(preview.isRunning());
    EXPECT_TRUE(preview.results().isEmpty());
    EXPECT_TRUE(log.messages(LogLevel::info).isEmpty());
}

// A disabled source is left out, but the run still starts and ends, with both log lines. Limits of
// 0 must come through as 0 and not be taken for "not set", which would bring back the default of
// 10 minutes.
TEST_F(Preview, NoEnabledSourceLogsZeroSourcesAndFinishes) {
    setDestination(dst);
    setSource(SlotID::source1(), src, false);
    settings->setDeleteAfterDays(0);
    settings->setBackupAfterMinutes(0);
    LogCapture log(LogLevel::debug);
    preview.start(*settings);
    waitIdle();
    EXPECT_EQ(preview.days(), 0);
    EXPECT_EQ(preview.minutes(), 0);
    EXPECT_TRUE(preview.results().isEmpty());
    EXPECT_EQ(
        log.messages(LogLevel::info),
        QStringList({"dry run started (delete older than 0 days, older than 0 min): 0 source(s) — nothing is "
                     "copied or deleted",
                     "dry run finished"}));
}

// Source 1 ends at once and source 2 holds the run until the stop is seen, so the stop is sure to
// fall in the middle of the list. Source 3 must then never begin, which the count of started work
// functions proves.
TEST_F(Preview, StoppingDuringTheSecondSourceSkipsTheThirdAndAPressMeanwhileStartsNothing) {
    setDestination(dst);
    std::atomic<bool> release{false};
    // Atomic because the work functions raise it on another thread while the test polls it.
    std::atomic<int> started{0};
    auto slow = [&](const CopyRules &, CancelFlag &cancel, DryRunCollector &) {
        ++started;
        // Stands for a long walk: returns once the stop is seen (bounded).
        for (int i = 0; i < 2000 && !cancel.isCancelled() && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CopySummary summary;
        // Copied from the flag and not simply set to true: if the stop never arrived, the loop
        // would run out after some ten seconds and the check for a cancelled result would fail.
        summary.cancelled = cancel.isCancelled();
        return summary;
    };
    auto quick = [&](const CopyRules &, CancelFlag &, DryRunCollector &) {
        ++started;
        return CopySummary();
    };
    // Takes the place of the list made from the settings, so no source slot has to be filled in.
    // The destination is still set, since start() runs nothing without one.
    preview.setWorkList([&](const ArchiveSettings &, const QString &) {
        return QList<DeletePreview::Work>{
            {SlotID::source1(), quick}, {SlotID::source2(), slow}, {SlotID::source3(), quick}};
    });
    LogCapture log(LogLevel::debug);
    preview.start(*settings);
    QElapsedTimer timer;
    timer.start();
    while (started < 2 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(started, 2);
    // The position counts from 1 and the total covers the whole list, including the source that
    // has not started.
    EXPECT_EQ(preview.progressText(), QStringLiteral("Checking ForWeb… (2 of 3)"));

    preview.requestStop();
    EXPECT_EQ(preview.progressText(), QStringLiteral("Cancelling…"));
    preview.start(*settings); // the main tab's button while it winds down
    // The second press brings the window up again, hence 2, but begins no new run: "dry run
    // started" is found just once in the log below.
    EXPECT_EQ(windowShown, 2);
    waitIdle();

    EXPECT_EQ(started, 2) << "the third source never starts";
    // The source that was interrupted keeps its result, marked as cancelled; the one never started
    // leaves none.
    ASSERT_EQ(preview.results().size(), 2);
    EXPECT_TRUE(preview.results()[1].summary.cancelled);
    EXPECT_TRUE(preview.results()[1].logSummary().endsWith(" — CANCELLED, incomplete"));
    EXPECT_EQ(log.messages(LogLevel::info).filter("dry run started").size(), 1);
    EXPECT_EQ(log.messages(LogLevel::info).last(), QStringLiteral("dry run cancelled"));

    preview.requestStop(); // after the end: nothing changes
    EXPECT_FALSE(preview.progressText());
}

// A failure replaces the counts altogether, since nothing was checked. Errors keep the counts and
// add "unreadable 2" at the end, a part that is absent from the log line of the first test, where
// there were none.
TEST_F(Preview, LogSummaryOfAFailureAndOfErrors) {
    DeletePreview::SourceResult failed{"Cam", "", {}, {}};
    failed.summary.failure = QStringLiteral("station not reachable (timeout)");
    EXPECT_EQ(failed.logSummary(), QStringLiteral("not checked — station not reachable (timeout)"));
    DeletePreview::SourceResult unreadable{"Cam", "", {}, {entry("a", DryRunVerdict::unchanged)}};
    unreadable.summary.errors = 2;
    EXPECT_EQ(unreadable.logSummary(),
              QStringLiteral("would delete 0 (0 of them after copying first), would copy 0, "
                             "kept 1 not old enough, too new 0, backup newer 0, unreadable 2"));
}

TEST(DeletePreviewCSV, HeaderQuotingOrderAndNotCheckedLines) {
    DeletePreview preview;
    // The results are filled through a preview run in the app; here a stand-in work list produces them.
    preview.setShowWindow({});
    QList<DeletePreview::SourceResult> wanted;
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                   std::make_shared<MemoryDefaultsStorage>());
    SlotLabels labels(defaults);
    ArchiveSettings settings(defaults, nullptr, &labels);
    preview.setLabels(&labels);
    // None of these folders has to exist, as the work functions below touch no disk. The source
    // paths matter as text: they fill the location column.
    FolderSlot destination = settings.slot(SlotID::destination());
    destination.path = QStringLiteral("/archive");
    settings.setSlot(destination, SlotID::destination());
    for (const SlotID &id : {SlotID::source1(), SlotID::source2()}) {
        FolderSlot slot = settings.slot(id);
        slot.path = QStringLiteral("/photos/%1").arg(id.raw);
        slot.enabled = true;
        settings.setSlot(slot, id);
    }
    preview.setWorkList([](const ArchiveSettings &, const QString &) {
        return QList<DeletePreview::Work>{
            {SlotID::source1(),
             [](const CopyRules &, CancelFlag &, DryRunCollector &collector) {
                 // Added out of order on purpose. The rows come out sorted by character code, so
                 // "Bx.jpg" precedes "a.jpg", where a sort that ignores case would put it after
                 // "b,2.jpg".
                 collector.add(entry("b,2.jpg", DryRunVerdict::wouldDelete, 10));
                 collector.add(entry("Bx.jpg", DryRunVerdict::tooNew, 20));
                 collector.add(entry("say \"cheese\".jpg", DryRunVerdict::keptBackupNewer, 30));
                 collector.add(entry("a.jpg", DryRunVerdict::wouldCopyThenDelete, 40));
                 return CopySummary();
             }},
            {SlotID::source2(), [](const CopyRules &, CancelFlag &, DryRunCollector &) {
                 CopySummary summary;
                 // A source that failed still gets a row, with path, date and size empty, so that
                 // the list can't be read as if it had nothing to delete.
                 summary.failure = QStringLiteral("SFTP login failed: \"denied\"");
                 return summary;
             }}};
    });
    preview.start(settings);
    QElapsedTimer timer;
    timer.start();
    while (preview.isRunning() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(preview.results().size(), 2);

    // Text fields are quoted and a quote inside them is doubled, which also keeps the comma of
    // "b,2.jpg" within its field. Dates and sizes stand bare.
    const QString expected =
        "source,location,path,modified,size_bytes,verdict\n"
        "\"Main Images\",\"/photos/source1\",\"Bx.jpg\",2026-01-02T03:04:05Z,20,\"too new to copy (left "
        "alone)\"\n"
        "\"Main Images\",\"/photos/source1\",\"a.jpg\",2026-01-02T03:04:05Z,40,\"would copy, check, then "
        "delete\"\n"
        "\"Main Images\",\"/photos/source1\",\"b,2.jpg\",2026-01-02T03:04:05Z,10,\"would delete (backup "
        "already "
        "there)\"\n"
        "\"Main Images\",\"/photos/source1\",\"say \"\"cheese\"\".jpg\",2026-01-02T03:04:05Z,30,\"kept "
        "(backup copy is "
        "newer)\"\n"
        "\"ForWeb\",\"/photos/source2\",\"\",\"\",\"\",\"NOT CHECKED: SFTP login failed: \"\"denied\"\"\"\n";
    EXPECT_EQ(preview.csvText(), expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    LogCapture log(LogLevel::debug);
    ASSERT_TRUE(preview.saveList(path));
    EXPECT_EQ(QString::fromUtf8(readAll(path)), expected);
    EXPECT_TRUE(log.contains(LogLevel::info, "dry run list saved to " + path));

    QString reason;
    // Saving doesn't create parent folders, so a path below a missing one fails, gives a reason
    // and logs an error.
    EXPECT_FALSE(preview.saveList(dir.filePath("missing/folder/list.csv"), &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(log.contains(LogLevel::error, "dry run list not saved to "));
    EXPECT_EQ(preview.results().size(), 2) << "a failed save changes nothing";
}

// At 23:30 UTC it is already 16 June in zones an hour or more ahead, so a name built from the
// local date would differ there. The two verdicts are those that the CSV test above doesn't
// produce.
TEST(DeletePreviewCSV, ProposedNameAndVerdictTexts) {
    EXPECT_EQ(DeletePreview::proposedFileName(QDateTime(QDate(2026, 6, 15), QTime(23, 30), Qt::UTC)),
              QStringLiteral("Kestrune would delete 2026-06-15.csv"));
    EXPECT_EQ(DeletePreview::csvVerdictText(DryRunVerdict::unchanged),
              QStringLiteral("kept (not old enough)"));
    EXPECT_EQ(DeletePreview::csvVerdictText(DryRunVerdict::wouldCopy),
              QStringLiteral("would copy (kept, not old enough)"));
}

} // namespace
