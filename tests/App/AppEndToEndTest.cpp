// The real application, headless, in a fresh HOME: a run handed over by a second copy, and a copy
// killed in the middle of a run.
#include "Platform/PropertyList.h"
#include "Records/HistoryStore.h"
#include "Records/RunRecord.h"
#include "Settings/FolderSlot.h"

#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <sys/time.h>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// Drives two processes of the built program from outside: `first` stays up as the running copy,
// `second` is started to hand over a run URL and has to end. The tests judge the result by what
// reaches the disk: the log, history.json and the files in the archive and source folders. A test
// calls writeSettings() and oldFile() before startFirst(), then handOver(), and then polls with
// waitFor(), because the run goes on in the other process after handOver() has returned.
class EndToEnd : public TempHomeTest {
protected:
    // SIGTERM comes first so that the program can quit in order, and SIGKILL follows after ten
    // seconds. This also runs after a failed ASSERT, so a test that stops halfway leaves no copy
    // running.
    void TearDown() override {
        for (QProcess *process : {&first, &second}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString path(const QString &relative) { return home.filePath(relative); }
    QString logText() {
        return QString::fromUtf8(TestFiles::readFile(path("Library/Logs/Quor/Kestrune.log")));
    }
    QString historyPath() { return path("Library/Application Support/Kestrune/history.json"); }

    // The settings a person would have made: the archive, two local sources, the rules.
    void writeSettings(const QVariantMap &rules = {}) {
        QList<FolderSlot> list;
        for (const auto &[id, folder] : {std::pair{SlotID::destination(), QStringLiteral("archive")},
                                         std::pair{SlotID::source1(), QStringLiteral("Camera A")},
                                         std::pair{SlotID::source2(), QStringLiteral("Camera B")}}) {
            FolderSlot slot = FolderSlot::fresh(id);
            slot.path = path(folder);
            QDir().mkpath(*slot.path);
            list << slot;
        }
        // The slots go in last, so a "slots" entry passed in `rules` would be replaced.
        QVariantMap values = rules;
        values.insert(QStringLiteral("slots"), FolderSlot::encodeList(list));
        QDir().mkpath(path("Library/Preferences"));
        TestFiles::writeFile(path("Library/Preferences/com.orlenza.Kestrune.plist"),
                             PropertyList::toXml(values));
    }
    void oldFile(const QString &file, const QByteArray &content) {
        TestFiles::writeFile(file, content);
        // 2 * 86400 is 172800 seconds, so both the access and the modification time lie two days
        // back. A rule that goes by the age of a file then does not depend on how fast the test
        // runs.
        const qint64 when = QDateTime::currentSecsSinceEpoch() - 2 * 86400;
        struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        ::utimes(QFile::encodeName(file).constData(), times);
    }

    // An ASSERT that fails in here returns from this helper only; the calling test goes on to its
    // next statement.
    void start(QProcess &process, const QStringList &arguments = {}, bool withDisplay = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen plugin lets Qt come up without a display server. The rest of the
        // environment is inherited from the test process at the moment of the call.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!withDisplay) {
            // As the daily job may start it: no display of any kind.
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        }
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(KESTRUNE_BINARY));
        process.setArguments(arguments);
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }
    // Starts the application and waits until it runs as the first copy.
    void startFirst() {
        start(first);
        // The log keeps the lines of earlier starts, so finding the text once is not enough. On
        // the second start `starts` is 1 and the wait lasts until the line is there twice; a plain
        // contains() would return at once on the old line.
        ASSERT_TRUE(waitFor([&] { return logText().count("setup state: set up") > starts; }, 30000))
            << logText().toStdString();
        ++starts;
    }
    // A second copy that hands the run URL over; it must end by itself, without an alert.
    void handOver(const QString &url, bool withDisplay = true) {
        start(second, {url}, withDisplay);
        ASSERT_TRUE(second.waitForFinished(20000)) << "the second copy did not end (an alert?)";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        // What follows << is evaluated only when the check fails. On success readAll() therefore
        // does not drain the output that the next check reads.
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        EXPECT_TRUE(
            second.readAllStandardOutput().contains("handed " + url.toUtf8() + " to the running copy"));
    }
    // The condition is tested before the clock, so it gets at least one try even with a limit of
    // 0. The limit is looked at between tries, so a slow condition can overrun it.
    static bool waitFor(const std::function<bool()> &condition, int limitMs) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > limitMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    // The run records, or none when the file does not read as a history.
    std::optional<QList<RunRecord>> history() {
        // Text that is no JSON array, or a single entry that RunRecord refuses, makes the whole
        // result nullopt, while an empty array gives an empty list. Polling callers fold both into
        // "no records" with value_or(); the check after the kill keeps them apart.
        const QJsonDocument document = QJsonDocument::fromJson(TestFiles::readFile(historyPath()));
        if (!document.isArray())
            return std::nullopt;
        QList<RunRecord> records;
        for (const QJsonValue &value : document.array()) {
            const std::optional<RunRecord> record = RunRecord::fromJson(value);
            if (!record)
                return std::nullopt;
            records << *record;
        }
        return records;
    }
    QStringList filesUnder(const QString &folder, const QString &pattern = QStringLiteral("*")) {
        QStringList found;
        // Hidden files count too, so a leftover whose name begins with a dot is found. Folders do
        // not count: a source with empty folders left in it is still reported as empty.
        QDirIterator it(folder, {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    QProcess first;
    QProcess second;
    // How many starts startFirst() has seen through to the end of their setup.
    int starts = 0;
};

TEST_F(EndToEnd, ASecondCopyHandsTheRunURLToTheRunningCopy) {
    writeSettings();
    oldFile(path("Camera A/DSC_0001.NEF"), "raw one");
    oldFile(path("Camera A/day 2/DSC_0002.NEF"), "raw two");
    oldFile(path("Camera B/IMG_0001.JPG"), "jpeg one");
    startFirst();
    handOver(QStringLiteral("kestrune://run?trigger=manual"), false);

    ASSERT_TRUE(waitFor([&] { return history().value_or(QList<RunRecord>()).size() == 1; }, 30000))
        << logText().toStdString();
    const RunRecord record = history()->first();
    EXPECT_EQ(record.trigger, "manual");
    EXPECT_FALSE(record.stopped);
    // This has to be an ASSERT, because at(0) and at(1) below need both entries. They follow the
    // order of the slots in writeSettings(): Camera A with its two files, then Camera B with one.
    ASSERT_EQ(record.sources.size(), 2);
    EXPECT_EQ(record.sources.at(0).copied, 2);
    EXPECT_EQ(record.sources.at(1).copied, 1);
    EXPECT_EQ(TestFiles::readFile(path("archive/Camera A/day 2/DSC_0002.NEF")), "raw two");
    EXPECT_EQ(TestFiles::readFile(path("archive/Camera B/IMG_0001.JPG")), "jpeg one");

    // The log file is written on the sink's own thread, in order, so the history can be on disk before
    // the run's last line is; the finish line brings every earlier one with it.
    ASSERT_TRUE(waitFor([&] { return logText().contains("[I] [backup] manual run finished in "); }, 60000))
        << logText().toStdString();
    const QString log = logText();
    EXPECT_TRUE(log.contains("[I] [backup] received kestrune://run?trigger=manual")) << log.toStdString();
    EXPECT_TRUE(log.contains("[I] [backup] manual run started: 2 source(s) → " + path("archive")));
    EXPECT_TRUE(log.contains("[I] [backup] manual run finished in "));
    EXPECT_EQ(log.count("═══  Kestrune"), 1) << "the second copy wrote nothing to the log";
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(EndToEnd, AKilledRunLosesNoFileAndTheNextRunFinishesIt) {
    // Every file is deleted from its source once its backup is confirmed.
    writeSettings(
        {{"backupAfterMinutes", qint64(0)}, {"deleteEnabled", true}, {"deleteAfterDays", qint64(0)}});
    // The content of each file by its path relative to HOME. The same relative path below
    // "archive" is where its backup is expected, so one key finds both places.
    QHash<QString, QByteArray> originals;
    const auto addFiles = [&](int count, qsizetype size) {
        for (const QString &camera : {QStringLiteral("Camera A"), QStringLiteral("Camera B")}) {
            for (int i = 0; i < count; ++i) {
                // The number in the name is the count of files so far, so a later call does not
                // reuse a name. addFiles(3, …) makes IMG_0 to IMG_2 in Camera A and IMG_3 to IMG_5
                // in Camera B, and the next call begins at IMG_6. `i % 10` spreads the files over
                // ten folders.
                const QString name =
                    QStringLiteral("%1/roll %2/IMG_%3.JPG").arg(camera).arg(i % 10).arg(originals.size());
                QByteArray content(size, Qt::Uninitialized);
                // fillRange() counts 32-bit words, so `size` must be a multiple of 4 or the last
                // bytes stay uninitialized: 4096 bytes are 1024 words. Random content means that a
                // cut-off or mixed-up copy does not compare equal.
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()), size / 4);
                oldFile(path(name), content);
                originals.insert(name, content);
            }
        }
    };
    // A file counts as kept when its source or its backup holds the complete content. A backup cut
    // short by the kill is no match, so the source must still be there in that case.
    const auto noneLost = [&] {
        for (const auto &[name, content] : originals.asKeyValueRange()) {
            const QString backup = path("archive/" + name);
            const bool inSource = TestFiles::readFile(path(name)) == content;
            const bool inArchive = TestFiles::readFile(backup) == content;
            if (!inSource && !inArchive) {
                ADD_FAILURE() << "lost " << name.toStdString();
                return false;
            }
        }
        return true;
    };

    // Six small files for a run that completes. Its record is the baseline of one that the counts
    // below build on.
    addFiles(3, 4096);
    startFirst();
    handOver(QStringLiteral("kestrune://run?trigger=manual"));
    ASSERT_TRUE(waitFor([&] { return history().value_or(QList<RunRecord>()).size() == 1; }, 30000))
        << logText().toStdString();

    // A run long enough to be killed in the middle.
    addFiles(800, 96 * 1024);
    handOver(QStringLiteral("kestrune://run?trigger=manual"));
    // The six files of the first run are already among the 60, so the kill comes after about 54 of
    // the 1600 new ones, which together hold 150 MiB.
    ASSERT_TRUE(waitFor([&] { return filesUnder(path("archive")).size() >= 60; }, 60000));
    // Read before the kill, while the process can still add a record. It is asserted only after
    // the process has been reaped.
    const bool stillRunning = history().value_or(QList<RunRecord>()).size() == 1;
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(stillRunning) << "the run ended before it could be killed; the test needs more files";

    const std::optional<QList<RunRecord>> afterKill = history();
    ASSERT_TRUE(afterKill.has_value()) << "history.json no longer reads";
    EXPECT_EQ(afterKill->size(), 1) << "only the finished run is recorded";
    EXPECT_TRUE(noneLost());

    // Started again, the next run finishes what was left and replaces the partial files.
    startFirst();
    handOver(QStringLiteral("kestrune://run?trigger=manual"));
    // Two, not three: the killed run left no record, so this is the first run and the one that has
    // just finished.
    ASSERT_TRUE(waitFor([&] { return history().value_or(QList<RunRecord>()).size() == 2; }, 120000))
        << logText().toStdString();
    EXPECT_TRUE(filesUnder(path("archive"), QStringLiteral("*.kestrune-partial")).isEmpty());
    EXPECT_TRUE(noneLost());
    // With the sources deleted the archive holds the remaining copy, so here the backup itself
    // must match, not one of the two places as in noneLost().
    for (const auto &[name, content] : originals.asKeyValueRange())
        EXPECT_EQ(TestFiles::readFile(path("archive/" + name)), content) << name.toStdString();
    EXPECT_TRUE(filesUnder(path("Camera A")).isEmpty()) << "every backed-up source file was deleted";
    EXPECT_EQ(history()->first().sources.at(0).failure, std::nullopt);
}

} // namespace
