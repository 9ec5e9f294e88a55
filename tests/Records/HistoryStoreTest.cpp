/*
 * Tests a history of run records kept in a JSON file: its exact format, its size limit, and what
 * happens to files that cannot be used. Most tests open a HistoryStore on a path in a temporary
 * home, add records, and then check either the raw bytes or a second store opened on the same
 * path, which shows what really reached the disk. Opening a store must leave the file as it is;
 * add() and clear() write it, and an unusable file is moved aside first. The date-time parser and
 * formatter behind the records are tested at the end.
 */
#include "LogCapture.h"
#include "OddFiles.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "TestFiles.h"

#include "Records/HistoryStore.h"
#include "Records/InternetDateTime.h"
#include "Records/RunRecord.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Builds a UTC time in one fixed month, so the tests can write down expected dates as plain text.
QDateTime utc(int day, int hour, int minute, int second = 0, int ms = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

// The day is 1 + n % 28, so any n from 0 up gives a valid date, but dates repeat: 0 and 28 both
// fall on day 1. Tests tell records apart by their id, which is new on each call.
RunRecord record(int n, QList<RunRecord::Source> sources = {}) {
    return RunRecord{QUuid::createUuid(),
                     utc(1 + n % 28, 10, 0),
                     utc(1 + n % 28, 10, 5),
                     QStringLiteral("manual"),
                     false,
                     sources};
}

// The four zeros are, in order, the unchanged, too new, deleted and error counts; the last value
// says there was no failure.
RunRecord::Source source(const QString &name, qint64 copied, qint64 bytes) {
    return RunRecord::Source{name, copied, bytes, 0, 0, 0, 0, std::nullopt};
}

using TestFiles::readFile;
using TestFiles::writeFile;

// Builds file contents without going through a store, so a test can exceed the store's limit. The
// order is kept, and a store takes the first entry as the newest.
QByteArray fileOf(const QList<RunRecord> &records) {
    QJsonArray array;
    for (const RunRecord &r : records)
        array.append(r.toJson());
    return QJsonDocument(array).toJson();
}

// Lists the copies kept aside for a path. QDir::Files leaves out pipes, so the test with unusual
// file types does its own listing.
QStringList asideFiles(const QString &path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

class HistoryStoreTest : public TempHomeTest {
protected:
    // Computed while the fixture is being constructed, which is before SetUp() runs. The temporary
    // home must therefore be in place as soon as the base class is built, or the path would point
    // outside it.
    QString path = RunRecord::historyFilePath();
};

TEST_F(HistoryStoreTest, fileLocationIsInTheApplicationSupportFolder) {
    EXPECT_EQ(path, home.filePath(QStringLiteral("Library/Application Support/Kestrune/history.json")));
}

TEST_F(HistoryStoreTest, writesTheExactFileFormat) {
    // The values are picked to expose losses. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so the byte count must stay an integer all the way. The milliseconds 750 and 999 must
    // be cut off and not rounded: 22:03:09.999 is written as 22:03:09Z.
    const RunRecord r{
        QUuid::fromString(QStringLiteral("6f1c2b3a-0d4e-4f5a-8b6c-7d8e9fa0b1c2")),
        utc(4, 21, 58, 0, 750),
        utc(4, 22, 3, 9, 999),
        QStringLiteral("schedule"),
        true,
        {RunRecord::Source{QStringLiteral("Camera 1"), 3, 9007199254740993LL, 5, 1, 2, 0, std::nullopt},
         RunRecord::Source{QStringLiteral("Studio"), 0, 0, 0, 0, 0, 4, QStringLiteral("destination full")}}};
    HistoryStore<RunRecord> store(path, 50);
    store.add(r);
    // The comparison is byte for byte. Keys come out in alphabetical order because QJsonObject
    // sorts them, the id is upper case without braces, and "failure" appears just where there is
    // one.
    const QByteArray expected = R"([
    {
        "ended": "2026-03-04T22:03:09Z",
        "id": "6F1C2B3A-0D4E-4F5A-8B6C-7D8E9FA0B1C2",
        "sources": [
            {
                "copied": 3,
                "copiedBytes": 9007199254740993,
                "deleted": 2,
                "errors": 0,
                "name": "Camera 1",
                "tooNew": 1,
                "unchanged": 5
            },
            {
                "copied": 0,
                "copiedBytes": 0,
                "deleted": 0,
                "errors": 4,
                "failure": "destination full",
                "name": "Studio",
                "tooNew": 0,
                "unchanged": 0
            }
        ],
        "started": "2026-03-04T21:58:00Z",
        "stopped": true,
        "trigger": "schedule"
    }
]
)";
    EXPECT_EQ(readFile(path), expected);
    // The masked bits must all be clear: group and others may not read the history, and others may
    // not write it.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    // Read back: whole seconds, so the record no longer equals the one that was added.
    HistoryStore<RunRecord> reread(path, 50);
    // Stops here if nothing was read back, because first() on an empty list is not allowed.
    ASSERT_EQ(reread.records().size(), 1);
    const RunRecord &back = reread.records().first();
    EXPECT_NE(back, r);
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.started, utc(4, 21, 58));
    EXPECT_EQ(back.ended, utc(4, 22, 3, 9));
    EXPECT_EQ(back.sources, r.sources);
    EXPECT_EQ(back.stopped, true);
    EXPECT_EQ(back.trigger, QStringLiteral("schedule"));
}

TEST_F(HistoryStoreTest, missingFileAndFolderGiveAnEmptyStoreAndAreCreatedOnTheFirstAdd) {
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
    // Opening must not create anything; the folder and the file appear with the first add. A
    // missing file is not an unreadable one, so nothing is kept aside either.
    HistoryStore<RunRecord> store(path, 50);
    EXPECT_TRUE(store.records().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    store.add(record(1));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(asideFiles(path).isEmpty());
}

TEST_F(HistoryStoreTest, limitsBelowOneActAsOne) {
    for (const qint64 limit : {qint64(0), qint64(-3)}) {
        // Removes the file left by the previous limit, so the store starts empty both times.
        QFile::remove(path);
        HistoryStore<RunRecord> store(path, limit);
        EXPECT_EQ(store.limit(), 1);
        const RunRecord newest = record(2);
        store.add(record(1));
        // With a limit of one, the second add pushes out the first record, and the newer one has
        // to be the survivor.
        store.add(newest);
        ASSERT_EQ(store.records().size(), 1);
        EXPECT_EQ(store.records().first().id, newest.id);
    }
}

TEST_F(HistoryStoreTest, newestFirstAndTheOldestDropsOut) {
    HistoryStore<RunRecord> store(path, 3);
    // The signal is declared in HistoryStoreBase, so the spy names that class and not the
    // template.
    QSignalSpy changed(&store, &HistoryStoreBase::recordsChanged);
    QList<RunRecord> added;
    for (int i = 0; i < 4; ++i) {
        added.append(record(i));
        store.add(added.last());
    }
    // Four adds give four signals, including the last one, which also drops a record. With a limit
    // of 3 the order is then 3, 2, 1, and record 0 is gone.
    EXPECT_EQ(changed.count(), 4);
    ASSERT_EQ(store.records().size(), 3);
    EXPECT_EQ(store.records().at(0).id, added.at(3).id);
    EXPECT_EQ(store.records().at(2).id, added.at(1).id);
    HistoryStore<RunRecord> reread(path, 3);
    EXPECT_EQ(reread.records().size(), 3);
    EXPECT_EQ(reread.records().at(0).id, added.at(3).id);

    store.clear();
    EXPECT_TRUE(store.records().isEmpty());
    // The file held three records before, so clear() has to be written to disk as well as emptying
    // the list.
    EXPECT_EQ(QJsonDocument::fromJson(readFile(path)).array().size(), 0);
}

TEST_F(HistoryStoreTest, surplusRecordsStayInTheFileUntilTheNextAdd) {
    QList<RunRecord> sixty;
    for (int i = 0; i < 60; ++i)
        sixty.append(record(i));
    writeFile(path, fileOf(sixty));
    const QByteArray before = readFile(path);

    HistoryStore<RunRecord> store(path, 50);
    // The limit cuts the list in memory: the first 50 of the 60 are kept, up to index 49, and the
    // file stays untouched byte for byte.
    ASSERT_EQ(store.records().size(), 50);
    EXPECT_EQ(store.records().first().id, sixty.first().id);
    EXPECT_EQ(store.records().last().id, sixty.at(49).id);
    EXPECT_EQ(readFile(path), before);

    // The new record goes in front and the list is cut to 50 again, so this save drops eleven old
    // records from the file: the ten surplus ones and the one at index 49.
    store.add(record(99));
    EXPECT_EQ(QJsonDocument::fromJson(readFile(path)).array().size(), 50);
}

TEST_F(HistoryStoreTest, readsTolerantlyWhereTheFormatAllows) {
    // Lower-case id, keys in any order, unknown keys, a null failure, a date with an offset.
    writeFile(path, R"([{"trigger":"repeat","sources":[{"failure":null,"unchanged":1,"tooNew":2,"name":"A",
        "errors":0,"deleted":0,"copiedBytes":10,"copied":1,"extra":true}],"stopped":false,"note":"x",
        "started":"2026-03-04T10:00:00+01:00","id":"6f1c2b3a-0d4e-4f5a-8b6c-7d8e9fa0b1c2",
        "ended":"2026-03-04T09:05:00Z"}])");
    HistoryStore<RunRecord> store(path, 50);
    ASSERT_EQ(store.records().size(), 1);
    const RunRecord &r = store.records().first();
    EXPECT_EQ(r.id, QUuid::fromString(QStringLiteral("6F1C2B3A-0D4E-4F5A-8B6C-7D8E9FA0B1C2")));
    // 10:00 at an offset of +01:00 is 09:00 UTC. The offset must be applied, not just read past.
    EXPECT_EQ(r.started, utc(4, 9, 0));
    ASSERT_EQ(r.sources.size(), 1);
    EXPECT_FALSE(r.sources.first().failure.has_value());
    EXPECT_EQ(r.sources.first().copiedBytes, 10);
}

// Files the store cannot use: the store starts empty, the file is left alone until the next save,
// which first keeps it aside and logs an error instead of overwriting it.
TEST_F(HistoryStoreTest, unusableFilesAreKeptAsideBeforeTheNextSave) {
    // A valid file with one record. The text cases below each spoil one detail of a copy, because
    // QByteArray::replace changes the array it is called on.
    const QByteArray good = QJsonDocument(QJsonArray{record(1).toJson()}).toJson();
    // Qt's JSON values are copies, so removing a key from the inner object changes nothing outside
    // it. The source has to be put back into the array, and the array back into the record.
    const QJsonObject noErrors = [] {
        QJsonObject o = record(2, {source(QStringLiteral("A"), 1, 1)}).toJson();
        QJsonArray sources = o.value(QStringLiteral("sources")).toArray();
        QJsonObject s = sources.first().toObject();
        s.remove(QStringLiteral("errors"));
        sources[0] = s;
        o[QStringLiteral("sources")] = sources;
        return o;
    }();
    // The first case puts a good record before a bad one: the whole file is refused, and the good
    // record is not loaded alone. Renaming "id" fails because the id is then missing, not because
    // of the extra key, since unknown keys are accepted.
    const std::pair<const char *, QByteArray> cases[] = {
        {"a source without errors", QJsonDocument(QJsonArray{record(1).toJson(), noErrors}).toJson()},
        {"top level is an object", QJsonDocument(record(1).toJson()).toJson()},
        {"not JSON", "{{{"},
        {"a date that is not an internet date-time", QByteArray(good).replace("Z\"", ".5Z\"")},
        {"a fractional count", QByteArray(good).replace("\"stopped\": false", "\"stopped\": 0")},
        {"a missing id", QByteArray(good).replace("\"id\"", "\"identifier\"")},
    };
    for (const auto &[name, contents] : cases) {
        SCOPED_TRACE(name);
        // Clears away the file kept aside by the previous case, so the count of one below belongs
        // to this case.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeFile(path, contents);
        // The capture has to exist before the store does, so that anything logged while opening
        // the file is counted too.
        LogCapture log;
        HistoryStore<RunRecord> store(path, 50);
        EXPECT_TRUE(store.records().isEmpty());
        // Opening an unusable file neither changes nor moves it. That waits for the first save, so
        // just looking at the history costs nobody their data.
        EXPECT_EQ(readFile(path), contents);
        EXPECT_TRUE(asideFiles(path).isEmpty());

        const RunRecord fresh = record(7);
        store.add(fresh);
        const QStringList aside = asideFiles(path);
        ASSERT_EQ(aside.size(), 1);
        // The copy must hold the original bytes, so whatever was in the file can still be
        // recovered by hand.
        EXPECT_EQ(readFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first()), contents);
        HistoryStore<RunRecord> reread(path, 50);
        ASSERT_EQ(reread.records().size(), 1);
        EXPECT_EQ(reread.records().first().id, fresh.id);
        // Exactly one entry for the whole sequence of opening, saving and reading again: the
        // problem is reported once, and the second store finds a good file.
        ASSERT_EQ(log.entries().size(), 1);
        EXPECT_EQ(log.entries().first().level, LogLevel::error);
        EXPECT_TRUE(log.entries().first().message.startsWith(
            QStringLiteral("history: history.json could not be read")))
            << log.entries().first().message.toStdString();

        // Only once: the next save just writes.
        store.add(record(8));
        EXPECT_EQ(asideFiles(path).size(), 1);
    }
}

// What is no history file at all under its name (a pipe, a link to one or to an endless device, a
// 4 GiB file that takes no room) is refused at once, without waiting or reading it, and kept aside
// like any unreadable file at the next save; the pipe or device it led to stays as it was.
TEST_F(HistoryStoreTest, whatIsNoRegularFileIsRefusedAtOnceAndKeptAside) {
    for (const OddFiles::Kind kind : OddFiles::allKinds) {
        SCOPED_TRACE(OddFiles::name(kind));
        const QString folder = QFileInfo(path).absolutePath();
        QDir(folder).removeRecursively();
        OddFiles::make(kind, path);
        // Opening a pipe for reading normally blocks until a writer appears, which would hang the
        // test. The watchdog covers the path itself and the pipe that a link may lead to.
        OddFiles::PipeWatchdog watchdog({path, OddFiles::pipeBeside(path)});
        LogCapture log;
        HistoryStore<RunRecord> store(path, 50);
        EXPECT_TRUE(store.records().isEmpty());
        store.add(record(3));
        // Stopped before it is asked, so that it cannot fire between the question and the
        // remaining checks.
        watchdog.stop();
        EXPECT_FALSE(watchdog.fired()) << "the store waited on the pipe";

        // After the save, the path is an ordinary file again, whatever stood there before.
        EXPECT_EQ(OddFiles::typeOf(path), mode_t(S_IFREG));
        HistoryStore<RunRecord> reread(path, 50);
        EXPECT_EQ(reread.records().size(), 1);
        // QDir::System is needed here, because without it Qt leaves pipes and devices out of the
        // listing.
        const QStringList aside = QDir(folder).entryList({QStringLiteral("history.json.unreadable-*")},
                                                         QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        const mode_t keptType = OddFiles::typeOf(folder + QLatin1Char('/') + aside.first());
        // A pipe is kept as a pipe and the sparse file as a regular file. For the remaining kinds
        // the link itself is kept aside, not what it points to.
        EXPECT_EQ(keptType, kind == OddFiles::Kind::pipe     ? mode_t(S_IFIFO)
                            : kind == OddFiles::Kind::sparse ? mode_t(S_IFREG)
                                                             : mode_t(S_IFLNK));
        if (kind == OddFiles::Kind::linkToPipe) {
            EXPECT_EQ(OddFiles::typeOf(OddFiles::pipeBeside(path)), mode_t(S_IFIFO));
        }
        ASSERT_FALSE(log.entries().isEmpty());
        EXPECT_TRUE(log.entries().first().message.startsWith(
            QStringLiteral("history: history.json could not be read")))
            << log.entries().first().message.toStdString();
    }
}

// A history a person keeps in another folder, linked into place, is read from there and saved there.
TEST_F(HistoryStoreTest, aLinkToAHistoryInAnotherFolderIsReadAndSavedThere) {
    const QString elsewhere = home.filePath(QStringLiteral("Elsewhere/history.json"));
    const RunRecord first = record(1);
    // The real file is written first and then linked to, so the store opens an existing, valid
    // history through the link.
    writeFile(elsewhere, fileOf({first}));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, path));
    HistoryStore<RunRecord> store(path, 50);
    ASSERT_EQ(store.records().size(), 1);
    EXPECT_EQ(store.records().first().id, first.id);
    store.add(record(2));
    // Saving must write through the link. Replacing the path with a new file would cut the
    // connection and leave the linked history without the new record.
    EXPECT_EQ(OddFiles::typeOf(path), mode_t(S_IFLNK));
    EXPECT_EQ(HistoryStore<RunRecord>(elsewhere, 50).records().size(), 2);
}

TEST_F(HistoryStoreTest, copiedBytesPoints) {
    HistoryStore<RunRecord> store(path, 50);
    EXPECT_TRUE(store.copiedBytesPoints().isEmpty());
    const RunRecord older = record(1);
    const RunRecord newer =
        record(2, {source(QStringLiteral("A"), 1, 1000), source(QStringLiteral("B"), 2, 2500)});
    store.add(older);
    store.add(newer);
    // Points follow the order of the records, newest first, and carry the end time of the run. The
    // newer run adds up its sources, 1000 + 2500 = 3500; a run without sources counts as 0 and
    // still gets a point.
    const QList<DatePoint> expected{{newer.ended, 3500}, {older.ended, 0}};
    EXPECT_EQ(store.copiedBytesPoints(), expected);
    // The same records counted by files: 1 + 2 = 3.
    EXPECT_EQ(RunRecord::copiedFilesPoints(store.records()),
              (QList<DatePoint>{{newer.ended, 3}, {older.ended, 0}}));
}

TEST(RunRecordJson, sourceWithoutFailureHasNoFailureKey) {
    EXPECT_FALSE(source(QStringLiteral("A"), 1, 2).toJson().contains(QStringLiteral("failure")));
    // A name that is a number is refused and not turned into text.
    EXPECT_FALSE(RunRecord::Source::fromJson(QJsonObject{{QStringLiteral("name"), 1}}));
}

// The largest 64-bit value plus 5 would overflow, which is undefined for signed integers in C++.
// The sum has to stop at the maximum, while the file count, 1 + 1, adds up as usual.
TEST(RunRecordJson, totalsSaturate) {
    const RunRecord r = record(1, {source(QStringLiteral("A"), 1, std::numeric_limits<qint64>::max()),
                                   source(QStringLiteral("B"), 1, 5)});
    EXPECT_EQ(r.totalCopiedBytes(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(r.totalCopied(), 2);
}

} // namespace

namespace {

// The accepted forms are three ways of writing one moment: 06:06:07+01:00 and 00:36:07-04:30 are
// both 05:06:07 UTC. Fractions of a second are refused, which is why the ".5Z" case above makes a
// history file unreadable. A missing zone, a lower-case z, hour 24 and 30 February are refused as
// well.
TEST(InternetDateTimeTest, readsOnlyTheStrictForm) {
    const QDateTime expected(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    const std::pair<const char *, bool> cases[] = {
        {"2026-03-04T05:06:07Z", true},      {"2026-03-04T06:06:07+01:00", true},
        {"2026-03-04T00:36:07-04:30", true}, {"2026-03-04T05:06:07.250Z", false},
        {"2026-03-04 05:06:07Z", false},     {"2026-03-04T05:06:07", false},
        {"2026-3-4T05:06:07Z", false},       {"2026-02-30T05:06:07Z", false},
        {"2026-03-04T24:00:00Z", false},     {"2026-03-04T05:06:07+25:00", false},
        {"2026-03-04T05:06:07z", false},     {"", false},
    };
    for (const auto &[text, valid] : cases) {
        const auto parsed = InternetDateTime::parse(QString::fromUtf8(text));
        EXPECT_EQ(parsed.has_value(), valid) << text;
        // Skips the comparison when nothing was parsed, since reading an empty optional is
        // undefined.
        if (parsed && valid) {
            EXPECT_EQ(*parsed, expected) << text;
        }
    }
    // The zone is 3600 seconds ahead of UTC, so 06:06:07 becomes 05:06:07Z, and the 999 ms are cut
    // off, not rounded up.
    EXPECT_EQ(InternetDateTime::format(QDateTime(QDate(2026, 3, 4), QTime(6, 6, 7, 999), QTimeZone(3600))),
              QStringLiteral("2026-03-04T05:06:07Z"));
}

} // namespace
