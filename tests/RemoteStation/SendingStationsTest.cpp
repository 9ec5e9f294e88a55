/*
 * Tests how a Backup Station learns which other computers send to it, from the check-in files on
 * disk up to the panel and the map. The scanner and the log tail are tested alone first, as they
 * supply the records and the names sending now. The SendingStationsTest fixture then drives the
 * model in two ways: apply() with made-up results and a fake clock, or a real rescan of a
 * temporary folder. Several tests reach the model through an AppModel instead, to see its results
 * in the panel, the disk alarm and the map. Scans and folder watches finish in the background, so
 * those tests must run the event loop through waitForSending().
 */
#include "LogCapture.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include "App/AppModel.h"
#include "App/FlowMap/StationMapState.h"
#include "App/FlowMap/TransferFlowStations.h"
#include "App/MenuBar/PanelAttention.h"
#include "App/MenuBar/PanelFacts.h"
#include "Notices/Notifier.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Records/ByteCountText.h"
#include "RemoteStation/ActivityLogTail.h"
#include "RemoteStation/CheckInScanner.h"
#include "RemoteStation/FolderTreeWatch.h"
#include "RemoteStation/SendingStations.h"
#include "RemoteStation/StationDayTime.h"
#include "RemoteStation/StationJson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QDateTime utcAt(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Runs the event loop while it waits, since results from background work arrive as events and a
// plain sleep would hold them back. The condition is asked again at the end, so it should have no
// side effects. A condition that stays false turns this into a fixed delay.
bool waitForSending(const std::function<bool()> &condition, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

// Fills a record from the few values a test cares about. The start lies 60 seconds before the
// finish and the bytes are 1000 for each file, so 3 files give 3000 bytes.
PushCheckIn checkIn(const QString &station, const QDateTime &finished, qint64 files = 3, qint64 failures = 0,
                    bool ok = true) {
    return PushCheckIn{
        station, QStringLiteral("Studio Mac"), finished.addSecs(-60), finished, files, files * 1000, failures,
        ok,      QStringLiteral("1.0 (7)")};
}

// The key is the file name without its ending and need not match the station name inside the
// record. Callers may pass folders that do not exist yet.
void writeCheckIn(const QString &folder, const QString &key, const PushCheckIn &record) {
    TestFiles::writeFile(folder + QStringLiteral("/.kestrune-stations/") + key + QStringLiteral(".json"),
                         record.encoded());
}

// --- scanner --------------------------------------------------------------------------------------

TEST(CheckInScannerTest, FindsRecordsInTheRootAndOneLevelBelow) {
    // Here lies in the root and the Studio and Other records one level below, so they are found.
    // Deep is two levels down and Hidden sits in a dot folder, so both must be missing from the
    // result.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Backups"));
    const QDateTime t = utcAt(2025, 3, 1, 12, 0, 0);
    writeCheckIn(root, QStringLiteral("Here"), checkIn("Here", t));
    writeCheckIn(root + QStringLiteral("/Studio"), QStringLiteral("Mac 10"), checkIn("Mac 10", t));
    writeCheckIn(root + QStringLiteral("/Studio"), QStringLiteral("Mac 9"), checkIn("Mac 9", t));
    writeCheckIn(root + QStringLiteral("/Other"), QStringLiteral("b"), checkIn("b", t));
    writeCheckIn(root + QStringLiteral("/Other"), QStringLiteral("A"), checkIn("A", t));
    writeCheckIn(root + QStringLiteral("/Other"), QStringLiteral("A.b"), checkIn("A.b", t));
    writeCheckIn(root + QStringLiteral("/Studio/Deeper"), QStringLiteral("Deep"), checkIn("Deep", t));
    writeCheckIn(root + QStringLiteral("/.hidden"), QStringLiteral("Hidden"), checkIn("Hidden", t));
    const QString other = root + QStringLiteral("/Other/.kestrune-stations/");
    // None of these three names may count as a check-in file: the ending must be lower-case .json
    // with nothing after it, and the name must not start with a dot. They must not turn up as
    // unreadable either.
    TestFiles::writeFile(other + QStringLiteral("Upper.JSON"), "{}");
    TestFiles::writeFile(other + QStringLiteral("A.json.tmp"), "{}");
    TestFiles::writeFile(other + QStringLiteral(".A.json"), "{}");
    // The first of these two is cut-off JSON. The second parses but lacks most of a record's
    // values, and it has to be reported as unreadable just the same.
    TestFiles::writeFile(other + QStringLiteral("Broken.json"), "{\"station\":");
    TestFiles::writeFile(other + QStringLiteral("Old.json"), "{\"station\":\"x\"}");

    const auto result = CheckInScanner().scan(root);
    QStringList keys;
    for (const auto &found : result.found)
        keys << found.key;
    // The order runs across all folders, ignores case and compares numbers by value: b stands
    // before Here, and Mac 9 before Mac 10.
    EXPECT_EQ(keys, (QStringList{"A", "A.b", "b", "Here", "Mac 9", "Mac 10"}));
    EXPECT_EQ(result.unreadable, (QStringList{"Broken", "Old"}));
    const auto here = std::find_if(result.found.cbegin(), result.found.cend(),
                                   [](const auto &f) { return f.key == "Here"; });
    // A record in the root itself takes the root's own name as its folder name.
    EXPECT_EQ(here->folderName, QStringLiteral("Backups"));
    EXPECT_EQ(here->folder, root);
    const auto mac = std::find_if(result.found.cbegin(), result.found.cend(),
                                  [](const auto &f) { return f.key == "Mac 9"; });
    EXPECT_EQ(mac->folderName, QStringLiteral("Studio"));
    EXPECT_EQ(mac->folder, root + QStringLiteral("/Studio"));
    EXPECT_EQ(mac->record, checkIn("Mac 9", t));

    EXPECT_TRUE(CheckInScanner().scan(dir.filePath(QStringLiteral("missing"))).found.isEmpty());
}

// Keys are names another computer chose. Digits of other scripts equal ASCII ones in value, so they
// must also stand where ASCII digits stand among letters, or sorting the keys has no defined order.
TEST(CheckInScannerTest, KeyOrderIsTransitiveForDigitsOfAnyScript) {
    // Besides plain letters and digits, the list has full-width and Arabic-Indic digits, a leading
    // zero, and a superscript one and a fraction, which have a number value but are no decimal
    // digits. The 14 names give 2744 triples.
    const QStringList names{"a",      "1",      "\uFF11", "\u0661",   "01",  "Z",      "-",
                            "\u00B9", "\u00E9", "x2",     "x\uFF12b", "x10", "\u00BD", ""};
    const auto sign = [](const QString &a, const QString &b) { return CheckInScanner::finderCompare(a, b); };
    for (const QString &a : names) {
        for (const QString &b : names) {
            // Swapping the arguments must flip the sign exactly, which also forces a name compared
            // with itself to give 0.
            ASSERT_EQ(sign(a, b), -sign(b, a)) << a.toStdString() << " / " << b.toStdString();
            for (const QString &c : names) {
                // Whenever a is not after b and b is not after c, a must not be after c. A sort is
                // undefined without this.
                if (sign(a, b) <= 0 && sign(b, c) <= 0) {
                    EXPECT_LE(sign(a, c), 0)
                        << a.toStdString() << " ≤ " << b.toStdString() << " ≤ " << c.toStdString();
                }
            }
        }
    }
    // The full-width digits read as 10, and 9 comes before 10.
    EXPECT_LT(sign("Mac 9", "Mac \uFF11\uFF10"), 0) << "still by value";
    EXPECT_EQ(sign("Mac \u0661", "mac 1"), 0);
}

TEST(CheckInScannerTest, LinksAreNoStationFolders) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    // The record behind the link is a complete one, so an empty result can only be due to the
    // link.
    writeCheckIn(elsewhere.path(), QStringLiteral("Linked"), checkIn("Linked", utcAt(2025, 1, 1, 0, 0, 0)));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Backups")));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                        QFile::encodeName(dir.filePath("Backups/Linked")).constData()),
              0);
    EXPECT_TRUE(CheckInScanner().scan(dir.filePath("Backups")).found.isEmpty());
}

// --- log tail -------------------------------------------------------------------------------------

TEST(ActivityLogTailTest, ParsesTheHelpersLines) {
    using ActivityLogTail::Event;
    struct Case {
        const char *line;
        std::optional<Event> event;
    };
    // The time shared by most rows. The row with the +01:00 offset names the same moment, as
    // 15:03:12 there is 14:03:12 UTC.
    const QDateTime t = utcAt(2025, 3, 1, 14, 3, 12);
    // The last value of an event is true for a start and false for an end; nullopt means the line
    // tells nothing. An exit= word makes the line an end even after start, and runs of spaces
    // inside a name shrink to one. A line needs a valid time, a name and a known word: 30
    // February, a missing T or a missing name each rule it out.
    const QList<Case> cases{
        {"2025-03-01T14:03:12Z Studio A start", Event{t, "Studio A", true}},
        {"2025-03-01T14:09:40Z Studio A finish exit=0",
         Event{utcAt(2025, 3, 1, 14, 9, 40), "Studio A", false}},
        {"2025-03-01T14:09:40Z Studio A start exit=1",
         Event{utcAt(2025, 3, 1, 14, 9, 40), "Studio A", false}},
        {"2025-03-01T14:09:40Z Studio exit=0", std::nullopt},
        {"2025-03-01T14:03:12.250Z Studio A start", Event{t.addMSecs(250), "Studio A", true}},
        {"2025-03-01T15:03:12+01:00 Studio   A restarted", Event{t, "Studio A", true}},
        {"2025-03-01T14:03:12Z Studio A sending", Event{t, "Studio A", false}},
        {"2025-03-01T14:03:12Z Studio A stopstart", Event{t, "Studio A", true}},
        {"2025-03-01T14:03:12Z Studio A checkin", std::nullopt},
        {"2025-03-01T14:03:12Z Studio A refused", std::nullopt},
        {"2025-03-01 14:03:12 Studio A start", std::nullopt},
        {"2025-02-30T14:03:12Z Studio A start", std::nullopt},
        {"Studio A start", std::nullopt},
        {"2025-03-01T14:03:12Z start", std::nullopt},
        // The folder of what a receive replaced carries the station's name, whatever its words.
        {"2025-03-01T14:03:12Z Restart kept-replaced "
         "/Backups/Shared/.kestrune-replaced/2025-03-01_140312_Restart_4242",
         std::nullopt},
        {"2025-03-01T14:03:12Z Weekend kept-replaced /B/.kestrune-replaced/2025-03-01_140312_Weekend_7",
         std::nullopt},
        {"2025-03-01T14:03:12Z kept-replaced start", Event{t, "kept-replaced", true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActivityLogTail::parse(QString::fromUtf8(c.line)), c.event) << c.line;
    EXPECT_EQ(
        ActivityLogTail::events(
            "2025-03-01T14:03:12Z A start\r\n2025-03-01T14:03:13Z B start\u20282025-03-01T14:03:14Z C end")
            .size(),
        3);
}

TEST(ActivityLogTailTest, ReadsOnlyTheLastBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("receive-push.log");
    EXPECT_TRUE(ActivityLogTail::read(path, 65536).isEmpty()) << "missing";
    TestFiles::writeFile(path, "");
    EXPECT_TRUE(ActivityLogTail::read(path, 65536).isEmpty()) << "empty";
    QByteArray log;
    // The size ends the loop, not the counter. The minute is padded to two digits, so a line's
    // length depends only on the station number.
    for (int i = 0; log.size() < 200000; ++i)
        log += QStringLiteral("2025-03-01T14:%1:00Z Station%2 start\n")
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(i)
                   .toUtf8();
    TestFiles::writeFile(path, log);
    const auto events = ActivityLogTail::read(path, 65536);
    ASSERT_FALSE(events.isEmpty());
    // Rebuilds each returned line with a fixed minute, which has the same length, to count how
    // much of the log was read. Lines at the end have 39 bytes, so 1680 of them, 65520 bytes, fit
    // into the window. The 16 bytes left over are the tail of a cut line and give no event.
    qsizetype bytes = 0;
    for (const auto &event : events)
        bytes += QStringLiteral("2025-03-01T14:00:00Z %1 start\n").arg(event.name).toUtf8().size();
    EXPECT_LE(bytes, 65536);
    EXPECT_GT(bytes, 65536 - 100);
    EXPECT_TRUE(ActivityLogTail::read(path, 0).isEmpty());

    // A window that begins inside a character of two bytes is no text at all.
    TestFiles::writeFile(path, QByteArray("2025-03-01T14:00:00Z \xc3\xa9t\xc3\xa9 start\n"));
    // The last 11 bytes are the second byte of the first é, then t, the two bytes of the next é,
    // and the 7 bytes of " start" with its line end.
    EXPECT_TRUE(ActivityLogTail::read(path, 11).isEmpty());
    // A limit larger than the file reads all of it.
    EXPECT_EQ(ActivityLogTail::read(path, 1000).size(), 1);
}

TEST(ActivityLogTailTest, WhoIsSendingNow) {
    using ActivityLogTail::Event;
    // A ends and starts again. B has a start and an end in the same second, where the one listed
    // later must win. C is listed out of order, and its end at 12:00 must beat its start at 11:00.
    const QList<Event> events{
        {utcAt(2025, 3, 1, 10, 0, 0), "A", true}, {utcAt(2025, 3, 1, 10, 5, 0), "A", false},
        {utcAt(2025, 3, 1, 10, 7, 0), "A", true}, {utcAt(2025, 3, 1, 9, 0, 0), "B", true},
        {utcAt(2025, 3, 1, 9, 0, 0), "B", false}, {utcAt(2025, 3, 1, 12, 0, 0), "C", false},
        {utcAt(2025, 3, 1, 11, 0, 0), "C", true}};
    // A's last start, at 10:07, is 23 minutes old, well inside the limit of 21600 seconds, which
    // is six hours.
    EXPECT_EQ(ActivityLogTail::activeNames(events, utcAt(2025, 3, 1, 10, 30, 0), 21600), QSet<QString>{"A"});
    // At 16:07:00 A's start is exactly 21600 seconds old and no longer counts; one second earlier
    // it still does.
    EXPECT_TRUE(ActivityLogTail::activeNames(events, utcAt(2025, 3, 1, 16, 7, 0), 21600).isEmpty());
    EXPECT_EQ(ActivityLogTail::activeNames(events, utcAt(2025, 3, 1, 16, 6, 59), 21600), QSet<QString>{"A"});
    EXPECT_EQ(ActivityLogTail::activeNames(events, utcAt(2025, 3, 1, 8, 0, 0), 21600), QSet<QString>{"A"})
        << "a start in the future counts";
}

// --- the model ------------------------------------------------------------------------------------

class SendingStationsTest : public ::testing::Test {
protected:
    // logPath, defaults and clock must be set before makeModel(), which hands them to the model.
    // No destination is answered yet, so a test that wants a real scan sets destinationAnswer
    // first.
    void SetUp() override {
        storage = std::make_shared<MemoryDefaultsStorage>();
        defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage);
        notifier = std::make_shared<FakeUserNotifier>();
        clock = std::make_shared<FakeClock>(utcAt(2025, 3, 10, 12, 0, 0));
        destination = dir.filePath(QStringLiteral("Backups"));
        QDir().mkpath(destination);
        logPath = dir.filePath(QStringLiteral("receive-push.log"));
        model = makeModel();
    }
    // Tests call this again to play a restart: the new model reads the same defaults, and its
    // notices reach the same fake notifier. The callbacks hold this, so a model must not outlive
    // the fixture.
    std::unique_ptr<SendingStations> makeModel() {
        auto made = std::make_unique<SendingStations>(
            StaleAlarm{}, [this] { return destinationAnswer; }, logPath, defaults,
            [this](const QString &id, const QString &title, const QString &body) {
                notifier->post(id, title, body);
            },
            [this](const QString &id) { notifier->remove({id}); });
        made->setClock(clock);
        return made;
    }
    // A scan result as if the record lay in the destination itself, for tests that call apply()
    // without touching the disk.
    CheckInScanner::Found found(const QString &key, const PushCheckIn &record) {
        return {key, QStringLiteral("Backups"), destination, record};
    }
    // A scan of its own: one under way (the watch asks for one once it holds) began before what the
    // test has just changed.
    void rescanAndWait() {
        // ASSERT leaves only this helper and not the calling test, which goes on after a timeout
        // with the failure recorded.
        ASSERT_TRUE(waitForSending([&] { return !model->isScanning(); }));
        QSignalSpy done(model.get(), &SendingStations::rescanned);
        model->rescan();
        ASSERT_TRUE(waitForSending([&] { return done.count() > 0; }));
    }
    // What the application model builds its watch from, as the application builds it.
    AppModel::Services appServices() const {
        // makeSending builds a real SendingStations, which is what lets the tests cast
        // app.sending() back to that type. A model made this way is not given the fake clock, so
        // its tests write records with the real time.
        AppModel::Services services;
        services.defaults = defaults;
        services.historyPath = dir.filePath(QStringLiteral("history.json"));
        services.makeSending = [](const SendingWatch::Config &config) -> std::unique_ptr<SendingWatch> {
            return std::make_unique<SendingStations>(config);
        };
        return services;
    }
    void setDestination(AppModel &app) const {
        FolderSlot slot = FolderSlot::fresh(SlotID::destination(), true);
        slot.path = destination;
        app.settings().setSlot(slot, SlotID::destination());
    }

    QTemporaryDir dir;
    std::shared_ptr<MemoryDefaultsStorage> storage;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<FakeUserNotifier> notifier;
    std::shared_ptr<FakeClock> clock;
    QString destination;
    // Read through the model's callback each time it asks, so a test can change or clear the
    // destination while the model lives. No value means that no destination is set.
    std::optional<QString> destinationAnswer;
    QString logPath;
    // Declared last so that it is destroyed first, while the notifier and the folder it works with
    // still exist.
    std::unique_ptr<SendingStations> model;
};

TEST_F(SendingStationsTest, StaleAfter26HoursWithNoticesEvery24) {
    LogCapture log;
    // 93600 seconds are 26 * 3600, exactly the limit.
    const QDateTime finished = clock->now().addSecs(-93600);
    // apply() takes the records found, the unreadable keys, the names sending now, and the time to
    // judge them by.
    model->apply({found("Studio", checkIn("Studio", finished))}, {}, {}, clock->now());
    ASSERT_EQ(model->stations().size(), 1);
    EXPECT_FALSE(model->stations().first().stale) << "exactly 26 hours is not stale";
    EXPECT_TRUE(notifier->posts().isEmpty());
    EXPECT_EQ(log.messages(QStringLiteral("receive")),
              QStringList{QStringLiteral("Studio: sends here — last check-in ") +
                          StationDayTime::dayTimeSecondsText(finished, clock->now()) +
                          QStringLiteral(": 3 files, ok")});

    // One second past the limit makes the station stale. The texts give whole hours, so 26 hours
    // and one second still read as 26.
    clock->advance(std::chrono::seconds(1));
    model->apply({found("Studio", checkIn("Studio", finished))}, {}, {}, clock->now());
    const auto &station = model->stations().first();
    EXPECT_TRUE(station.stale);
    EXPECT_TRUE(station.helpText(clock->now()).contains(QStringLiteral("\nNo check-in for 26 hours\n")));
    EXPECT_EQ(model->staleWarnings(), QStringList{"Studio: no check-in for 26 hours"});
    ASSERT_EQ(notifier->posts().size(), 1);
    // The identifier comes from the station's key, so the later withdrawal can find the same
    // notice.
    EXPECT_EQ(notifier->posts().first().identifier, QStringLiteral("sending-Studio"));
    EXPECT_EQ(notifier->posts().first().title, QStringLiteral("Kestrune: Studio hasn’t sent in a while"));
    EXPECT_TRUE(notifier->posts().first().body.startsWith(
        QStringLiteral("No check-in from Studio for 26 hours. Last: ")));
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("Studio: no check-in for 26 hours")));
    // The time of the notice is stored under the station's key, which is what holds back the next
    // one, even after a restart.
    EXPECT_TRUE(defaults->dictionaryForKey(SendingStations::noticeKey)->contains(QStringLiteral("Studio")));

    // 23 hours after the first notice nothing is posted; one hour more makes it 24 and brings the
    // second.
    clock->advance(std::chrono::hours(23));
    model->apply({found("Studio", checkIn("Studio", finished))}, {}, {}, clock->now());
    EXPECT_EQ(notifier->posts().size(), 1);
    clock->advance(std::chrono::hours(1));
    model->apply({found("Studio", checkIn("Studio", finished))}, {}, {}, clock->now());
    EXPECT_EQ(notifier->posts().size(), 2) << "again at 50 hours";

    // A restart keeps the bookkeeping: no new notice before 24 hours have passed.
    model = makeModel();
    clock->advance(std::chrono::hours(1));
    model->apply({found("Studio", checkIn("Studio", finished))}, {}, {}, clock->now());
    EXPECT_EQ(notifier->posts().size(), 2);

    // A fresh check-in withdraws the notice and clears the bookkeeping.
    model->apply({found("Studio", checkIn("Studio", clock->now()))}, {}, {}, clock->now());
    // posts() counts everything ever posted, while shown() holds what is still out, so a
    // withdrawal shows only in the latter.
    EXPECT_FALSE(notifier->shown().contains(QStringLiteral("sending-Studio")));
    // With no stale station left the stored value is removed altogether, not kept as an empty
    // dictionary.
    EXPECT_FALSE(defaults->hasStoredValue(SendingStations::noticeKey));
}

TEST_F(SendingStationsTest, LogsStateChangesOnce) {
    LogCapture log;
    const QDateTime first = clock->now().addSecs(-600);
    model->apply({found("Studio", checkIn("", first))}, {}, {}, clock->now());
    EXPECT_EQ(model->stations().first().displayName(), QStringLiteral("Studio"))
        << "an empty station shows its key";
    // The same input again must add no line; only a change is logged.
    model->apply({found("Studio", checkIn("", first))}, {}, {}, clock->now());
    EXPECT_EQ(log.messages(QStringLiteral("receive")).size(), 1);

    // The record's station name is empty, so the name from the log has to match the key.
    model->apply({found("Studio", checkIn("", first))}, {}, {"Studio"}, clock->now());
    EXPECT_TRUE(model->stations().first().sendingNow);
    EXPECT_EQ(log.messages(QStringLiteral("receive")).last(), QStringLiteral("Studio: sending now"));

    // The send ends and a new check-in arrives in one step. That gives a single line, the third
    // after the first sight and "sending now".
    model->apply({found("Studio", checkIn("", clock->now(), 12, 2, false))}, {}, {}, clock->now());
    EXPECT_EQ(log.messages(QStringLiteral("receive")).last(),
              QStringLiteral("Studio checked in: 12 files, 2 failed, had problems"));
    EXPECT_EQ(log.messages(QStringLiteral("receive")).size(), 3);

    // A record that can't be read takes its station off the list, and both facts are logged: the
    // unreadable file and the station that is gone.
    model->apply({}, {"Studio"}, {}, clock->now());
    EXPECT_TRUE(model->stations().isEmpty());
    EXPECT_TRUE(log.contains(
        LogLevel::error,
        QStringLiteral("Studio: check-in file could not be read (being written, or another version)")));
    EXPECT_TRUE(log.messages(QStringLiteral("receive"))
                    .contains(QStringLiteral("Studio: check-in file gone — no longer listed")));
    const int lines = log.entries().size();
    model->apply({}, {"Studio"}, {}, clock->now());
    EXPECT_EQ(log.entries().size(), lines) << "an unreadable key is reported once";
    // A station that comes back is greeted like a new one, not as a check-in of a known station.
    model->apply({found("Studio", checkIn("", clock->now()))}, {}, {}, clock->now());
    EXPECT_TRUE(
        log.messages(QStringLiteral("receive")).last().startsWith(QStringLiteral("Studio: sends here — ")));
}

TEST_F(SendingStationsTest, SummariesAndHelpText) {
    SendingStations::Station station;
    station.key = QStringLiteral("k");
    station.folder = QStringLiteral("/srv/Backups/Studio");
    station.checkIn = checkIn("Studio", clock->now().addSecs(-60), 1, 0, true);
    // One file is singular, zero is plural, and failures are named only when there are some.
    EXPECT_EQ(station.summary(), QStringLiteral("1 file"));
    station.checkIn.filesSent = 0;
    EXPECT_EQ(station.summary(), QStringLiteral("0 files"));
    station.checkIn.filesSent = 12;
    station.checkIn.failures = 2;
    EXPECT_EQ(station.summary(), QStringLiteral("12 files, 2 failed"));
    station.checkIn.failures = 0;
    // No file failed, but the send as a whole did. The help text must say so in words, as there is
    // no failure count to show.
    station.checkIn.ok = false;
    EXPECT_EQ(
        station.helpText(clock->now()),
        QStringLiteral("Studio — sends here\nLast check-in: ") +
            StationDayTime::dayTimeSecondsText(station.checkIn.finished, clock->now()) +
            QStringLiteral("\n12 files — the send reported a problem\nFrom Studio Mac, Kestrune 1.0 (7)\n"
                           "/srv/Backups/Studio"));
}

TEST_F(SendingStationsTest, RescansTheDestinationWithItsLogAndWatchesIt) {
    LogCapture log;
    destinationAnswer = destination;
    writeCheckIn(destination + QStringLiteral("/Studio"), QStringLiteral("Studio"),
                 checkIn("Studio", clock->now().addSecs(-120)));
    // The start is 30 seconds old and the last check-in 120, so the station counts as sending.
    // Both times come from the fake clock, which the model must use too when it judges them.
    TestFiles::writeFile(
        logPath,
        QStringLiteral("%1 Studio start\n").arg(clock->now().addSecs(-30).toString(Qt::ISODate)).toUtf8());
    rescanAndWait();
    ASSERT_EQ(model->stations().size(), 1);
    EXPECT_TRUE(model->stations().first().sendingNow);
    EXPECT_EQ(model->stations().first().folderName, QStringLiteral("Studio"));
    EXPECT_TRUE(model->isWatching());

    // A new station arriving below the watched folder brings a rescan without the timer.
    QSignalSpy changed(model.get(), &SendingStations::stationsChanged);
    writeCheckIn(destination + QStringLiteral("/Second"), QStringLiteral("Second"),
                 checkIn("Second", clock->now().addSecs(-10)));
    // Nobody calls rescan() here, so the second station can only appear through the folder watch.
    ASSERT_TRUE(waitForSending([&] { return model->stations().size() == 2; }, 20000));

    // No destination: the list empties and every station is logged as gone.
    destinationAnswer = std::nullopt;
    // Losing the destination also ends the watch.
    rescanAndWait();
    EXPECT_TRUE(model->stations().isEmpty());
    EXPECT_FALSE(model->isWatching());
    EXPECT_TRUE(log.messages(QStringLiteral("receive"))
                    .contains(QStringLiteral("Second: check-in file gone — no longer listed")));
}

// A check-in folder swapped for a link shuts out every station that sends into that folder: the
// Backup Station says so, with what to do, in its log, its notices and its problem list, and names
// the folder where sends' replaced files are kept.
TEST_F(SendingStationsTest, ACheckInFolderThatIsALinkIsNamedWithWhatToDo) {
    LogCapture log;
    destinationAnswer = destination;
    QTemporaryDir elsewhere;
    // A healthy station beside the linked folder shows that one bad folder does not keep the
    // others from being listed.
    writeCheckIn(destination + QStringLiteral("/Studio"), QStringLiteral("Studio"),
                 checkIn("Studio", clock->now().addSecs(-120)));
    TestFiles::writeFile(destination + QStringLiteral("/Studio/.kestrune-replaced/run/IMG_0002.CR3"),
                         "earlier");
    const QString linked = destination + QStringLiteral("/Shared/.kestrune-stations");
    ASSERT_TRUE(QDir().mkpath(destination + QStringLiteral("/Shared")));
    // The link stands exactly where the check-in folder should be and leads to a real folder, so
    // it is refused for being a link and not for leading nowhere.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(linked).constData()), 0);

    rescanAndWait();
    const QString problem =
        linked + QStringLiteral(" is not a folder (a link?) — stations that send there can’t send or "
                                "check in until it is removed; Kestrune makes the folder again at their "
                                "next check-in");
    EXPECT_EQ(model->folderProblems(), QStringList{problem});
    EXPECT_TRUE(log.messages(QStringLiteral("receive")).contains(problem));
    ASSERT_EQ(notifier->posts().size(), 1);
    // The folder's path is part of the identifier, so two bad folders would have separate notices.
    EXPECT_EQ(notifier->posts().first().identifier, QStringLiteral("sending-folder-") + linked);
    EXPECT_EQ(notifier->posts().first().body, problem);
    ASSERT_EQ(model->stations().size(), 1);
    const QString kept = destination + QStringLiteral("/Studio/.kestrune-replaced");
    // Any content in the replaced-files folder beside a station's check-ins makes it that
    // station's kept folder, and the help text then ends with it.
    EXPECT_EQ(model->stations().first().keptFolder, kept);
    EXPECT_TRUE(model->stations()
                    .first()
                    .helpText(clock->now())
                    .endsWith(QStringLiteral("\nFiles that sends replaced are kept in ") + kept));
    EXPECT_TRUE(log.messages(QStringLiteral("receive"))
                    .contains(kept + QStringLiteral(": files that sends replaced (another file of the same "
                                                    "name arrived) are kept here")));

    rescanAndWait();
    EXPECT_EQ(notifier->posts().size(), 1) << "said once";
    // Removing a link deletes the link itself and not the folder it leads to. Nothing stands in
    // its place yet, and that is enough to end the problem and withdraw the notice.
    ASSERT_TRUE(QFile::remove(linked));
    rescanAndWait();
    EXPECT_TRUE(model->folderProblems().isEmpty());
    EXPECT_FALSE(notifier->shown().contains(QStringLiteral("sending-folder-") + linked));
    EXPECT_TRUE(
        log.messages(QStringLiteral("receive")).contains(linked + QStringLiteral(" is a folder again")));
}

// The destination's own kept folder, where this computer's backups keep the archive files they replaced,
// is told as the backups' (at every start, in the kept-files line), never as the sends'; once a send
// keeps files there too, as both.
TEST_F(SendingStationsTest, ABackupsOwnKeptFolderIsToldAsTheBackups) {
    LogCapture log;
    destinationAnswer = destination;
    const QString kept = destination + QStringLiteral("/.kestrune-replaced");
    // A folder of replaced files is named by date, time, target folder and a last part. A last
    // part of backup or backup-2 marks it as a backup's. The two files hold 4 and 2 bytes, which
    // gives the 6 expected below.
    TestFiles::writeFile(kept + QStringLiteral("/2026-06-15_120000_Cam_backup/Cam/a.jpg"), "aaaa");
    TestFiles::writeFile(kept + QStringLiteral("/2026-06-15_120000_Phone_backup-2/Phone/b.jpg"), "bb");
    rescanAndWait();
    // The two flags tell who put files there: backups first, then sends.
    EXPECT_EQ(model->keptFiles(), (QList<KeptFiles>{{kept, 6, true, false}}));
    EXPECT_EQ(KeptFiles::summaryText(model->keptFiles()), QStringLiteral("Files that backups replaced: ") +
                                                              ByteCountText::fileSize(6) +
                                                              QStringLiteral(", kept in ") + kept);
    // The colon in the filter picks the line about the kept folder itself; lines about folders
    // inside it go on with a slash instead.
    const QStringList atStart = log.messages(QStringLiteral("receive")).filter(kept + QStringLiteral(":"));
    EXPECT_EQ(atStart, QStringList{kept + QStringLiteral(": files that backups replaced (another file of the "
                                                         "same name arrived) are kept here")});

    // The next run's folder is the backup's, of a further source as well.
    TestFiles::writeFile(kept + QStringLiteral("/2026-06-16_120000_Phone_backup-2/Phone/c.jpg"), "c");
    // This name ends in a plain number and not in backup, so it counts as a send's.
    TestFiles::writeFile(kept + QStringLiteral("/2026-06-16_130000_Cam Two_77/d.jpg"), "d");
    rescanAndWait();
    rescanAndWait();
    EXPECT_TRUE(
        log.messages(QStringLiteral("receive"))
            .contains(kept + QStringLiteral("/2026-06-16_120000_Phone_backup-2: the backup into Phone "
                                            "replaced files of the same name — they are kept here")));
    // Backups and sends share the folder, so it stays one entry and only the wording changes.
    ASSERT_EQ(model->keptFiles().size(), 1);
    EXPECT_TRUE(KeptFiles::summaryText(model->keptFiles())
                    ->startsWith(QStringLiteral("Files that backups and sends replaced: ")));
}

// Each send that replaced files is named in the log with its folder of what it replaced, once, from
// the second scan on (the first names the kept folder only).
TEST_F(SendingStationsTest, EachSendsFolderOfReplacedFilesIsNamedInTheLog) {
    LogCapture log;
    destinationAnswer = destination;
    writeCheckIn(destination + QStringLiteral("/Shared"), QStringLiteral("Cam-Two"),
                 checkIn("Cam-Two", clock->now().addSecs(-120)));
    const QString kept = destination + QStringLiteral("/Shared/.kestrune-replaced");
    // Already there at the first scan, so it must not be named on its own, then or later.
    TestFiles::writeFile(kept + QStringLiteral("/2025-03-10_110000_Cam-One_12/IMG_0001.CR3"), "one");
    rescanAndWait();
    const QStringList first =
        log.messages(QStringLiteral("receive")).filter(QStringLiteral(" replaced files"));
    EXPECT_TRUE(first.isEmpty()) << first.join(QLatin1Char('\n')).toStdString();

    // The sender's name is what stands between the time and the last number, here Cam Two, with
    // its space kept.
    const QString send = kept + QStringLiteral("/2025-03-10_120000_Cam Two_4242");
    TestFiles::writeFile(send + QStringLiteral("/Day 2/IMG_0001.CR3"), "two");
    // A folder name that doesn't follow the pattern is still reported, as a send without a name.
    TestFiles::writeFile(kept + QStringLiteral("/odd/IMG_0001.CR3"), "odd");
    // The first of these scans reports the two new folders and the second must add nothing, as the
    // list below has each line once.
    rescanAndWait();
    rescanAndWait();
    // The filter leaves out the line about the kept folder, which says "replaced (another file"
    // and not "replaced files".
    const QStringList lines =
        log.messages(QStringLiteral("receive")).filter(QStringLiteral(" replaced files"));
    EXPECT_EQ(
        lines,
        (QStringList{
            send + QStringLiteral(": Cam Two’s send replaced files of the same name — they are kept here"),
            kept + QStringLiteral("/odd: a send replaced files of the same name — they are kept here")}));
}

// The panel of a Backup Station whose only stations send into a folder with a linked check-in folder:
// it needs the person's attention and says what is wrong, rather than "Not set up".
TEST_F(SendingStationsTest, ThePanelNamesACheckInFolderThatIsALink) {
    AppModel app(false, appServices());
    setDestination(app);
    QTemporaryDir elsewhere;
    const QString linked = destination + QStringLiteral("/Studio/.kestrune-stations");
    ASSERT_TRUE(QDir().mkpath(destination + QStringLiteral("/Studio")));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(linked).constData()), 0);

    // The cast gives null if the application model made another kind of watch.
    auto *watch = qobject_cast<SendingStations *>(app.sending());
    ASSERT_NE(watch, nullptr);
    QSignalSpy done(watch, &SendingStations::rescanned);
    watch->rescan();
    ASSERT_TRUE(waitForSending([&] { return done.count() > 0; }));

    const PanelFacts facts = PanelFacts::of(app);
    EXPECT_EQ(PanelAttention::panelHeadline(facts), QStringLiteral("Needs attention"));
    QStringList titles;
    for (const PanelAttentionItem &item : PanelAttention::panelAttentionItems(facts))
        titles << item.text;
    // last() must not be called on an empty list; the contains() before it makes sure there is an
    // entry.
    EXPECT_TRUE(titles.contains(watch->folderProblems().value(0)) && titles.last().startsWith(linked))
        << titles.join(QLatin1Char('\n')).toStdString();
}

// A folder that stations send into, backed up as one of this computer's own sources (by an earlier
// version, which copied check-in records too): the records in that copy are copies, and list no
// station; the stations that send here are listed as before, and the copy is named once in the log.
TEST_F(SendingStationsTest, ARecordInABackupsCopyListsNoStation) {
    AppModel app(false, appServices());
    setDestination(app);
    QTemporaryDir elsewhere;
    // The source's last folder name is Shared, so its backup lands in Shared below the
    // destination, where the copied records are written further down.
    const QString stationFolder = elsewhere.filePath(QStringLiteral("Old Archive/Shared"));
    FolderSlot source = FolderSlot::fresh(SlotID::source1(), true);
    source.path = stationFolder;
    app.settings().setSlot(source, SlotID::source1());
    FolderSlot named = FolderSlot::fresh(SlotID::source2(), true);
    named.path = elsewhere.filePath(QStringLiteral("Cards"));
    // A source with its own subfolder name is copied under that name, so its copy is From Cards
    // and not Cards.
    named.subfolder = QStringLiteral("From Cards");
    app.settings().setSlot(named, SlotID::source2());

    // The application's watch runs on the real clock, so the records must be recent by that clock.
    const QDateTime recent = QDateTime::currentDateTimeUtc().addSecs(-120);
    for (const char *station : {"Cam-One", "Cam-Two", "Cam-Three"})
        writeCheckIn(destination + QStringLiteral("/Shared"), QString::fromUtf8(station),
                     checkIn(QString::fromUtf8(station), recent));
    writeCheckIn(destination + QStringLiteral("/From Cards"), QStringLiteral("Card"),
                 checkIn("Card", recent));
    TestFiles::writeFile(destination + QStringLiteral("/Shared/.kestrune-replaced/run/IMG_0001.CR3"),
                         "copied");
    writeCheckIn(destination + QStringLiteral("/Studio"), QStringLiteral("Studio"),
                 checkIn("Studio", recent));

    LogCapture log;
    auto *watch = qobject_cast<SendingStations *>(app.sending());
    ASSERT_NE(watch, nullptr);
    QSignalSpy done(watch, &SendingStations::rescanned);
    watch->rescan();
    ASSERT_TRUE(waitForSending([&] { return done.count() > 0; }));
    QStringList keys;
    for (const SendingStations::Station &station : watch->stations())
        keys << station.key;
    // Five records lie on disk, three in Shared, one in From Cards and one in Studio, and only the
    // last is no copy.
    EXPECT_EQ(keys, QStringList{QStringLiteral("Studio")});
    EXPECT_FALSE(watch->stations().value(0).keptFolder) << "a copy's kept folder is no station's";
    const QString copyLine = QStringLiteral(": check-in records in a backup's copy of a folder that stations "
                                            "send into — they list no station here");
    for (const QString &copy : {QStringLiteral("/Shared"), QStringLiteral("/From Cards")})
        EXPECT_TRUE(log.messages(QStringLiteral("receive"))
                        .contains(destination + copy + QStringLiteral("/.kestrune-stations") + copyLine))
            << log.messages(QStringLiteral("receive")).join(QLatin1Char('\n')).toStdString();

    watch->rescan();
    ASSERT_TRUE(waitForSending([&] { return done.count() > 1; }));
    // One line for each of the two copies, and none added by the second scan.
    EXPECT_EQ(log.messages(QStringLiteral("receive")).filter(copyLine).size(), 2) << "said once";
}

// Replaced files kept for stations fill the destination disk like backups: where the Backup Station
// shows the disk filling (its alarm, the log line, the texts under the disk gauge) it names the kept
// folder and what it holds, whether the disk or the stations' folders were read first.
TEST_F(SendingStationsTest, TheDiskAlarmNamesTheKeptFolderAndItsSize) {
    auto notices = std::make_shared<FakeUserNotifier>();
    Notifier::install(notices);
    AppModel::Services services = appServices();
    // Runs the disk measurement at once in the calling thread, so the test needs no wait for it.
    services.health.detach = [](std::function<void()> job) { job(); };
    // Fixed numbers stand in for the real disk: 1 MB free of 22 MB is nearly full, whatever the
    // machine.
    services.health.measure = [](const QString &) { return DiskSpace{1'000'000, 22'000'000}; };
    {
        AppModel app(false, services);
        setDestination(app);
        writeCheckIn(destination + QStringLiteral("/Shared"), QStringLiteral("Cam-Two"),
                     checkIn("Cam-Two", QDateTime::currentDateTimeUtc()));
        const QString kept = destination + QStringLiteral("/Shared/.kestrune-replaced");
        // 12000 bytes here and 6000 in a deeper folder below add up to the 18000 expected later,
        // so the size must be counted through all levels.
        TestFiles::writeFile(kept + QStringLiteral("/2025-03-10_120000_Cam-Two_7/IMG_0001.CR3"),
                             QByteArray(12'000, 'a'));
        TestFiles::writeFile(kept + QStringLiteral("/2025-03-10_120500_Cam-Two_9/Day 2/IMG_0001.CR3"),
                             QByteArray(6'000, 'b'));

        LogCapture log;
        app.health().refreshDiskSpace();
        // Delivers what the measurement posted back. No scan has been waited for, so the notice
        // must still come without the kept folder.
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(notices->shown().contains(QStringLiteral("disk")));
        EXPECT_EQ(notices->shown().value(QStringLiteral("disk")).body,
                  QStringLiteral("1 MB free of 22 MB. Backups stop when it is full."));

        auto *watch = qobject_cast<SendingStations *>(app.sending());
        ASSERT_NE(watch, nullptr);
        QSignalSpy done(watch, &SendingStations::rescanned);
        watch->rescan();
        ASSERT_TRUE(waitForSending([&] { return done.count() > 0; }));
        // The flags are left at their defaults, which stand for files that only sends replaced.
        EXPECT_EQ(app.health().keptFiles(), (QList<KeptFiles>{{kept, 18'000}}));
        const QString text = QStringLiteral("Files that sends replaced: ") + ByteCountText::fileSize(18'000) +
                             QStringLiteral(", kept in ") + kept;
        EXPECT_EQ(app.health().keptFilesText(), text);
        // The scan finished after the alarm, so the notice already shown has to be updated with
        // the new text.
        EXPECT_EQ(notices->shown().value(QStringLiteral("disk")).body,
                  QStringLiteral("1 MB free of 22 MB. Backups stop when it is full. ") + text +
                      QLatin1Char('.'))
            << "the notice out already names them";

        // The next time the disk becomes nearly full, its log line names them too.
        app.health().applyDiskSpace(DiskSpace{20'000'000, 22'000'000});
        // The step before freed the disk to 20 MB, so this one crosses into nearly full again. The
        // log line belongs to that crossing.
        app.health().applyDiskSpace(DiskSpace{1'000'000, 22'000'000});
        EXPECT_TRUE(
            log.messages(LogLevel::error)
                .contains(QStringLiteral("destination disk nearly full: 1 MB free of 22 MB — ") + text))
            << log.messages(LogLevel::error).join(QLatin1Char('\n')).toStdString();
    }
    // The notifier is shared by the whole program, so it is taken out again for later tests, after
    // the inner block has destroyed the application model.
    Notifier::install(nullptr);
}

TEST_F(SendingStationsTest, StartRunsOnceWithATimer) {
    destinationAnswer = destination;
    model->start();
    EXPECT_TRUE(model->hasTimer());
    // start() begins a scan straight away and does not wait for the timer's first tick.
    EXPECT_TRUE(model->isScanning());
    model->start();
    // Also lets the running scan end before the fixture goes away.
    ASSERT_TRUE(waitForSending([this] { return !model->isScanning(); }));
}

TEST_F(SendingStationsTest, TheMapDrawsTheStationsThatSendHere) {
    // The watch as the application builds it: made by the application model from its config.
    AppModel app(false, appServices());
    setDestination(app);
    // Key, folder name and station name all differ here, so a mix-up between them on the way to
    // the map would show.
    writeCheckIn(destination + QStringLiteral("/Front Desk Images"), QStringLiteral("front"),
                 checkIn("Front Desk", QDateTime::currentDateTimeUtc().addSecs(-120), 12, 2, false));

    auto *watch = qobject_cast<SendingStations *>(app.sending());
    ASSERT_NE(watch, nullptr);
    QSignalSpy done(watch, &SendingStations::rescanned);
    watch->rescan();
    ASSERT_TRUE(waitForSending([&] { return done.count() > 0; }));
    ASSERT_EQ(watch->stations().size(), 1);

    const StationMapState state = StationMapState::read(app);
    ASSERT_EQ(state.senders.size(), 1);
    const SendingStationInfo &sender = state.senders.first();
    EXPECT_EQ(sender.key, QStringLiteral("front"));
    EXPECT_EQ(sender.folderName, QStringLiteral("Front Desk Images"));
    EXPECT_EQ(sender.station, QStringLiteral("Front Desk"));
    EXPECT_EQ(sender.stationHost, QStringLiteral("Studio Mac"));
    EXPECT_EQ(sender.failures, 2);
    EXPECT_FALSE(sender.ok);
    EXPECT_FALSE(sender.stale);
    EXPECT_FALSE(sender.sendingNow);
    EXPECT_TRUE(sender.helpText.startsWith(QStringLiteral("Front Desk — sends here\nLast check-in: ")));

    const QList<FlowStation> nodes = TransferFlowStations::flowStations(state);
    ASSERT_FALSE(nodes.isEmpty());
    // The node's id is built from the key, while its name comes from the check-in record.
    EXPECT_EQ(nodes.last().id, QStringLiteral("sends:front"));
    EXPECT_EQ(nodes.last().name, QStringLiteral("Front Desk"));
    // Two failures and a send that was not ok make it a warning, although the station is neither
    // stale nor sending.
    EXPECT_EQ(nodes.last().status, FlowStation::Status::warning);
    EXPECT_EQ(nodes.last().folders, QStringList{QStringLiteral("Front Desk Images")});
    EXPECT_EQ(nodes.last().detail, sender.helpText);
}

TEST(FolderTreeWatchTest, ReportsChangesBelowTheFolderGathered) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a/b")));
    // A link below the folder leads out of it: not followed.
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(outside.filePath("x/y")));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("a/out")));
    int calls = 0;
    auto watch = FolderTreeWatch::make(dir.path(), 0.3, [&calls] { ++calls; });
    ASSERT_TRUE(watch);
    // The folders are gathered in the background, so the count and the running state mean
    // something only once the watch has settled.
    ASSERT_TRUE(waitForSending([&] { return watch->isSettled(); }, 60000));
    EXPECT_TRUE(watch->isRunning());
    // The folder itself, a and a/b. Following the link would add the folders behind it.
    EXPECT_EQ(watch->watchedFolders(), 3);
    TestFiles::writeFile(dir.filePath("a/b/new.jpg"), "x");
    ASSERT_TRUE(waitForSending([&] { return calls >= 1; }, 60000));
    for (int i = 0; i < 5; ++i)
        TestFiles::writeFile(dir.filePath(QStringLiteral("a/b/burst%1.jpg").arg(i)), "x");
    // The burst's call, however late a loaded machine makes it; then time for any further calls.
    ASSERT_TRUE(waitForSending([&] { return calls >= 2; }, 60000));
    // A plain pause of one second, longer than the 0.3 seconds for which changes are gathered, so
    // that late calls are counted too.
    waitForSending([] { return false; }, 1000);
    // Six files were written so far; at most four calls means that changes close together share
    // one.
    EXPECT_LE(calls, 4) << "a burst is gathered";

    ASSERT_TRUE(QDir().mkpath(dir.filePath("a/c")));
    ASSERT_TRUE(waitForSending([&] { return watch->watchedFolders() == 4; }, 60000))
        << "new folders are watched";
    // After stop() no call may come, even for a change made right afterwards. The wait of 500 ms
    // is longer than the gathering time, so a late call would be seen. A second stop() must do no
    // harm.
    watch->stop();
    const int before = calls;
    TestFiles::writeFile(dir.filePath("a/after.jpg"), "x");
    waitForSending([] { return false; }, 500);
    EXPECT_EQ(calls, before);
    watch->stop();
    EXPECT_FALSE(watch->isRunning());

    // A folder that is not there is found so by the worker; the watch then does not run.
    auto missing = FolderTreeWatch::make(dir.filePath("missing"), 3.0, [] {});
    // make() still returns a watch for a missing folder, so a caller has to ask isRunning() once
    // it has settled.
    ASSERT_TRUE(missing);
    ASSERT_TRUE(waitForSending([&] { return missing->isSettled(); }, 60000));
    EXPECT_FALSE(missing->isRunning());
    EXPECT_EQ(missing->watchedFolders(), 0);
}

} // namespace
