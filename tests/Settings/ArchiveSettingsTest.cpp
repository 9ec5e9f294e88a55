/*
 * Checks a settings store from its registered values through typed reads and writes to the
 * schedule and the file on disk. Tests put values in an in-memory domain where needed, build the
 * store with make() or makeWithHook(), and then compare getters, raw stored values, signals and
 * change lines. Values to be read at the start must go in before the store is made. The schedule
 * tests move a fake clock and compare exact instants. The last test leaves the in-memory domain
 * and reads a real property list back with libplist.
 */
#include "SettingsFixture.h"

#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// The whole binary runs in a zone with daylight saving time, so schedule rules meet clock changes.
const bool zoneSet = [] {
    // Runs while statics are initialised, before any test body. tzset() makes the C library read
    // TZ again; without this, a nextScheduledRun() call that names no zone would follow the
    // machine's own setting.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    return true;
}();

// Expected instants around clock changes are written in UTC, because a local time can be missing
// or occur twice there.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

} // namespace

using ArchiveSettingsTest = SettingsFixture;

TEST_F(ArchiveSettingsTest, EmptyDomainGivesRegisteredValuesAndWritesOnlyTheSlots) {
    ArchiveSettings &s = make();
    EXPECT_TRUE(s.isFirstLaunch());
    EXPECT_EQ(s.backupAfterMinutes(), 10);
    EXPECT_FALSE(s.deleteEnabled());
    EXPECT_EQ(s.deleteAfterDays(), 14);
    EXPECT_FALSE(s.scheduleEnabled());
    EXPECT_EQ(s.scheduleHour(), 23);
    EXPECT_EQ(s.scheduleMinute(), 58);
    EXPECT_FALSE(s.repeatEnabled());
    EXPECT_EQ(s.repeatMinutes(), 60.0);
    EXPECT_TRUE(s.saveLogs());
    EXPECT_EQ(s.logDays(), 5);
    EXPECT_FALSE(s.lastRun().has_value());
    EXPECT_FALSE(s.lastRunSummary().has_value());
    // With no run recorded, the store answers with the current time. The comparison can be exact
    // because the fake clock stands still.
    EXPECT_EQ(s.lastSuccessfulRun(), clock->now());

    // The getters above have all run by now, so this also shows that reading a registered value
    // does not copy it into the domain. The slot list is the exception: building the store writes
    // the first-start list at once.
    const QVariantMap stored = storage->contents();
    EXPECT_EQ(stored.keys(), QStringList{QStringLiteral("slots")});
    EXPECT_EQ(stored.value(QStringLiteral("slots")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(storedSlots(), ArchiveSettings::firstStartSlots());
}

TEST_F(ArchiveSettingsTest, ReadsStoredValuesWithConversions) {
    // Several values have a type or range the getters must cope with: 7.5 rounds to 8, "YES" reads
    // as true, "30 days" gives its leading 30, and hour 25 comes back unclamped. The text in
    // lastScheduledRun yields no date, so it counts as absent.
    preload({{QStringLiteral("backupAfterMinutes"), 7.5},
             {QStringLiteral("deleteEnabled"), QStringLiteral("YES")},
             {QStringLiteral("deleteAfterDays"), QStringLiteral("30 days")},
             {QStringLiteral("scheduleHour"), qint64(25)},
             {QStringLiteral("repeatMinutes"), 7.25},
             {QStringLiteral("saveLogs"), QByteArray("x")},
             {QStringLiteral("lastRun"), utc(2026, 3, 9, 22, 0)},
             {QStringLiteral("lastScheduledRun"), QStringLiteral("yesterday")},
             {QStringLiteral("lastRunSummary"), QStringLiteral("copied 3")}});
    ArchiveSettings &s = make();
    EXPECT_EQ(s.backupAfterMinutes(), 8);
    EXPECT_TRUE(s.deleteEnabled());
    EXPECT_EQ(s.deleteAfterDays(), 30);
    EXPECT_EQ(s.scheduleHour(), 25);
    EXPECT_EQ(s.repeatMinutes(), 7.25);
    EXPECT_FALSE(s.saveLogs()); // a value of another type converts; the default does not apply
    EXPECT_FALSE(s.lastScheduledRun().has_value());
    // No lastSuccessfulRun is stored, so lastRun stands in for it. The next check shows that the
    // fallback is worked out on reading and not written down.
    EXPECT_EQ(s.lastSuccessfulRun(), utc(2026, 3, 9, 22, 0));
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("lastSuccessfulRun")));
    EXPECT_EQ(s.lastRunSummary(), QStringLiteral("copied 3"));

    // Writing back what was just read still alters the domain: the double 7.5 is replaced by the
    // integer 8.
    s.setBackupAfterMinutes(s.backupAfterMinutes());
    EXPECT_EQ(defaults->object(QStringLiteral("backupAfterMinutes")).typeId(), QMetaType::LongLong);
}

TEST_F(ArchiveSettingsTest, BackupMinutesRoundHalfAwayAndRefuseWhatHasNoWholeNumber) {
    // Halves go away from zero: -7.5 gives -8 and 0.5 gives 1, while 2.4999 gives 2. Infinity, NaN
    // and numbers outside the 64-bit range (-9.3e18 is below the minimum of about -9.22e18) fall
    // back to the registered 10. Numeric text is rounded too: "12.6" gives 13.
    const struct {
        QVariant stored;
        qint64 expected;
    } cases[] = {
        {-7.5, -8},         {2.4999, 2}, {0.5, 1},      {std::numeric_limits<double>::infinity(), 10},
        {std::nan(""), 10}, {1e300, 10}, {-9.3e18, 10}, {QStringLiteral("12.6"), 13},
    };
    for (const auto &c : cases) {
        // preload() drops the previous defaults object, so make() builds a store over this case's
        // value alone.
        preload({{QStringLiteral("backupAfterMinutes"), c.stored}});
        EXPECT_EQ(make().backupAfterMinutes(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(ArchiveSettingsTest, ChangeLinesOfEverySetting) {
    ArchiveSettings &s = makeWithHook();
    s.setBackupAfterMinutes(15);
    s.setDeleteEnabled(true);
    s.setDeleteAfterDays(30);
    s.setScheduleEnabled(true);
    s.setScheduleHour(6);
    s.setScheduleMinute(0);
    s.setRepeatEnabled(true);
    s.setRepeatMinutes(90);
    s.setSaveLogs(false);
    // A negative number of days is neither refused nor clamped; it is stored and reported as
    // given.
    s.setLogDays(-10);
    // One line per setter, in call order. The old side is the registered value, since none of
    // these settings was stored before.
    EXPECT_EQ(lines, QStringList({
                         QStringLiteral("back up files older than: 10 \u2192 15 min"),
                         QStringLiteral("delete source files: off \u2192 on"),
                         QStringLiteral("delete after: 14 \u2192 30 days"),
                         QStringLiteral("daily schedule: off \u2192 on"),
                         QStringLiteral("schedule hour: 23 \u2192 6"),
                         QStringLiteral("schedule minute: 58 \u2192 0"),
                         QStringLiteral("repeat backups: off \u2192 on"),
                         QStringLiteral("repeat every: 60 \u2192 90 min"),
                         QStringLiteral("save log files: on \u2192 off"),
                         QStringLiteral("keep logs for: 5 \u2192 -10 days"),
                     }));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("logDays")), -10);
    // 90 is whole, yet it is stored as a double, because this setting allows fractions such as
    // 7.25.
    EXPECT_EQ(defaults->object(QStringLiteral("repeatMinutes")).typeId(), QMetaType::Double);
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("saveLogs")));
}

TEST_F(ArchiveSettingsTest, SameValueRewritesButTellsNobody) {
    ArchiveSettings &s = makeWithHook();
    QSignalSpy spy(&s, &ArchiveSettings::deleteAfterDaysChanged);
    // Taken after the store is built, because construction already writes the slot list.
    const int saves = storage->saveCount();
    // 14 equals the registered value, so no signal or line follows. The write still happens and
    // turns a registered value into a stored one.
    s.setDeleteAfterDays(14);
    EXPECT_EQ(storage->saveCount(), saves + 1);
    EXPECT_TRUE(defaults->hasStoredValue(QStringLiteral("deleteAfterDays")));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(lines.isEmpty());
    s.setDeleteAfterDays(15);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ArchiveSettingsTest, ChangesBeforeTheHookAreNeverReported) {
    ArchiveSettings &s = make();
    s.setDeleteEnabled(true);
    s.setOnChange([this](const QString &line) { lines.append(line); });
    // 5 is the registered value, so this call is silent even with the hook in place. A line here
    // could only be the earlier setDeleteEnabled() reported late.
    s.setLogDays(5);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("deleteEnabled")));
}

TEST_F(ArchiveSettingsTest, RepeatMinutesText) {
    // The text follows the default locale, so it is fixed before comparing. Three decimals are
    // kept: 1/3 shows as 0.333 and 0.125 in full, while 1440 gets a group separator.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ArchiveSettings &s = makeWithHook();
    s.setRepeatMinutes(7.25);
    s.setRepeatMinutes(1.0 / 3.0);
    s.setRepeatMinutes(1440);
    s.setRepeatMinutes(0.125);
    EXPECT_EQ(lines, QStringList({QStringLiteral("repeat every: 60 \u2192 7.25 min"),
                                  QStringLiteral("repeat every: 7.25 \u2192 0.333 min"),
                                  QStringLiteral("repeat every: 0.333 \u2192 1,440 min"),
                                  QStringLiteral("repeat every: 1,440 \u2192 0.125 min")}));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ArchiveSettings::minutesText(7.5), "7,5");
    EXPECT_EQ(ArchiveSettings::minutesText(60), "60");
    // The default locale belongs to the whole process; left at German, it would change number
    // texts in tests that run later.
    QLocale::setDefault(QLocale::c());
    lines.clear();
    s.setRepeatMinutes(std::nan(""));
    s.setRepeatMinutes(std::nan(""));
    EXPECT_EQ(lines.size(), 2); // a value that is not a number equals nothing
}

TEST_F(ArchiveSettingsTest, DatesAreStoredAndRemoved) {
    ArchiveSettings &s = makeWithHook();
    QSignalSpy spy(&s, &ArchiveSettings::lastRunChanged);
    s.setLastRun(utc(2026, 3, 10, 8, 0));
    EXPECT_EQ(defaults->dateForKey(QStringLiteral("lastRun")), utc(2026, 3, 10, 8, 0));
    s.setLastRun(std::nullopt);
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("lastRun")));
    s.setLastRunSummary(QStringLiteral("ok"));
    s.setLastRunSummary(std::nullopt);
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("lastRunSummary")));
    // One signal for storing the date and one for removing it. Neither the date nor the summary
    // produces a change line, although the hook is set.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(ArchiveSettingsTest, NextScheduledRunAroundMidnight) {
    const QTimeZone berlin("Europe/Berlin");
    ArchiveSettings &s = make();
    s.setScheduleHour(23);
    s.setScheduleMinute(58);
    clock->set(QDateTime(QDate(2026, 6, 1), QTime(23, 58, 30), berlin));
    // Hour and minute are set, but the schedule is still off, so there is no next run.
    EXPECT_FALSE(s.nextScheduledRun(berlin).has_value());
    s.setScheduleEnabled(true);
    // 23:58 passed thirty seconds ago, so the run moves to 2 June.
    EXPECT_EQ(s.nextScheduledRun(berlin), QDateTime(QDate(2026, 6, 2), QTime(23, 58), berlin));
    clock->set(QDateTime(QDate(2026, 6, 1), QTime(23, 57, 59), berlin));
    EXPECT_EQ(s.nextScheduledRun(berlin), QDateTime(QDate(2026, 6, 1), QTime(23, 58), berlin));
    // Exactly at the time: strictly after, so tomorrow.
    clock->set(QDateTime(QDate(2026, 6, 1), QTime(23, 58), berlin));
    EXPECT_EQ(s.nextScheduledRun(berlin), QDateTime(QDate(2026, 6, 2), QTime(23, 58), berlin));
    // The process's own zone (TZ is Europe/Berlin in this binary).
    EXPECT_EQ(s.nextScheduledRun(), QDateTime(QDate(2026, 6, 2), QTime(23, 58), berlin));

    // Hour 25 can be stored but names no clock time. There is then no next run, rather than a wrap
    // to 01:58.
    s.setScheduleHour(25);
    EXPECT_FALSE(s.nextScheduledRun(berlin).has_value());
}

TEST_F(ArchiveSettingsTest, NextScheduledRunAcrossClockChanges) {
    const QTimeZone berlin("Europe/Berlin");
    ArchiveSettings &s = make();
    s.setScheduleEnabled(true);
    // 29 March 2026: 02:00 CET jumps to 03:00 CEST, so 02:30 does not exist that night.
    s.setScheduleHour(2);
    s.setScheduleMinute(30);
    clock->set(utc(2026, 3, 28, 12, 0));
    // A time inside the gap moves to the end of the gap, not to 03:30 as shifting it by the
    // missing hour would give.
    EXPECT_EQ(s.nextScheduledRun(berlin), utc(2026, 3, 29, 1, 0)); // 03:00 CEST, the end of the gap
    // The clock now stands exactly on the run just computed. Accepting the same instant would
    // return it again and the schedule would never move on.
    clock->set(utc(2026, 3, 29, 1, 0));
    EXPECT_EQ(s.nextScheduledRun(berlin), utc(2026, 3, 30, 0, 30)); // 02:30 CEST next day

    // 25 October 2026: 03:00 CEST falls back to 02:00 CET, so 02:30 happens twice; the first counts.
    clock->set(utc(2026, 10, 24, 12, 0));
    // The first 02:30 is still CEST, two hours ahead of UTC, hence 00:30; the second would be
    // 01:30 UTC.
    EXPECT_EQ(s.nextScheduledRun(berlin), utc(2026, 10, 25, 0, 30));

    // A normal time on the day of the change keeps its wall-clock time.
    s.setScheduleHour(23);
    s.setScheduleMinute(58);
    // This day has 23 hours. Adding 23 h 58 min of elapsed time to its midnight (23:00 UTC on the
    // 28th) would give 22:58 UTC, an hour late, so hour and minute must be applied as wall-clock
    // time.
    clock->set(utc(2026, 3, 28, 23, 30));                            // 00:30 CET on the 29th
    EXPECT_EQ(s.nextScheduledRun(berlin), utc(2026, 3, 29, 21, 58)); // 23:58 CEST

    // The zone passed in decides, not the one of the process. 02:15 falls in New York's gap on 8
    // March and moves to its end, 07:00 UTC.
    const QTimeZone newYork("America/New_York");
    s.setScheduleHour(2);
    s.setScheduleMinute(15);
    clock->set(utc(2026, 3, 7, 12, 0));
    EXPECT_EQ(s.nextScheduledRun(newYork), utc(2026, 3, 8, 7, 0)); // 03:00 EDT after the gap
}

TEST_F(ArchiveSettingsTest, ScheduleChangesAnnounceTheNextRun) {
    ArchiveSettings &s = make();
    QSignalSpy spy(&s, &ArchiveSettings::nextScheduledRunChanged);
    s.setScheduleEnabled(true);
    s.setScheduleHour(5);
    // The minute is already 58 from the registered value, so this call announces nothing. The
    // other three each change a value: off to on, 23 to 5 and 58 to 7.
    s.setScheduleMinute(58);
    s.setScheduleMinute(7);
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(ArchiveSettingsTest, DefaultsFileIsAPropertyListWithSlotsAsData) {
    {
        auto standard = UserDefaults::openStandard(QStringLiteral("com.orlenza.Kestrune"));
        // The store gets a bare pointer to these labels, so they are declared first and destroyed
        // after it.
        SlotLabels ownLabels(standard);
        ArchiveSettings s(standard, clock, &ownLabels);
        FolderSlot source;
        // The &, < and > have a meaning in XML; the last check expects them back unchanged.
        source.path = QStringLiteral("/srv/photos & <raw>");
        s.setSlot(source, SlotID::source1());
        s.setRepeatMinutes(7.5);
    }
    QFile file(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // The stock property-list tool must read it too: it converts the file to the binary form.
    QProcess plistutil;
    const QString converted = home.filePath(QStringLiteral("converted.plist"));
    plistutil.start(QStringLiteral("/usr/bin/plistutil"),
                    {QStringLiteral("-i"), file.fileName(), QStringLiteral("-o"), converted});
    // False also covers a tool that could not be started, so a machine without plistutil fails
    // here.
    ASSERT_TRUE(plistutil.waitForFinished(30000)) << "plistutil did not run";
    EXPECT_EQ(plistutil.exitCode(), 0) << plistutil.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile(converted).size() > 0);

    // root stays null when the bytes cannot be parsed, and the assertions stop the test before a
    // null node is used.
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(plist_get_node_type(root), PLIST_DICT);
    // The node is only lent: it belongs to root and goes away with plist_free(root).
    plist_t slotsNode = plist_dict_get_item(root, "slots");
    ASSERT_NE(slotsNode, nullptr);
    EXPECT_EQ(plist_get_node_type(slotsNode), PLIST_DATA);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "repeatMinutes")), PLIST_REAL);
    // None of these was set, so finding one would mean that registered values leak into the file.
    // repeatMinutes is not in the list because it was set above.
    for (const char *registered :
         {"backupAfterMinutes", "deleteEnabled", "deleteAfterDays", "scheduleEnabled", "scheduleHour",
          "scheduleMinute", "saveLogs", "repeatEnabled", "logDays"})
        EXPECT_EQ(plist_dict_get_item(root, registered), nullptr) << registered;
    // libplist fills in a copy of the bytes that the caller must free apart from the tree.
    // QByteArray copies them again, so the decoded list does not depend on either.
    char *data = nullptr;
    uint64_t length = 0;
    plist_get_data_val(slotsNode, &data, &length);
    const auto list = FolderSlot::decodeList(QByteArray(data, qsizetype(length)));
    free(data);
    plist_free(root);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->at(1).path, QStringLiteral("/srv/photos & <raw>"));
}
