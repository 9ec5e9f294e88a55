/*
 * Runs the copy engine over small real folder trees and checks what it leaves behind: summary
 * counts, files in source and archive, log lines and progress reports. A test writes dated files
 * through `s()` for the source and `b()` for the backup, runs the engine with a minimum age and an
 * optional delete age, then compares. File ages mostly count back from the fixture's `nowNs`, so
 * each file falls on a known side of a rule. Tests that have to act in the middle of a run do so
 * from a log hook or the progress callback, which the engine calls while it works.
 */
#include "CopyTestSupport.h"

#include "Copy/CopyFaults.h"
#include "Copy/DryRunCollector.h"
#include "Monitor/ShareMounter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <unistd.h>

namespace {

using Engine = CopyFixture;

TEST_F(Engine, CopiesNestedFilesWithTheirDatesAndSkipsLinksAndPartials) {
    // The odd 123'456'789 ns put digits at every place below the second, so a copy that rounds the
    // date to seconds, milliseconds or microseconds fails the comparison further down.
    const qint64 old = nowNs - 3600 * nsPerSecond + 123'456'789;
    writeFile(s("a.jpg"), "alpha", old);
    writeFile(s("2024/05/b.raw"), "bravo!", old);
    writeFile(s(".hidden/c.txt"), "c", old);
    writeFile(s(".DS_Store"), "finder", old);
    writeFile(s(".x.jpg.kestrune-partial"), "half", old);
    // One link to a file and one to a folder: followed, they would bring in a.jpg and
    // 2024/05/b.raw a second time and raise the counts below.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(s("a.jpg")).constData(), QFile::encodeName(s("link.jpg")).constData()),
        0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(s("2024")).constData(), QFile::encodeName(s("linkdir")).constData()), 0);

    const CopySummary summary = run(rules());

    EXPECT_EQ(summary.copied, 3);
    // "alpha" is 5 bytes, "bravo!" 6 and "c" 1, which makes 12; the bytes of skipped entries must
    // not be counted.
    EXPECT_EQ(summary.copiedBytes, 12);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(readAll(b("2024/05/b.raw")), "bravo!");
    EXPECT_EQ(readAll(b(".hidden/c.txt")), "c");
    EXPECT_EQ(mtimeOf(b("a.jpg")), old) << "the date is kept to the nanosecond";
    for (const char *skipped : {"link.jpg", "linkdir", ".DS_Store", ".x.jpg.kestrune-partial"})
        EXPECT_FALSE(exists(b(skipped))) << skipped;
    EXPECT_TRUE(exists(s("a.jpg"))) << "no delete rule: nothing deleted";

    ASSERT_GE(reports.size(), 3);
    EXPECT_EQ(reports.first().phase, TransferProgress::Phase::listing);
    EXPECT_EQ(reports.last().phase, TransferProgress::Phase::finishing);
    EXPECT_EQ(reports.last().filesDone, 3);
    EXPECT_EQ(reports.last().bytesDone, 12);
    EXPECT_FALSE(reports.last().currentFile);

    // A second run over the same tree has to recognise the first run's copies by size and date. It
    // would fail here if the copies did not carry the source's date.
    const CopySummary again = run(rules());
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(again.unchanged, 3);
}

// The source is given as a link with a trailing slash. The archive folder takes the link's own
// name, "Studio Cam", not the name of the folder it leads to, and the slash must not leave the
// name empty.
TEST_F(Engine, TheArchiveFolderIsNamedAfterTheSourcePathAsGiven) {
    writeFile(s("a.jpg"), "a", nowNs - nsPerDay);
    const QString link = dir.filePath("Studio Cam");
    ASSERT_EQ(::symlink(QFile::encodeName(src).constData(), QFile::encodeName(link).constData()), 0);
    CopyJob j = job();
    j.source = link + "/";
    EXPECT_EQ(run(j, rules()).copied, 1);
    EXPECT_EQ(readAll(dst + "/Studio Cam/a.jpg"), "a");
}

// The age limit includes its edge: with a limit of 10 minutes a file exactly 10 minutes old is
// copied, while one dated a single millisecond later is too new.
TEST_F(Engine, AgeCutOffHoldsToTheMillisecond) {
    const qint64 cutoff = nowNs - 10 * 60 * nsPerSecond;
    writeFile(s("at-cutoff.jpg"), "x", cutoff);
    writeFile(s("one-ms-later.jpg"), "y", cutoff + 1'000'000);

    const CopySummary summary = run(rules(10));

    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.tooNew, 1);
    EXPECT_TRUE(exists(b("at-cutoff.jpg")));
    EXPECT_FALSE(exists(b("one-ms-later.jpg")));
}

// One source file against one existing backup. As there is a single file, exactly one of the three
// expected counts is 1 in each case.
struct WindowCase {
    const char *name;
    qint64 backupOffsetMs; // backup date minus source date
    bool sameSize;
    int copied, unchanged, backupNewer;
};

class TwoSecondWindow : public CopyFixture, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(TwoSecondWindow, DecidesByDateAndSize) {
    const WindowCase c = GetParam();
    const qint64 date = nowNs - 3600 * nsPerSecond;
    writeFile(s("f.jpg"), "source", date);
    // "backup" has the same 6 bytes in length as "source" but other content, so the comparison by
    // size sees no difference while the test can still tell whether the file was overwritten.
    // "other size" is 10 bytes long. The offset is turned from milliseconds into nanoseconds.
    writeFile(b("f.jpg"), c.sameSize ? "backup" : "other size", date + c.backupOffsetMs * 1'000'000);
    LogCapture log(LogLevel::debug);

    const CopySummary summary = run(rules());

    EXPECT_EQ(summary.copied, c.copied);
    EXPECT_EQ(summary.unchanged, c.unchanged);
    EXPECT_EQ(summary.backupNewer, c.backupNewer);
    EXPECT_EQ(readAll(b("f.jpg")) == "source", c.copied == 1);
    EXPECT_EQ(
        log.contains(LogLevel::error, QStringLiteral("Main Images: backup copy is newer, left alone: ")),
        c.backupNewer == 1);
    EXPECT_EQ(summary.errors, 0) << "a newer backup is not an error";
}

// Up to two seconds apart, edge included, the dates count as equal and the size decides: -1900 and
// +2000 ms at the same size are unchanged, +1000 ms at another size is copied. Beyond that the
// date decides: at -2100 ms the older backup is replaced although the size agrees, at +2100 ms the
// newer one is left alone although it differs.
INSTANTIATE_TEST_SUITE_P(Cases, TwoSecondWindow,
                         ::testing::Values(WindowCase{"older1_9", -1900, true, 0, 1, 0},
                                           WindowCase{"older2_1", -2100, true, 1, 0, 0},
                                           WindowCase{"newer2_1OtherSize", 2100, false, 0, 0, 1},
                                           WindowCase{"newer1OtherSize", 1000, false, 1, 0, 0},
                                           WindowCase{"exactly2Newer", 2000, true, 0, 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// With a minimum age of 10 minutes and a delete age of 14 days, the files of 20 days are due for
// deletion, the one of a day is only copied, and the one dated now is left out of both.
TEST_F(Engine, DeletesOldFilesOnceBackedUpAndPrunesEmptiedFolders) {
    const qint64 old = nowNs - 20 * nsPerDay;
    writeFile(s("2024/05/old.jpg"), "old", old);   // copied, then deleted
    writeFile(s("2024/06/kept.jpg"), "kept", old); // backed up already, deleted
    writeFile(b("2024/06/kept.jpg"), "kept", old);
    // A .DS_Store is not backed up, and it must not keep its folder alive either: 2024/06 counts
    // as empty once kept.jpg is gone, which in turn lets 2024 go.
    writeFile(s("2024/06/.DS_Store"), "x", old);
    writeFile(s("2025/recent.jpg"), "recent", nowNs - nsPerDay); // not old enough to delete
    writeFile(s("2025/new.jpg"), "new", nowNs);                  // too new
    writeFile(s("top.jpg"), "top", old);

    const CopySummary summary = run(rules(10, 14));

    EXPECT_EQ(summary.copied, 3);
    EXPECT_EQ(summary.unchanged, 1);
    EXPECT_EQ(summary.tooNew, 1);
    EXPECT_EQ(summary.deleted, 3);
    EXPECT_EQ(summary.foldersRemoved, 3) << "2024/05, 2024/06 (only .DS_Store left) and 2024";
    EXPECT_EQ(summary.errors, 0);
    EXPECT_FALSE(exists(s("2024")));
    EXPECT_TRUE(exists(s("2025/recent.jpg")));
    EXPECT_TRUE(exists(s("2025/new.jpg")));
    EXPECT_TRUE(QDir(src).exists()) << "the source folder itself stays";
    EXPECT_EQ(readAll(b("2024/05/old.jpg")), "old");
    EXPECT_EQ(readAll(b("top.jpg")), "top");
    // The 12 bytes are those of the three copies: "old" 3, "recent" 6 and "top" 3. The file that
    // was already backed up adds nothing, though it is deleted.
    EXPECT_EQ(summary.text(), QStringLiteral("copied 3 (12 bytes), unchanged 1, too new 1, deleted 3, "
                                             "folders removed 3, errors 0"));
}

// A folder that Remote Stations send into, taken as a source: their check-in records are the Backup
// Station's bookkeeping and stay where they are (a copy of them would list the stations again from
// the archive), deleted by no delete rule; the photos beside them, and the photos that sends replaced
// and the receive helper kept, are backed up like any other file.
TEST_F(Engine, RemoteStationsCheckInRecordsAreNeverBackedUpAsPhotos) {
    const qint64 old = nowNs - 20 * nsPerDay;
    writeFile(s("IMG_0001.CR3"), "photo", old);
    writeFile(s(".kestrune-stations/Cam-One.json"), "{\"station\":\"Cam-One\"}", old);
    writeFile(s(".kestrune-stations/Cam-Two.json"), "{\"station\":\"Cam-Two\"}", old);
    // A records folder further down the tree, since the rule has to hold at any level and not only
    // directly under the source.
    writeFile(s("Day 2/.kestrune-stations/Far.json"), "{}", old);
    writeFile(s("Day 2/IMG_0002.CR3"), "two", old);
    // This folder is hidden and shares the `.kestrune-` prefix, yet its content must be copied.
    // Skipping by prefix, or skipping hidden folders altogether, would lose the replaced photos.
    writeFile(s(".kestrune-replaced/2025-01-02_030405_Cam-Two_77/IMG_0001.CR3"), "replaced", old);

    LogCapture logs;
    const CopySummary summary = run(rules(10, 14));

    EXPECT_EQ(summary.copied, 3);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(readAll(b("IMG_0001.CR3")), "photo");
    EXPECT_EQ(readAll(b("Day 2/IMG_0002.CR3")), "two");
    EXPECT_EQ(readAll(b(".kestrune-replaced/2025-01-02_030405_Cam-Two_77/IMG_0001.CR3")), "replaced");
    EXPECT_FALSE(exists(b(".kestrune-stations")));
    EXPECT_FALSE(exists(b("Day 2/.kestrune-stations")));
    for (const char *record : {".kestrune-stations/Cam-One.json", ".kestrune-stations/Cam-Two.json",
                               "Day 2/.kestrune-stations/Far.json"})
        EXPECT_TRUE(exists(s(record))) << record << ": no delete rule takes a record";
    EXPECT_TRUE(logs.messages("copy").contains(
        QStringLiteral(
            "Main Images: Remote Stations' check-in records stay where they are, not backed up: ") +
        s(".kestrune-stations")))
        << logs.messages("copy").join('\n').toStdString();

    // The records are still in the source after the real run, so a dry run that listed them would
    // show them here, as a copy or as a deletion.
    DryRunCollector collector;
    run(rules(10, 14), &collector);
    for (const DryRunEntry &entry : collector.entries())
        EXPECT_FALSE(entry.rel.contains(QStringLiteral(".kestrune-stations"))) << entry.rel.toStdString();
}

TEST_F(Engine, WithoutTheDeleteRuleNothingIsDeleted) {
    writeFile(s("a/old.jpg"), "old", nowNs - 400 * nsPerDay);
    // `std::nullopt` switches the delete rule off, so even 400 days make no file due. With nothing
    // deleted, no folder is emptied and none is pruned.
    const CopySummary summary = run(rules(10, std::nullopt));
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.foldersRemoved, 0);
    EXPECT_TRUE(exists(s("a/old.jpg")));
}

TEST_F(Engine, DryRunGivesEveryVerdictAndChangesNothing) {
    const qint64 old = nowNs - 20 * nsPerDay;
    writeFile(s("new.jpg"), "n", nowNs);
    writeFile(s("newer-backup.jpg"), "s", old);
    // Ten seconds is well past the two-second window, so this backup counts as newer and not as
    // equal.
    writeFile(b("newer-backup.jpg"), "b", old + 10 * nsPerSecond);
    writeFile(s("old-backed.jpg"), "o", old);
    writeFile(b("old-backed.jpg"), "o", old);
    writeFile(s("sub/old-missing.jpg"), "m", old);
    writeFile(s("recent-missing.jpg"), "r", nowNs - nsPerDay);
    writeFile(s("recent-backed.jpg"), "r", nowNs - nsPerDay);
    writeFile(b("recent-backed.jpg"), "r", nowNs - nsPerDay);
    // Taken after the setup and before the run, so that any difference found later can only come
    // from the dry run itself.
    const auto before = snapshot(dir.path());

    DryRunCollector collector;
    const CopySummary summary = run(rules(10, 14), &collector);

    EXPECT_EQ(snapshot(dir.path()), before) << "a dry run touches nothing";
    QMap<QString, DryRunVerdict> verdicts;
    for (const DryRunEntry &entry : collector.entries())
        verdicts.insert(entry.rel, entry.verdict);
    EXPECT_EQ(verdicts.value("new.jpg"), DryRunVerdict::tooNew);
    EXPECT_EQ(verdicts.value("newer-backup.jpg"), DryRunVerdict::keptBackupNewer);
    EXPECT_EQ(verdicts.value("old-backed.jpg"), DryRunVerdict::wouldDelete);
    EXPECT_EQ(verdicts.value("sub/old-missing.jpg"), DryRunVerdict::wouldCopyThenDelete);
    EXPECT_EQ(verdicts.value("recent-missing.jpg"), DryRunVerdict::wouldCopy);
    EXPECT_EQ(verdicts.value("recent-backed.jpg"), DryRunVerdict::unchanged);
    // Six source files, six entries. The map above keeps one verdict per path and would hide a
    // file reported twice; the size of the list does not.
    EXPECT_EQ(collector.entries().size(), 6);
    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.deleted, 0);
    // old-backed.jpg counts as unchanged here besides its verdict `wouldDelete`, together with
    // recent-backed.jpg. The two files that would be copied show up only as verdicts, as `copied`
    // stays 0 in a dry run.
    EXPECT_EQ(summary.unchanged, 2);
    EXPECT_EQ(summary.tooNew, 1);
    EXPECT_EQ(summary.backupNewer, 1);
    EXPECT_EQ(reports.last().phase, TransferProgress::Phase::finishing);
    // The total covers the files that would be copied, old-missing.jpg and recent-missing.jpg; a
    // file that would only be deleted is not part of it.
    EXPECT_EQ(reports.last().filesTotal, 2);
}

TEST_F(Engine, StoppingDuringTheWalkCopiesNothing) {
    for (int i = 0; i < 5; ++i)
        writeFile(s(QStringLiteral("f%1.jpg").arg(i)), "x", nowNs - nsPerDay);
    CancelFlag cancel;
    // The flag is set before the run starts, so the stop is already there when the walk begins.
    // Not even the source's folder in the archive may be created then.
    cancel.cancel();
    const CopySummary summary = CopyEngine::run(job(), rules(), cancel, {});
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.copied, 0);
    EXPECT_FALSE(exists(dst + "/Cam"));
    EXPECT_TRUE(summary.text().endsWith(QStringLiteral(", STOPPED")));
}

TEST_F(Engine, StoppingDuringTheLoopKeepsWhatWasDoneAndPrunesNothing) {
    // More folders than copies are ever in flight at once.
    const qint64 old = nowNs - 20 * nsPerDay;
    const int count = 60;
    for (int i = 0; i < count; ++i)
        writeFile(s(QStringLiteral("d%1/f.jpg").arg(i)), "x", old);
    CancelFlag cancel;
    // The hook below waits for a "deleted" line, and those are logged at debug level; with a
    // higher level captured the stop would not be triggered.
    LogCapture log(LogLevel::debug);
    log.onEntry([&](const LogEntry &entry) {
        if (entry.message.contains(QStringLiteral(": deleted ")))
            cancel.cancel();
    });
    const CopySummary summary = CopyEngine::run(job(), rules(10, 14), cancel, {});
    EXPECT_TRUE(summary.cancelled);
    EXPECT_GE(summary.copied, 1);
    EXPECT_LT(summary.copied, count);
    // Copies already in flight at the stop are brought to their end, so how many there are varies
    // between runs. What must hold is that no copied file is left without its delete check.
    EXPECT_EQ(summary.deleted, summary.copied) << "each copy in hand was finished, delete check included";
    EXPECT_EQ(summary.foldersRemoved, 0);
    int emptyFolders = 0;
    for (int i = 0; i < count; ++i)
        emptyFolders += QDir(s(QStringLiteral("d%1").arg(i))).isEmpty() ? 1 : 0;
    // Each folder held a single file, so a deleted file means exactly one empty folder, and the
    // number of empty ones found has to match the deletions.
    EXPECT_EQ(emptyFolders, summary.deleted) << "emptied folders stay after a stop";
}

TEST_F(Engine, OutcomesOfBatchedCopiesComeInPlanOrder) {
    // Copies go to the workers a folder at a time (a large folder in several batches) and finish in any
    // order; their lines, delete checks and counts still follow the plan, which a dry run shows.
    const qint64 old = nowNs - 20 * nsPerDay;
    for (int folder = 0; folder < 12; ++folder) {
        const int files = folder == 5 ? 300 : 20;
        for (int i = 0; i < files; ++i)
            writeFile(s(QStringLiteral("d%1/f%2.jpg").arg(folder).arg(i)), QByteArray(1 + i % 7, 'x'), old);
        // Backed up already: deleted from the run's own thread while copies before it may be in flight.
        writeFile(s(QStringLiteral("d%1/kept.jpg").arg(folder)), "kept", old);
        writeFile(b(QStringLiteral("d%1/kept.jpg").arg(folder)), "kept", old);
    }
    // The dry run supplies the expected order and has to come first: the real run deletes the
    // sources it would list.
    DryRunCollector collector;
    run(rules(10, 14), &collector);
    QStringList copiedInPlan;
    QStringList deletedOnlyInPlan;
    for (const DryRunEntry &entry : collector.entries()) {
        if (entry.verdict == DryRunVerdict::wouldCopyThenDelete)
            copiedInPlan << entry.rel;
        else if (entry.verdict == DryRunVerdict::wouldDelete)
            deletedOnlyInPlan << entry.rel;
    }
    // Eleven folders of 20 files and one of 300 give 520 copies; the kept.jpg in each of the 12
    // folders is deleted without a copy.
    ASSERT_EQ(copiedInPlan.size(), 11 * 20 + 300);
    ASSERT_EQ(deletedOnlyInPlan.size(), 12);

    LogCapture log(LogLevel::debug);
    const CopySummary summary = run(rules(10, 14));
    EXPECT_EQ(summary.copied, copiedInPlan.size());
    EXPECT_EQ(summary.deleted, copiedInPlan.size() + deletedOnlyInPlan.size());
    EXPECT_EQ(summary.errors, 0);
    const QString copied = QStringLiteral("Main Images: copied ");
    const QString deleted = QStringLiteral("Main Images: deleted ");
    QStringList copiedLines;
    QStringList deletedOnlyLines;
    const QStringList lines = log.messages(LogLevel::debug);
    // A "copied" line must be followed directly by the "deleted" line of the same file: "copied
    // d0/f0.jpg", then "deleted d0/f0.jpg". The pair is consumed together by the extra `++i`, so a
    // "deleted" line met on its own belongs to a file that was backed up before the run.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(copied)) {
            const QString rel = lines[i].mid(copied.size());
            copiedLines << rel;
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1], deleted + rel) << "a copy's delete check follows its copy at once";
            ++i;
        } else if (lines[i].startsWith(deleted)) {
            deletedOnlyLines << lines[i].mid(deleted.size());
        }
    }
    // Copies and plain deletions are each compared with the plan on their own. How the two kinds
    // interleave is not checked, because a plain deletion may overtake copies still in flight.
    EXPECT_EQ(copiedLines, copiedInPlan);
    EXPECT_EQ(deletedOnlyLines, deletedOnlyInPlan);
    for (int i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].filesDone, reports[i - 1].filesDone) << i;
    // Progress counts the 520 copies; the 12 files that are only deleted do not add to
    // `filesDone`.
    EXPECT_EQ(reports.last().filesDone, copiedInPlan.size());
}

TEST_F(Engine, FailuresBeforeTheWalk) {
    CopyJob missing = job();
    missing.source = dir.filePath("nowhere");
    EXPECT_EQ(run(missing, rules()).failure, QStringLiteral("source not available: ") + missing.source);

    CopyJob noDestination = job();
    noDestination.destinationRoot = dir.filePath("no-archive");
    EXPECT_EQ(run(noDestination, rules()).failure,
              QStringLiteral("destination not available: ") + noDestination.destinationRoot);

    CopyJob replaced = job();
    // One more than the real folder's ID is certain to differ from it, which stands for another
    // folder answering at the same path.
    replaced.expectedFolderID = ShareMounter::folderID(src).value() + 1;
    const CopySummary summary = run(replaced, rules());
    EXPECT_EQ(summary.failure,
              QStringLiteral("not the same folder — a different folder answers at this path — "
                             "another computer with the same name, or the folder was replaced; "
                             "choose it again. Nothing copied or deleted."));
    EXPECT_EQ(summary.text(), QStringLiteral("FAILED — ") + *summary.failure);

    CopyJob onShare = job();
    // The source is a local temporary folder, so expecting it on a share must fail before anything
    // is touched.
    onShare.expectedShare = QStringLiteral("smb://studio._smb._tcp.local/Photos");
    EXPECT_EQ(
        run(onShare, rules()).failure,
        QStringLiteral("not the same folder — folder is not on a network share any more. Nothing copied or "
                       "deleted."));
    EXPECT_TRUE(reports.isEmpty()) << "no progress before the checks pass";
}

TEST_F(Engine, AStalePartialIsReplacedAndKeepsNoneOfItsBytes) {
    writeFile(s("a.jpg"), "fresh", nowNs - nsPerDay);
    // The leftover is 36 bytes and the new content 5: writing over it without emptying it first
    // would leave the old tail in the backup.
    writeFile(b(".a.jpg.kestrune-partial"), "stale leftover bytes that are longer", nowNs - 2 * nsPerDay);

    const CopySummary summary = run(rules());

    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(readAll(b("a.jpg")), "fresh");
    EXPECT_FALSE(exists(b(".a.jpg.kestrune-partial")));
}

TEST_F(Engine, AFullDiskEndsTheSourceAndLeavesNoPartial) {
    writeFile(s("a.jpg"), "a", nowNs - nsPerDay);
    writeFile(s("b.jpg"), "b", nowNs - nsPerDay);
    CopyFaults::inject(CopyFaults::Step::write, ENOSPC);

    // A delete age of 0 days puts both day-old files past it, so they survive only because they
    // were not backed up.
    const CopySummary summary = run(rules(10, 0));

    EXPECT_EQ(summary.failure, QStringLiteral("destination disk is full"));
    EXPECT_EQ(summary.errors, 1) << "the source ends at the first failed copy";
    EXPECT_EQ(summary.copied, 0);
    EXPECT_TRUE(exists(s("a.jpg")));
    EXPECT_TRUE(exists(s("b.jpg")));
    // Hidden entries are listed as well, because a partial file's name starts with a dot and would
    // otherwise go unnoticed.
    EXPECT_TRUE(
        QDir(dst + "/Cam").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Engine, ASourceThatGoesAwayEndsTheRunWithTheCountSoFar) {
    const int count = 60;
    for (int i = 0; i < count; ++i)
        writeFile(s(QStringLiteral("d%1/f.jpg").arg(i)), "x", nowNs - nsPerDay);
    LogCapture log(LogLevel::debug);
    log.onEntry([&](const LogEntry &entry) {
        // The disk is pulled out right after the first copy.
        if (entry.message.contains(QStringLiteral(": copied ")))
            QDir(src).removeRecursively();
    });
    const CopySummary summary = run(rules());
    EXPECT_LT(summary.copied, count);
    // The number in the message is taken from the summary, since how many copies get through
    // before the folder is gone depends on what was in flight.
    EXPECT_EQ(summary.failure,
              QStringLiteral("source went away during the run (%1 copied before that; the next run "
                             "picks up the rest)")
                  .arg(summary.copied));
    EXPECT_GE(summary.errors, 1);
}

TEST_F(Engine, ChangedBetweenCopyAndDeleteCheckIsKept) {
    // The delete check compares with the values read just before the copy; a file touched since
    // keeps its source copy.
    const qint64 old = nowNs - 20 * nsPerDay;
    writeFile(s("a.jpg"), "aaaa", old);
    // The backup already matches, so nothing is copied and the file goes straight to its delete
    // check.
    writeFile(b("a.jpg"), "aaaa", old);
    LogCapture log(LogLevel::debug);
    CancelFlag cancel;
    const CopySummary summary = CopyEngine::run(job(), rules(10, 14), cancel, [&](const TransferProgress &p) {
        // One second lies within the two-second window, so by size and date the file would still
        // pass for its backup. Only the stricter comparison with the values read earlier in the
        // run notices the change and keeps the source.
        if (p.phase == TransferProgress::Phase::copying)
            setMtime(s("a.jpg"), old + nsPerSecond);
    });
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_TRUE(exists(s("a.jpg")));
    EXPECT_TRUE(
        log.contains(LogLevel::info, QStringLiteral("Main Images: changed during copy, not deleted: ")));
}

TEST_F(Engine, FileThatTurnsTooNewBeforeItsTurnIsLeftAndCountsAsDone) {
    writeFile(s("a.jpg"), "a", nowNs - nsPerDay);
    CancelFlag cancel;
    const CopySummary summary = CopyEngine::run(job(), rules(), cancel, [&](const TransferProgress &p) {
        // The walk has already taken the file as old enough; its date moves to now at the first
        // copying report, before its turn. The age therefore has to be checked again just before
        // the copy.
        if (p.phase == TransferProgress::Phase::copying && p.filesDone == 0)
            setMtime(s("a.jpg"), nowNs);
        reports.append(p);
    });
    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.tooNew, 1);
    // The file counts as done although nothing was copied, so the progress does not stop short of
    // its total.
    EXPECT_EQ(reports.last().filesDone, 1);
}

TEST_F(Engine, LargeFilesCopiedSideBySideReportFromTheRunsThreadAndNeverGoBack) {
    const qint64 old = nowNs - 20 * nsPerDay;
    // Four MiB above the limit, so that each clip is treated as a large file, while small.jpg
    // below takes the ordinary way in the same run.
    const qint64 size = CopyEngine::largeFileBytes + 4 * 1024 * 1024;
    QList<QByteArray> contents;
    for (int i = 0; i < 3; ++i) {
        // Each clip is filled with its own letter, so bytes that end up in the wrong file when
        // copies run side by side are noticed.
        contents.append(QByteArray(size, char('a' + i)));
        writeFile(s(QStringLiteral("clip%1.mov").arg(i)), contents.last(), old);
    }
    writeFile(s("small.jpg"), "small", old);
    const std::thread::id runThread = std::this_thread::get_id();
    bool otherThread = false;
    CancelFlag cancel;
    const CopySummary summary = CopyEngine::run(job(), rules(10, 14), cancel, [&](const TransferProgress &p) {
        otherThread = otherThread || std::this_thread::get_id() != runThread;
        reports.append(p);
    });

    EXPECT_EQ(summary.copied, 4);
    EXPECT_EQ(summary.deleted, 4);
    EXPECT_EQ(summary.errors, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(readAll(b(QStringLiteral("clip%1.mov").arg(i))) == contents[i]) << i;
    EXPECT_FALSE(otherThread) << "every report comes from the run's own thread";
    // Several files progress at the same time, yet the sum reported must not drop when one of them
    // finishes or the current file changes.
    for (int i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].bytesDone, reports[i - 1].bytesDone) << i;
    for (const TransferProgress &p : reports) {
        EXPECT_LE(p.currentFileDone, p.currentFileSize);
        EXPECT_LE(p.bytesDone, p.bytesTotal);
    }
    // Three clips plus the 5 bytes of small.jpg: every byte is counted once, in spite of the many
    // partial reports.
    EXPECT_EQ(reports.last().bytesDone, 3 * size + 5);
}

TEST(CopyEngineHelpers, SizeAndDateAndSourceRootGone) {
    QTemporaryDir dir;
    const QString file = dir.filePath("f");
    // The date is 1000 seconds and 123 ns after the epoch; the 123 ns are lost if the value is
    // read at microsecond precision.
    writeFile(file, "12345", 1'000'000'000'123);
    const auto values = CopyEngine::sizeAndDate(file);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size, 5);
    EXPECT_EQ(values->modifiedNs, 1'000'000'000'123);
    EXPECT_FALSE(CopyEngine::sizeAndDate(dir.filePath("missing")));

    EXPECT_FALSE(CopyEngine::sourceRootGone(dir.path())) << "an empty but present folder is there";
    // An empty folder is the borderline case: having nothing to list must not be mistaken for a
    // source that went away, which would end the run as failed.
    QDir().mkpath(dir.filePath("empty"));
    EXPECT_FALSE(CopyEngine::sourceRootGone(dir.filePath("empty")));
    EXPECT_TRUE(CopyEngine::sourceRootGone(dir.filePath("missing")));
}

TEST(CopyEngineHelpers, DiskFullIsFoundAtAnyDepth) {
    CopyError full = CopyError::posix(ENOSPC, true);
    EXPECT_TRUE(CopyEngine::isDiskFull(full));
    // Another system error must not count as a full disk.
    CopyError other = CopyError::posix(EIO, false);
    EXPECT_FALSE(CopyEngine::isDiskFull(other));
    CopyError oneDeep = CopyError::fileWrite("wrapper");
    oneDeep.underlying = std::make_shared<CopyError>(full);
    EXPECT_TRUE(CopyEngine::isDiskFull(oneDeep));
    CopyError twoDeep = CopyError::fileWrite("outer");
    // The ENOSPC error now sits two links down, twoDeep to oneDeep to full, so looking at the
    // error itself and its direct cause is not enough; the whole chain has to be followed.
    twoDeep.underlying = std::make_shared<CopyError>(oneDeep);
    EXPECT_TRUE(CopyEngine::isDiskFull(twoDeep));
}

} // namespace
