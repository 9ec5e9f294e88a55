/*
 * Checks the records a sending station stores, exchanges and computes with, using fixed samples
 * and moments passed in as arguments rather than the machine's clock. One paired sample feeds the
 * settings tests: it is written to JSON, altered or cut, and read back through the same loader
 * that reads stored settings. The check-in, the reference dates and the text readers are then
 * tried with good, wrong and randomly damaged input, where a reader has to answer with nothing
 * instead of a half-filled value. The last part pins the send and delete rules at their exact
 * limits and the wording of the summaries built from their counts.
 */
#include "QtPrinters.h"

#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/ActivityLogTail.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationSettings.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRecords.h"
#include "RemoteStation/SendRunResult.h"
#include "RemoteStation/StationJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Arguments run from the year down to milliseconds. Building every moment in UTC keeps the
// expectations the same whatever time zone the machine is set to.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Wraps a plain map as a defaults store, so a test decides exactly what load finds. An empty map
// stands for a computer on which nothing was saved yet.
std::shared_ptr<UserDefaults> defaultsWith(const QVariantMap &stored) {
    return std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                          std::make_shared<MemoryDefaultsStorage>(stored));
}

// Tests call this again to get the value they compare against, so two calls must return equal
// settings. That is why the folder id is a fixed text and not a freshly created one.
RemoteStationSettings pairedSettings() {
    RemoteStationSettings settings;
    // The values follow the member order of the target. The unset one is the port, so the round
    // trip also covers an optional that holds nothing.
    settings.backupStation = BackupStationTarget{
        QStringLiteral("anna"),   QStringLiteral("backup.local"),           std::nullopt,
        QStringLiteral("Backup"), QStringLiteral("/Volumes/Backup/Studio"), QStringLiteral("Studio")};
    SendFolder folder;
    folder.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    folder.path = QStringLiteral("/home/anna/Captures");
    folder.enabled = true;
    folder.arrivesAs = QStringLiteral("Cam A");
    // Three bytes that are not readable text: they survive in JSON only in an encoded form, which
    // the round-trip test checks as AQID.
    folder.bookmark = QByteArray("\x01\x02\x03", 3);
    settings.folders << folder;
    // The half second makes the stored date a fraction, so a writer or reader that rounds to whole
    // seconds fails the round trip.
    settings.lastSent = utc(2025, 3, 1, 14, 3, 12, 500);
    settings.lastSendSummary = QStringLiteral("sent 2 files (3 KB)");
    return settings;
}

// Returns the paired sample as stored bytes with one key cut out. An empty nestedIn cuts at the
// top level and "backupStation" cuts inside the target; any other text cuts inside the first
// folder, so the sample must keep at least one folder.
QByteArray storedWithout(const QString &key, const QString &nestedIn = QString()) {
    QJsonObject object = pairedSettings().toJson();
    if (nestedIn.isEmpty()) {
        object.remove(key);
    } else if (nestedIn == QLatin1String("backupStation")) {
        // Qt hands out JSON objects and arrays as copies. The cut has to be written back at each
        // level, or the result would still hold the key and the test would load a complete record.
        QJsonObject nested = object.value(nestedIn).toObject();
        nested.remove(key);
        object.insert(nestedIn, nested);
    } else {
        QJsonArray folders = object.value(QStringLiteral("folders")).toArray();
        QJsonObject first = folders.at(0).toObject();
        first.remove(key);
        folders.replace(0, first);
        object.insert(QStringLiteral("folders"), folders);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Comparing with a default-constructed value shows that load adds nothing of its own; the literal
// numbers below pin the defaults themselves, which that comparison could not notice changing.
TEST(RemoteStationSettingsTest, NothingStoredGivesTheDefaults) {
    const RemoteStationSettings settings = RemoteStationSettings::load(*defaultsWith({}));
    EXPECT_EQ(settings, RemoteStationSettings());
    EXPECT_FALSE(settings.backupStation);
    EXPECT_EQ(settings.olderThanMinutes, 10);
    EXPECT_EQ(settings.deleteAfterDays, 14);
    EXPECT_EQ(settings.scheduleHour, 1);
    EXPECT_EQ(settings.scheduleMinute, 30);
    // Sending on a schedule is off by default, so there is no next moment even though an hour and
    // a minute are set.
    EXPECT_FALSE(settings.nextSend(utc(2025, 1, 1, 0, 0, 0)));
}

TEST(RemoteStationSettingsTest, RoundTripsThroughTheStoredBytes) {
    const RemoteStationSettings settings = pairedSettings();
    const QByteArray bytes = settings.toJsonBytes();
    EXPECT_FALSE(bytes.contains('\n')) << "stored compact";
    const auto back = RemoteStationSettings::load(
        *defaultsWith({{RemoteStationSettings::defaultsKey, QVariant::fromValue(bytes)}}));
    // Equality covers every part that takes part in the comparison, but not how it is spelled in
    // the file. The checks below read the JSON directly for that.
    EXPECT_EQ(back, settings);
    const QJsonObject folder = QJsonDocument::fromJson(bytes).object()["folders"].toArray().at(0).toObject();
    // QUuid writes lower case by itself and reads both cases, so settings loaded back would
    // compare equal either way. The stored text has to be looked at to see the case.
    EXPECT_EQ(folder["id"].toString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"))
        << "upper case";
    // Base64 of the sample's three bytes: 01 02 03 becomes AQID.
    EXPECT_EQ(folder["bookmark"].toString(), QStringLiteral("AQID"));
    // Dates are stored as seconds since 2001-01-01 UTC. 978307200 is the number of seconds from
    // 1970 to that day, so it is taken off the Unix time, and the half second stays as a fraction.
    EXPECT_DOUBLE_EQ(QJsonDocument::fromJson(bytes).object()["lastSent"].toDouble(),
                     utc(2025, 3, 1, 14, 3, 12, 500).toMSecsSinceEpoch() / 1000.0 - 978307200.0);
}

// A record lacking one required key is refused as a whole. Loading falls back to the defaults and
// keeps none of the parts that were readable.
TEST(RemoteStationSettingsTest, AMissingRequiredKeyAnywhereGivesTheDefaults) {
    struct Case {
        const char *key;
        const char *nestedIn;
    };
    // Two keys from each level: the record itself, the target and a folder. An empty second value
    // means the top level, as storedWithout reads it.
    const Case cases[] = {{"olderThanMinutes", ""},         {"folders", ""},
                          {"stationName", "backupStation"}, {"remoteRoot", "backupStation"},
                          {"enabled", "folders"},           {"id", "folders"}};
    for (const Case &c : cases) {
        const auto loaded = RemoteStationSettings::load(
            *defaultsWith({{RemoteStationSettings::defaultsKey,
                            QVariant::fromValue(storedWithout(QString::fromLatin1(c.key),
                                                              QString::fromLatin1(c.nestedIn)))}}));
        // The sample is paired and has a folder, so it differs from the defaults; equality here
        // shows that nothing of it was taken over.
        EXPECT_EQ(loaded, RemoteStationSettings()) << c.key << " in " << c.nestedIn;
    }
}

// An absent key and an explicit null both read as no value, and the rest of the record is still
// accepted.
TEST(RemoteStationSettingsTest, OptionalKeysMayBeMissingOrNull) {
    QJsonObject object = pairedSettings().toJson();
    object.remove(QStringLiteral("lastSent"));
    object.insert(QStringLiteral("lastSendSummary"), QJsonValue::Null);
    QJsonObject target = object["backupStation"].toObject();
    // The sample has no port set. Removing the key makes the case certain, whether an unset port
    // is written as null or left out.
    target.remove(QStringLiteral("port"));
    object.insert(QStringLiteral("backupStation"), target);
    const auto loaded = RemoteStationSettings::fromJsonBytes(QJsonDocument(object).toJson());
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->lastSent);
    EXPECT_FALSE(loaded->lastSendSummary);
    EXPECT_FALSE(loaded->backupStation->port);
    EXPECT_EQ(loaded->folders, pairedSettings().folders);

    // The target is a copy, so it must be inserted into the object again before the new port
    // reaches the bytes.
    target.insert(QStringLiteral("port"), 2222);
    object.insert(QStringLiteral("backupStation"), target);
    EXPECT_EQ(RemoteStationSettings::fromJsonBytes(QJsonDocument(object).toJson())->backupStation->port,
              2222);
}

// No value is converted to fit: 1 is not taken for true, and 2.5 minutes is refused instead of
// being cut to 2. Text that isn't JSON, or whose top level is an array, is refused too.
TEST(RemoteStationSettingsTest, WrongTypesAndBadBytesGiveTheDefaults) {
    QJsonObject object = pairedSettings().toJson();
    object.insert(QStringLiteral("deleteEnabled"), 1);
    EXPECT_FALSE(RemoteStationSettings::fromJsonBytes(QJsonDocument(object).toJson()));
    // Starts again from a good record, so that the refusal comes from this one change and not from
    // the one before.
    object = pairedSettings().toJson();
    object.insert(QStringLiteral("olderThanMinutes"), 2.5);
    EXPECT_FALSE(RemoteStationSettings::fromJsonBytes(QJsonDocument(object).toJson()));
    EXPECT_FALSE(RemoteStationSettings::fromJsonBytes("not json"));
    EXPECT_FALSE(RemoteStationSettings::fromJsonBytes("[1,2]"));
    // Where fromJsonBytes answers with nothing, load turns the same broken bytes into the
    // defaults.
    EXPECT_EQ(RemoteStationSettings::load(*defaultsWith(
                  {{RemoteStationSettings::defaultsKey, QVariant::fromValue(QByteArray("{\"folders\":"))}})),
              RemoteStationSettings());
}

// With the default time of 01:30, one second before gives the same day, and 01:30 itself gives the
// next day. Asking again at the very moment of a send therefore can't return that moment a second
// time.
TEST(RemoteStationSettingsTest, NextSendIsStrictlyAfterTheGivenMoment) {
    RemoteStationSettings settings;
    settings.scheduleEnabled = true;
    const QTimeZone zone("Europe/Berlin");
    // The zone comes from the system's time zone data. Without it the dates below would mean
    // nothing, so the test stops here.
    ASSERT_TRUE(zone.isValid());
    const QDateTime before(QDate(2025, 6, 10), QTime(1, 29, 59), zone);
    EXPECT_EQ(settings.nextSend(before, zone), QDateTime(QDate(2025, 6, 10), QTime(1, 30), zone));
    const QDateTime exactly(QDate(2025, 6, 10), QTime(1, 30), zone);
    EXPECT_EQ(settings.nextSend(exactly, zone), QDateTime(QDate(2025, 6, 11), QTime(1, 30), zone));
}

// Berlin is one hour ahead of UTC in winter and two in summer, and a scheduled 02:30 falls into
// both changes. The results are compared in UTC because in autumn the local time alone names two
// moments.
TEST(RemoteStationSettingsTest, NextSendAcrossClockChanges) {
    RemoteStationSettings settings;
    settings.scheduleEnabled = true;
    settings.scheduleHour = 2;
    settings.scheduleMinute = 30;
    const QTimeZone zone("Europe/Berlin");
    // 2025-03-30: 02:00 jumps to 03:00, so 02:30 does not exist; the next moment is the jump.
    const auto spring = settings.nextSend(QDateTime(QDate(2025, 3, 30), QTime(0, 0), zone), zone);
    ASSERT_TRUE(spring);
    // The jump happens at 02:00 winter time, which is 01:00 UTC.
    EXPECT_EQ(spring->toUTC(), utc(2025, 3, 30, 1, 0, 0));
    // 2025-10-26: 03:00 goes back to 02:00, so 02:30 comes twice; the first is 00:30 UTC.
    const auto autumn = settings.nextSend(QDateTime(QDate(2025, 10, 26), QTime(0, 0), zone), zone);
    ASSERT_TRUE(autumn);
    // Still summer time, so 02:30 less two hours. The second 02:30 would be 01:30 UTC.
    EXPECT_EQ(autumn->toUTC(), utc(2025, 10, 26, 0, 30, 0));
}

TEST(PushCheckInTest, WrittenPrettyWithSortedKeysAndReferenceDates) {
    PushCheckIn checkIn{QStringLiteral("Studio"),
                        QStringLiteral("Studio Mac"),
                        utc(2001, 1, 1, 0, 0, 0),
                        utc(2001, 1, 1, 0, 1, 0, 250),
                        3,
                        4096,
                        0,
                        true,
                        QStringLiteral("1.0 (7)")};
    const QByteArray bytes = checkIn.encoded();
    EXPECT_TRUE(bytes.contains('\n'));
    // In alphabetical order, which is the order the keys must have in the written text.
    const QStringList keys{"appVersion", "bytesSent", "failures", "filesSent",  "finished",
                           "ok",         "started",   "station",  "stationHost"};
    qsizetype last = -1;
    for (const QString &key : keys) {
        // The quotes belong to the search: without them "station" would also match the start of
        // "stationHost".
        const qsizetype at = bytes.indexOf("\"" + key.toUtf8() + "\"");
        // A missing key gives -1, which is never greater than the last position, so this catches
        // absent keys as well as misplaced ones.
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(object["started"].toDouble(), 0.0) << "2001-01-01 is zero";
    // One minute and 250 ms after the reference date, so the milliseconds become the fraction .25.
    EXPECT_EQ(object["finished"].toDouble(), 60.25);
    EXPECT_EQ(PushCheckIn::decode(bytes), checkIn);
}

// The keys are taken from a written record, so a field added to toJson is tested here without
// changing the loop. Unknown keys, by contrast, are ignored, and a record with additional fields
// stays readable.
TEST(PushCheckInTest, EveryKeyIsRequiredWithItsType) {
    const QJsonObject good = PushCheckIn{QStringLiteral("S"),
                                         QStringLiteral("H"),
                                         utc(2025, 1, 1, 0, 0, 0),
                                         utc(2025, 1, 1, 0, 0, 1),
                                         1,
                                         2,
                                         0,
                                         true,
                                         QStringLiteral("1 (2)")}
                                 .toJson();
    for (const QString &key : good.keys()) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_FALSE(PushCheckIn::fromJson(missing)) << key.toStdString();
    }
    QJsonObject okAsNumber = good;
    okAsNumber.insert(QStringLiteral("ok"), 1);
    EXPECT_FALSE(PushCheckIn::fromJson(okAsNumber));
    QJsonObject extra = good;
    extra.insert(QStringLiteral("later"), QStringLiteral("ignored"));
    EXPECT_TRUE(PushCheckIn::fromJson(extra));
    EXPECT_FALSE(PushCheckIn::decode("{\"station\":"));
}

// Infinity and 1e300 are beyond any date a 64-bit count of milliseconds can hold. Converting such
// a double to an integer is undefined in C++, so the range must be checked before the conversion.
TEST(StationJsonTest, ReferenceDatesAndIntegers) {
    EXPECT_EQ(StationJson::fromReferenceSeconds(0), utc(2001, 1, 1, 0, 0, 0));
    EXPECT_FALSE(StationJson::fromReferenceSeconds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(StationJson::fromReferenceSeconds(1e300));
    // 9007199254740993 is 2^53 + 1, the first whole number a double can't represent. Read by way
    // of a double it would come back as 9007199254740992.
    const QJsonObject object{{"big", QJsonValue(qint64(9007199254740993LL))}, {"half", 1.5}, {"text", "1"}};
    EXPECT_EQ(StationJson::integer(object, "big"), 9007199254740993LL);
    EXPECT_FALSE(StationJson::integer(object, "half"));
    EXPECT_FALSE(StationJson::integer(object, "text"));
    EXPECT_FALSE(StationJson::integer(object, "absent"));
}

// Everything a station reads from another computer or from its own stored state, mutated at random
// from valid samples: whatever the bytes, the readers answer (possibly nothing) and never crash.
TEST(StationReadersTest, BadBytesNeverCrashTheReaders) {
    // One valid sample for each reader called below, in the same order. Every damaged sample goes
    // to all five, so each reader also meets the formats of the others.
    const QList<QByteArray> samples{
        pairedSettings().toJsonBytes(),
        PushCheckIn{"S", "H", utc(2025, 1, 1, 0, 0, 0), utc(2025, 1, 1, 0, 1, 0), 1, 2, 0, true, "1 (2)"}
            .encoded(),
        ReceiveInfo{"/srv/Backups", "Kestrune v1"}.encoded(),
        "12\t1000.5\t./a/b.jpg\n7\t2\tname\twith tabs\n",
        "2025-03-01T14:03:12.250+01:00 Studio A start\n2025-03-01T14:09:40Z Studio A finish exit=0\n",
    };
    // A fixed seed produces the same bytes on each run, so a crash can be repeated and traced.
    QRandomGenerator random(20250301);
    for (int round = 0; round < 3000; ++round) {
        // Rounds take the samples in turn: 3000 rounds over five samples give each one 600.
        QByteArray bytes = samples.at(round % samples.size());
        const int edits = 1 + int(random.bounded(8));
        // Removals can empty the bytes, and then there is no valid position left to pick, so the
        // edits stop.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const int at = int(random.bounded(bytes.size()));
            switch (random.bounded(4)) {
            case 0:
                bytes[at] = char(random.bounded(256));
                break;
            case 1:
                // Takes out one to four bytes; QByteArray stops at the end if fewer are left.
                bytes.remove(at, int(random.bounded(4)) + 1);
                break;
            case 2:
                bytes.insert(at, QByteArray(1, char(random.bounded(256))));
                break;
            default:
                // Repeats up to 16 bytes in place, which can double a separator, a digit or part
                // of a key and leave the rest intact.
                bytes.insert(at, bytes.mid(at, 16));
                break;
            }
        }
        // The answers are dropped on purpose: damaged bytes may still be valid, so the calls
        // merely have to return.
        RemoteStationSettings::fromJsonBytes(bytes);
        PushCheckIn::decode(bytes);
        ReceiveInfo::decode(bytes);
        SSHBackupStationLink::parseListAnswer(QString::fromUtf8(bytes));
        ActivityLogTail::events(QString::fromUtf8(bytes));
    }
    const QJsonObject huge{{"olderThanMinutes", 1e300}, {"deleteAfterDays", -1e300}, {"lastSent", 1e300}};
    EXPECT_FALSE(RemoteStationSettings::fromJson(huge));
    // A listing line is size, time and name, separated by tabs. The first line has a time out of
    // range and the second a size too large for 64 bits; both are left out instead of being stored
    // with a wrong number.
    EXPECT_TRUE(SSHBackupStationLink::parseListAnswer("1\t1e300\tx\n99999999999999999999\t1\ty\n").isEmpty());
}

// --- send rules ---------------------------------------------------------------------------------

SendRules rulesAt(const QDateTime &now, std::optional<qint64> deleteAfterDays = std::nullopt) {
    // Ten minutes is the least age for sending. Without a number of days the delete rule is off,
    // and both ages are counted back from now.
    return SendRules{10, deleteAfterDays, now};
}

// Ten minutes before 12:00 is 11:50:00. A file of exactly that time is sent, and one half a second
// later counts as too new.
TEST(SendRecordsTest, AFileExactlyAtTheCutOffIsOldEnough) {
    const QDateTime now = utc(2025, 3, 1, 12, 0, 0);
    const QList<LocalSendFile> files{{"old", 1, utc(2025, 3, 1, 11, 50, 0)},
                                     {"new", 1, utc(2025, 3, 1, 11, 50, 0, 500)}};
    const auto sorted = SendRecords::classifyForSend(files, {}, rulesAt(now));
    EXPECT_EQ(sorted.tooNew, 1);
    ASSERT_EQ(sorted.toSend.size(), 1);
    EXPECT_EQ(sorted.toSend.first().rel, QStringLiteral("old"));
}

// A listed file more than 2 s older than the local one is replaced, whatever its size. Otherwise
// the same size within 2 s means the photo is already there, and everything else counts as another
// photo, which sending must not overwrite.
TEST(SendRecordsTest, ClassificationAgainstTheListing) {
    const QDateTime now = utc(2025, 3, 1, 12, 0, 0);
    const QDateTime t = utc(2025, 2, 1, 12, 0, 0);
    struct Case {
        const char *label;
        qint64 listedSize;
        // Listed time minus local time: a negative offset means the copy on the Backup Station is
        // the older one.
        qint64 listedOffsetMs;
        const char *expected;
    };
    const Case cases[] = {
        {"same size, listed 2.0 s older", 100, -2000, "there"},
        {"same size, listed 2.0 s newer", 100, 2000, "there"},
        {"same size, listed 2.1 s newer", 100, 2100, "another"},
        {"same size, listed 2.1 s older", 100, -2100, "send"},
        {"other size, listed 3 s newer", 99, 3000, "another"},
        {"other size, listed 3 s older", 99, -3000, "send"},
        {"other size, same time", 99, 0, "another"},
        {"other size, listed 2.0 s older", 99, -2000, "another"},
        {"other size, listed 2.1 s older", 99, -2100, "send"},
    };
    for (const Case &c : cases) {
        const QList<LocalSendFile> files{{"a.jpg", 100, t}};
        const StationListing listing{{"a.jpg", RemoteFileInfo{c.listedSize, t.addMSecs(c.listedOffsetMs)}}};
        const auto sorted = SendRecords::classifyForSend(files, listing, rulesAt(now));
        // Each case has one file, so one list is filled and names the outcome. The file is 28 days
        // old, which keeps the ten-minute rule from deciding.
        const QString got = !sorted.alreadyThere.isEmpty()   ? "there"
                            : !sorted.anotherPhoto.isEmpty() ? "another"
                            : !sorted.toSend.isEmpty()       ? "send"
                                                             : "none";
        EXPECT_EQ(got, QString::fromLatin1(c.expected)) << c.label;
    }
    // Compares the whole list, so the order of the files has to be kept as well.
    const QList<LocalSendFile> files{{"a", 1, t}, {"b", 2, t}};
    EXPECT_EQ(SendRecords::classifyForSend(files, {}, rulesAt(now)).toSend, files)
        << "an empty listing sends all";
}

// Two separate questions: deletionCandidates goes by age and confirmedOnBackupStation by the
// listing. A file exactly 14 days old stays; one second more makes it a candidate, unlike the send
// rule, which includes its limit.
TEST(SendRecordsTest, DeletionCandidatesAndConfirmation) {
    const QDateTime now = utc(2025, 3, 15, 12, 0, 0);
    const QList<LocalSendFile> files{{"exact", 1, now.addSecs(-14 * 86400)},
                                     {"older", 1, now.addSecs(-14 * 86400 - 1)}};
    EXPECT_TRUE(SendRecords::deletionCandidates(files, rulesAt(now)).isEmpty()) << "deleting off";
    const auto candidates = SendRecords::deletionCandidates(files, rulesAt(now, 14));
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates.first().rel, QStringLiteral("older"));

    const QDateTime t = utc(2025, 1, 1, 0, 0, 0);
    const QList<LocalSendFile> sent{{"a", 5, t}, {"b", 5, t}, {"c", 5, t}, {"d", 5, t}};
    // Confirmed means the same size and a time at most 2000 ms apart in either direction. So a and
    // b pass at the limits, c fails by one byte and d by one millisecond.
    const StationListing listing{{"a", {5, t.addMSecs(2000)}},
                                 {"b", {5, t.addMSecs(-2000)}},
                                 {"c", {6, t}},
                                 {"d", {5, t.addMSecs(2001)}}};
    const auto confirmed = SendRecords::confirmedOnBackupStation(sent, listing);
    ASSERT_EQ(confirmed.size(), 2);
    EXPECT_EQ(confirmed.at(0).rel, QStringLiteral("a"));
    EXPECT_EQ(confirmed.at(1).rel, QStringLiteral("b"));
}

TEST(SendRecordsTest, SummaryTexts) {
    // These five counts are written even when they are zero. The others, and STOPPED, appear once
    // they have something to say.
    SendFolderSummary zero;
    EXPECT_EQ(zero.text(),
              QStringLiteral("sent 0 (Zero KB), already there 0, too new 0, deleted 0, errors 0"));
    SendFolderSummary full;
    full.sent = 2;
    // Sizes count in thousands, so 2000 bytes read as 2 KB.
    full.sentBytes = 2000;
    full.alreadyThere = 3;
    full.tooNew = 1;
    full.backupNewer = 4;
    full.deleted = 5;
    full.foldersRemoved = 6;
    full.errors = 7;
    full.cancelled = true;
    EXPECT_EQ(full.text(),
              QStringLiteral("sent 2 (2 KB), already there 3, too new 1, newer on the Backup Station 4, "
                             "deleted 5, folders removed 6, errors 7, STOPPED"));
    // A failure replaces the whole text: the counts and STOPPED set above no longer appear.
    full.failure = QStringLiteral("folder not available: /x");
    EXPECT_EQ(full.text(), QStringLiteral("FAILED — folder not available: /x"));

    // Photos another station's photo met are named, archived or not.
    SendFolderSummary met;
    met.sent = 1;
    met.sentBytes = 1000;
    met.errors = 1;
    // A folder name may contain %1. If the text were built by chained QString::arg calls, a later
    // one would replace it, so it must come out as written.
    met.apartFolder = QStringLiteral("Cam %1/Captures");
    // Four names, one more than is spelled out: three are listed and the rest becomes "and 1
    // more".
    met.keptApart = QStringList{"a.CR3", "b.CR3", "c.CR3", "d.CR3"};
    met.notArchived = QStringList{"e.CR3"};
    EXPECT_EQ(met.text(), QStringLiteral("sent 1 (1 KB), already there 0, too new 0, deleted 0, errors 1, "
                                         "another station's photo has the same name there 4 (this one "
                                         "archived beside it in Cam %1/Captures): a.CR3, b.CR3, c.CR3 and 1 "
                                         "more, NOT ARCHIVED 1, another station's photo has the same name "
                                         "there (kept here): e.CR3"));

    // The same run grows through the checks below, so each expected text includes the folders
    // added before it.
    SendRunResult run;
    EXPECT_EQ(run.summaryText(), QStringLiteral("sent 0 files (Zero KB)"));
    SendFolderSummary one;
    one.sent = 1;
    one.sentBytes = 1000;
    run.folders << SendRunResult::Folder{QUuid::createUuid(), "A", one};
    EXPECT_EQ(run.summaryText(), QStringLiteral("sent 1 file (1 KB)"));
    // Errors alone make a folder one with problems, though it has no failure text. It sent
    // nothing, so the total stays at one file.
    SendFolderSummary problem;
    problem.errors = 1;
    run.folders << SendRunResult::Folder{QUuid::createUuid(), "B", problem};
    EXPECT_EQ(run.summaryText(), QStringLiteral("sent 1 file (1 KB) — 1 folder with problems"));
    SendFolderSummary failed;
    failed.failure = QStringLiteral("x");
    // Failed and stopped at once: the folder counts among the problems, and its cancelling marks
    // the whole run as stopped.
    failed.cancelled = true;
    run.folders << SendRunResult::Folder{QUuid::createUuid(), "C", failed};
    EXPECT_EQ(run.summaryText(), QStringLiteral("sent 1 file (1 KB) — 2 folders with problems — stopped"));
    EXPECT_EQ(run.failures(), 2);
    EXPECT_TRUE(run.stopped());
}

// Each missing part becomes a question mark on its own.
TEST(SendRecordsTest, ApplicationVersionText) {
    EXPECT_EQ(SendRecords::appVersionText(
                  QVariantMap{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "34"}}),
              QStringLiteral("1.2 (34)"));
    EXPECT_EQ(SendRecords::appVersionText(QVariantMap{{"CFBundleShortVersionString", "1.2"}}),
              QStringLiteral("1.2 (?)"));
    // The build number is a number here, not text, and is not converted, so it shows as a question
    // mark just like the absent version.
    EXPECT_EQ(SendRecords::appVersionText(QVariantMap{{"CFBundleVersion", 34}}), QStringLiteral("? (?)"));
    EXPECT_EQ(SendRecords::appVersionText(std::nullopt), QStringLiteral("? (?)"));
}

} // namespace
