// The text rules of the full window as tables: time texts, the connection badge,
// the status dot, the "Saves to" checks, the run history's lines, the schedule and diagnostics
// lines, and the disk facts behind the badge.
#include "App/ConnectionTagLook.h"
#include "App/DiagnosticsTexts.h"
#include "App/FolderRowTexts.h"
#include "App/FolderStatusDotRule.h"
#include "App/RunTexts.h"
#include "App/ScheduleTexts.h"
#include "App/VolumeFacts.h"
#include "Platform/FakeClock.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Records/TimeTexts.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include "LogCapture.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Passed explicitly so the expected texts do not follow the machine's settings. They differ where
// it matters: kUS has a 12-hour clock, kGB a 24-hour one and the day before the month, kDE a
// decimal comma.
const QLocale kUS(QLocale::English, QLocale::UnitedStates);
const QLocale kGB(QLocale::English, QLocale::UnitedKingdom);
const QLocale kDE(QLocale::German, QLocale::Germany);

// MARK: - Time texts (durations: tests/MenuBar/TimeTextsTest.cpp)

TEST(ClockTexts, secondsHundredthsAndDayWords) {
    // A Tuesday, which the weekday texts below depend on. Five hours after the tested time, so
    // both fall on one calendar day.
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 0), Qt::LocalTime);
    // The 270 milliseconds are there for the hundredths: they show as .27, and are dropped where
    // hundredths are not asked for.
    const QDateTime today(QDate(2026, 3, 10), QTime(10, 4, 31, 270), Qt::LocalTime);
    EXPECT_EQ(TimeTexts::timeText(today, TimeTexts::DateStyle::omitted, false, kGB),
              QStringLiteral("10:04:31"));
    EXPECT_EQ(TimeTexts::timeText(today, TimeTexts::DateStyle::omitted, true, kGB),
              QStringLiteral("10:04:31.27"));
    // The separator before the hundredths comes from the locale, so it cannot be a fixed dot.
    EXPECT_EQ(TimeTexts::timeText(today, TimeTexts::DateStyle::omitted, true, kDE),
              QStringLiteral("10:04:31,27"));
    EXPECT_EQ(TimeTexts::timeText(today, TimeTexts::DateStyle::omitted, false, kUS),
              QStringLiteral("10:04:31 AM"));
    EXPECT_EQ(TimeTexts::timeText(today, TimeTexts::DateStyle::abbreviated, false, kUS),
              QStringLiteral("Mar 10, 2026 10:04:31 AM"));
    EXPECT_EQ(TimeTexts::timeText(today, TimeTexts::DateStyle::complete, false, kGB),
              QStringLiteral("Tuesday, 10 March 2026 10:04:31"));

    EXPECT_EQ(TimeTexts::dayTimeSecondsText(today, now, false, kGB), QStringLiteral("Today 10:04:31"));
    // The day word depends on the calendar date and not on the distance in hours: 10:04 the next
    // day is only 19 hours after now.
    EXPECT_EQ(TimeTexts::dayTimeSecondsText(today.addDays(1), now, false, kGB),
              QStringLiteral("Tomorrow 10:04:31"));
    // No "Yesterday" with seconds: yesterday takes the weekday form.
    EXPECT_EQ(TimeTexts::dayTimeSecondsText(today.addDays(-1), now, false, kGB),
              QStringLiteral("Mon 9 Mar 10:04:31"));
    // The form without seconds does know "Yesterday", unlike the one above. Three days back it
    // also turns to the weekday form, and three days before Tuesday the 10th is Saturday the 7th.
    EXPECT_EQ(TimeTexts::dayTimeText(QDateTime(QDate(2026, 3, 9), QTime(14, 5), Qt::LocalTime), now, kGB),
              QStringLiteral("Yesterday 14:05"));
    EXPECT_EQ(TimeTexts::dayTimeText(today.addDays(-3), now, kGB), QStringLiteral("Sat 7 Mar 10:04"));

    // Takes an hour and a minute instead of a date, and leaves 12-hour or 24-hour writing to the
    // locale.
    EXPECT_EQ(TimeTexts::scheduleTimeText(23, 58, kGB), QStringLiteral("23:58"));
    EXPECT_EQ(TimeTexts::scheduleTimeText(23, 58, kUS), QStringLiteral("11:58 PM"));
    // The result is a format pattern for the locale, not a formatted date.
    EXPECT_EQ(TimeTexts::abbreviatedDateFormat(kDE), QStringLiteral("d. MMM yyyy"));
}

// MARK: - Connection badge and status dot

FolderSlot local(const QString &path) {
    // The kind keeps its default, so this also serves for mounted shares: a test turns the slot
    // into one by setting shareURL.
    FolderSlot slot;
    slot.path = path;
    return slot;
}

// The slot's own path stays empty, since the folder is named in the SSH target alone. Its last
// part, Pictures, is the name the "Saves to" test expects to be taken.
FolderSlot ssh(const QString &host) {
    FolderSlot slot;
    slot.kind = FolderSlot::Kind::ssh;
    slot.ssh = SSHTarget{QStringLiteral("me"), host, std::nullopt, QStringLiteral("Studio"),
                         QStringLiteral("/Users/me/Pictures")};
    return slot;
}

// The kinds are tried in order: SSH, then a share, then the disk's answer. The first one that fits
// decides symbol, label and tint, and later facts are not consulted.
TEST(ConnectionTagLook, firstMatchingKindWins) {
    FolderSlot share = local(QStringLiteral("/run/user/1000/gvfs/smb-share:server=a,share=b/x"));
    // The address is what makes this slot a share. Its row in the table also says the disk is not
    // internal, which on its own would give "External disk", so the row shows that the share comes
    // first.
    share.shareURL = QStringLiteral("smb://a/b");
    struct Case {
        FolderSlot slot;
        bool onThisMac;
        std::optional<bool> internal;
        QString symbol;
        QString label;
        ConnectionTagLook::Tint tint;
    };
    // In these rows the second value changes only the SSH label. The third matters only for a
    // plain folder with a path, where a clear "not internal" is needed to call the disk external.
    const Case cases[] = {
        {ssh(QStringLiteral("localhost")), true, std::nullopt, QStringLiteral("lock.shield"),
         QStringLiteral("SSH · This computer"), ConnectionTagLook::Tint::purple},
        {ssh(QStringLiteral("studio.local")), false, false, QStringLiteral("lock.shield"),
         QStringLiteral("SSH"), ConnectionTagLook::Tint::purple},
        {share, false, false, QStringLiteral("externaldrive.connected.to.line.below"),
         QStringLiteral("Mounted share · SMB"), ConnectionTagLook::Tint::blue},
        {local(QStringLiteral("/media/usb/Photos")), false, false, QStringLiteral("externaldrive"),
         QStringLiteral("External disk"), ConnectionTagLook::Tint::gray},
        {local(QStringLiteral("/home/me/Photos")), false, true, QStringLiteral("internaldrive"),
         QStringLiteral("This computer"), ConnectionTagLook::Tint::gray},
        // No answer from the disk, or no path at all: this machine's own disk.
        {local(QStringLiteral("/home/me/Photos")), false, std::nullopt, QStringLiteral("internaldrive"),
         QStringLiteral("This computer"), ConnectionTagLook::Tint::gray},
        {FolderSlot{}, false, false, QStringLiteral("internaldrive"), QStringLiteral("This computer"),
         ConnectionTagLook::Tint::gray},
    };
    // The help text is only required to exist here, since its wording is checked separately below.
    for (const Case &c : cases) {
        const ConnectionTagLook look = ConnectionTagLook::of(c.slot, c.onThisMac, c.internal);
        EXPECT_EQ(look.systemImage, c.symbol) << c.label.toStdString();
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.tint, c.tint);
        EXPECT_FALSE(look.help.isEmpty());
    }
    // The share's own folder in GVfs's folder, not a folder of another system.
    const QString gvfs = QStringLiteral("/run/user/1000/gvfs");
    // The folder inside the share, /x, is cut off: the text names the place where the share is
    // mounted, not the folder chosen in it.
    EXPECT_EQ(ConnectionTagLook::shareHelp(gvfs + QStringLiteral("/smb-share:server=a,share=b/x"), gvfs),
              QStringLiteral(
                  "A File Sharing (SMB) share mounted at /run/user/1000/gvfs/smb-share:server=a,share=b. "
                  "Kestrune keeps it mounted."));
    // A path outside GVfs's folder holds no share folder to name, so the text falls back to the
    // GVfs folder itself.
    EXPECT_EQ(ConnectionTagLook::shareHelp(QStringLiteral("/media/card/x"), gvfs),
              QStringLiteral(
                  "A File Sharing (SMB) share mounted in /run/user/1000/gvfs. Kestrune keeps it mounted."));
    // /Volumes is where macOS mounts its disks, so a help text that mentions it would send a Linux
    // user to a folder that does not exist.
    EXPECT_FALSE(ConnectionTagLook::of(share, false, false).help.contains(QStringLiteral("/Volumes")));
}

TEST(FolderStatusDotRule, table) {
    using Status = FolderMonitor::Status;
    using Colour = FolderStatusDotRule::Colour;
    // Given to some rows where it must leave no trace: the checking and available texts carry no
    // date, only the unavailable ones do.
    const QDateTime since(QDate(2026, 3, 10), QTime(9, 30), Qt::LocalTime);
    struct Case {
        std::optional<Status> status;
        FolderSlot slot;
        std::optional<QDateTime> since;
        Colour colour;
        QString tip;
    };
    // No status at all reads the same as a check under way. A status of not set has two meanings,
    // told apart by the slot: without a path or SSH target nothing was chosen, and with one the
    // folder exists but is left out of backups.
    const Case cases[] = {
        {std::nullopt, local(QStringLiteral("/a")), std::nullopt, Colour::yellow,
         QStringLiteral("Checking…")},
        {Status::checking(), local(QStringLiteral("/a")), since, Colour::yellow, QStringLiteral("Checking…")},
        {Status::ok(), local(QStringLiteral("/a")), since, Colour::green, QStringLiteral("Available")},
        {Status::unavailable(QStringLiteral("folder is missing")), local(QStringLiteral("/a")), std::nullopt,
         Colour::red, QStringLiteral("Not available: folder is missing")},
        {Status::unavailable(QStringLiteral("folder is missing")), local(QStringLiteral("/a")), since,
         Colour::red, QStringLiteral("Not available: folder is missing since Mar 10, 2026, 9:30 AM")},
        // A reason that ends in a command to type, or in a sentence: the date goes before it, never
        // after the command.
        {Status::unavailable(QStringLiteral("… in a terminal: chmod 600 \"/h/known_hosts\"")),
         local(QStringLiteral("/a")), since, Colour::red,
         QStringLiteral(
             "Not available since Mar 10, 2026, 9:30 AM: … in a terminal: chmod 600 \"/h/known_hosts\"")},
        {Status::unavailable(QStringLiteral("The share is gone. Mount it again.")),
         local(QStringLiteral("/a")), since, Colour::red,
         QStringLiteral("Not available since Mar 10, 2026, 9:30 AM: The share is gone. Mount it again.")},
        {Status::notSet(), FolderSlot{}, std::nullopt, Colour::gray, QStringLiteral("No folder chosen")},
        {Status::notSet(), local(QString()), std::nullopt, Colour::gray, QStringLiteral("No folder chosen")},
        {Status::notSet(), local(QStringLiteral("/a")), std::nullopt, Colour::gray,
         QStringLiteral("Not included in backups")},
        {Status::notSet(), ssh(QStringLiteral("studio")), std::nullopt, Colour::gray,
         QStringLiteral("Not included in backups")},
    };
    for (const Case &c : cases) {
        const FolderStatusDotRule rule = FolderStatusDotRule::of(c.status, c.slot, c.since, kUS);
        EXPECT_EQ(rule.colour, c.colour) << c.tip.toStdString();
        EXPECT_EQ(rule.toolTip, c.tip);
    }
}

// MARK: - "Saves to" names

class SavesToRules : public TempHomeTest {
protected:
    void SetUp() override {
        // The storage is created anew for each test, so no setting carries over from one test to
        // the next.
        defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                  std::make_shared<MemoryDefaultsStorage>());
        labels = std::make_unique<SlotLabels>(defaults);
        // Label changes are reported to a function that does nothing, which keeps them out of
        // these tests.
        labels->setChangeLogger([](const QString &) {});
        // The settings get a bare pointer to the labels, so the labels must exist first and live
        // longer.
        settings = std::make_unique<ArchiveSettings>(defaults, std::make_shared<FakeClock>(), labels.get());
    }
    // The order of these members matters: they are destroyed from the last to the first, so the
    // settings go before the labels they point to.
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<SlotLabels> labels;
    std::unique_ptr<ArchiveSettings> settings;
    LogCapture logs;
};

TEST_F(SavesToRules, problemsAndConflictsIgnoringCase) {
    FolderSlot destination = local(QStringLiteral("/srv/archive"));
    settings->setSlot(destination, SlotID::destination());
    // This source has no name of its own set, so it saves under the last part of its path, Photos.
    settings->setSlot(local(QStringLiteral("/home/me/Photos")), SlotID::source1());
    FolderSlot off = local(QStringLiteral("/home/me/Web"));
    // Switched off and given a name that differs from its folder: it must still hold ForWeb
    // against the other sources, and must hold that name rather than Web.
    off.enabled = false;
    off.subfolder = QStringLiteral("ForWeb");
    settings->setSlot(off, SlotID::source2());
    // The leading :: is needed because the variable has the same name as the helper and already
    // hides it within its own initialiser.
    FolderSlot ssh = ::ssh(QStringLiteral("studio"));
    settings->setSlot(ssh, SlotID::source3());

    struct Case {
        QString text;
        std::optional<QString> problem;
    };
    // The text is trimmed before it is judged, so three spaces count as empty, "  .hidden" starts
    // with a dot, and " PICTURES" with a tab after it meets the SSH source's Pictures. Upper and
    // lower case are treated as equal when names are compared.
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("The name needs a folder name.")},
        {QStringLiteral("a/b"), QStringLiteral("The name can’t contain / or :.")},
        {QStringLiteral("a:b"), QStringLiteral("The name can’t contain / or :.")},
        {QStringLiteral("  .hidden"),
         QStringLiteral("The name can’t start with a dot (it would be hidden).")},
        // Another source's name, also of one switched off, and of an SSH source (its remote folder).
        {QStringLiteral("forweb"), QStringLiteral("Another source already saves there.")},
        {QStringLiteral(" PICTURES\t"), QStringLiteral("Another source already saves there.")},
        // The source's own current name is never a conflict.
        {QStringLiteral("Photos"), std::nullopt},
        {QStringLiteral("Studio Main"), std::nullopt},
    };
    // Every text is tried as a new name for the first source, which is why its own Photos is
    // allowed while the names of the other two are not.
    for (const Case &c : cases)
        EXPECT_EQ(FolderRowTexts::savesToProblem(c.text, SlotID::source1(), *settings), c.problem)
            << c.text.toStdString();

    // The path is the destination joined with the source's chosen name, and it is given for a
    // source that is switched off too.
    EXPECT_EQ(FolderRowTexts::savesToPath(*settings, settings->slot(SlotID::source2())),
              QStringLiteral("/srv/archive/ForWeb"));
    EXPECT_EQ(FolderRowTexts::savesToNote(*settings),
              QStringLiteral("Inside /srv/archive. Files already backed up stay in the old folder."));
    // An empty path stands for no destination. The texts then use a placeholder or plain words in
    // place of the missing folder, so no path begins with a bare slash.
    settings->setSlot(local(QString()), SlotID::destination());
    EXPECT_EQ(FolderRowTexts::savesToPath(*settings, settings->slot(SlotID::source1())),
              QStringLiteral("<destination>/Photos"));
    EXPECT_EQ(FolderRowTexts::savesToNote(*settings),
              QStringLiteral("Inside the destination. Files already backed up stay in the old folder."));
    // The message takes the finished path text, placeholder included, and repeats it as it stands.
    EXPECT_EQ(
        FolderRowTexts::removalMessage(QStringLiteral("<destination>/Photos")),
        QStringLiteral("Files already backed up in <destination>/Photos are kept. Nothing on the station is "
                       "touched."));
}

TEST(FolderRowTexts, tooltipsByKind) {
    // The first source cannot be left out of a backup, so its tooltip offers no choice. The other
    // sources get the wording of a switch.
    EXPECT_EQ(FolderRowTexts::includeToolTip(SlotID::source1(), QStringLiteral("Main Images")),
              QStringLiteral("Main Images is always enabled. Right-click to rename."));
    EXPECT_EQ(FolderRowTexts::includeToolTip(SlotID::source2(), QStringLiteral("ForWeb")),
              QStringLiteral("Include ForWeb in backups. Right-click to rename."));
    FolderSlot share = local(QStringLiteral("/mnt/x"));
    share.shareURL = QStringLiteral("smb://nas/photos");
    // For a mounted share the address is shown and not the mount path, even though the slot has
    // both.
    EXPECT_EQ(FolderRowTexts::locationToolTip(share, false), QStringLiteral("On smb://nas/photos"));
    EXPECT_EQ(FolderRowTexts::locationToolTip(ssh(QStringLiteral("x")), true),
              QStringLiteral("Over SSH to this computer"));
    EXPECT_EQ(FolderRowTexts::locationToolTip(ssh(QStringLiteral("x")), false),
              QStringLiteral("Over SSH — nothing is mounted"));
    // With no folder chosen there is nothing to say, and an empty text means no tooltip.
    EXPECT_EQ(FolderRowTexts::locationToolTip(FolderSlot{}, false), QString());
    // Only a folder on this computer can be opened in the file manager. The flag decides that for
    // SSH, since an SSH target may also point back to this same machine.
    EXPECT_EQ(FolderRowTexts::revealToolTip(ssh(QStringLiteral("x")), false),
              QStringLiteral("Over SSH — the folder is on another computer"));
    EXPECT_EQ(FolderRowTexts::revealToolTip(ssh(QStringLiteral("x")), true),
              QStringLiteral("Show in File Manager"));
}

TEST(FolderRowTexts, aFolderOnAGvfsShareShowsAsTheSharesAddress) {
    TempHome home;
    // Read after TempHome is built, so the paths begin with the value in force when shownLocation
    // runs.
    const QString gvfs = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/gvfs/");
    // The parts of the GVfs name may come in any order and are decoded one by one: My%20Photos
    // becomes "My Photos", and %3A%3A1 becomes ::1, which needs brackets before a port. The user
    // is left out and a closing slash dropped. A server that decodes to a/b would read as host and
    // folder, so that path is shown unchanged.
    const struct {
        QString path;
        QString shown;
    } cases[] = {
        {gvfs + QStringLiteral("smb-share:port=4450,server=127.0.0.1,share=photos/DCIM"),
         QStringLiteral("smb://127.0.0.1:4450/photos/DCIM")},
        {gvfs + QStringLiteral("smb-share:server=nas,share=My%20Photos,user=anna"),
         QStringLiteral("smb://nas/My Photos")},
        {gvfs + QStringLiteral("smb-share:port=4450,server=%3A%3A1,share=photos/a/b/"),
         QStringLiteral("smb://[::1]:4450/photos/a/b")},
        // Not a share GVfs names, or not in its folder: the path as it is.
        {gvfs + QStringLiteral("smb-share:server=a%2Fb,share=photos/DCIM"),
         gvfs + QStringLiteral("smb-share:server=a%2Fb,share=photos/DCIM")},
        {QStringLiteral("/media/smb-share:server=nas,share=photos"),
         QStringLiteral("/media/smb-share:server=nas,share=photos")},
    };
    for (const auto &c : cases) {
        FolderSlot slot = local(c.path);
        slot.shareURL = QStringLiteral("smb://127.0.0.1:4450/photos");
        EXPECT_EQ(FolderRowTexts::shownLocation(slot), c.shown) << c.path.toStdString();
        EXPECT_EQ(slot.path, c.path) << "the stored path stays";
    }
    // An SSH folder has no GVfs path to translate, so its usual location text is passed through.
    EXPECT_EQ(FolderRowTexts::shownLocation(ssh(QStringLiteral("x"))),
              ssh(QStringLiteral("x")).locationText());
}

// MARK: - Run history

RunRecord::Source source(const QString &name, qint64 copied, qint64 errors = 0, qint64 deleted = 0) {
    // Builds a source with sizes that are easy to check: each copied file counts as 1,000,000
    // bytes, so 12 copied reads as 12 MB. The 3 unchanged and 1 too new are fixed and turn up in
    // the source line's text.
    RunRecord::Source s;
    s.name = name;
    s.copied = copied;
    s.copiedBytes = copied * 1000000;
    s.unchanged = 3;
    s.tooNew = 1;
    s.deleted = deleted;
    s.errors = errors;
    return s;
}

TEST(RunTexts, marksLinesAndSourceLines) {
    // An hour before now on the same day, so the lines begin with "Today".
    const QDateTime start(QDate(2026, 3, 10), QTime(10, 0), Qt::LocalTime);
    const QDateTime now = start.addSecs(3600);
    // 65 seconds, to see the duration split into "1 min 5 s". The other records are copies of this
    // one with a single thing changed, apart from the empty one.
    RunRecord good = RunRecord::make(start, start.addSecs(65), QStringLiteral("schedule"), false,
                                     {source(QStringLiteral("Main Images"), 12)});
    RunRecord stopped = good;
    stopped.stopped = true;
    // A run without any source backed up nothing, so it gets the warning mark although no error
    // was recorded.
    RunRecord empty = RunRecord::make(start, start, QStringLiteral("manual"), false, {});
    RunRecord failed = good;
    failed.sources.append(source(QStringLiteral("ForWeb"), 0));
    failed.sources.last().failure = QStringLiteral("share not mounted");

    EXPECT_EQ(RunTexts::lineMark(good),
              (RunTexts::Mark{QStringLiteral("checkmark.circle.fill"), RunTexts::Tint::green}));
    // A stopped run is marked differently in the two places: neutral in the list of runs, a
    // warning in the summary.
    EXPECT_EQ(RunTexts::lineMark(stopped),
              (RunTexts::Mark{QStringLiteral("stop.circle.fill"), RunTexts::Tint::secondary}));
    EXPECT_EQ(RunTexts::summaryMark(stopped),
              (RunTexts::Mark{QStringLiteral("exclamationmark.triangle.fill"), RunTexts::Tint::orange}));
    EXPECT_EQ(RunTexts::lineMark(empty).symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(RunTexts::lineMark(failed).symbol, QStringLiteral("exclamationmark.triangle.fill"));

    // These calls take no locale and follow the process-wide default, so it is set for the test
    // and put back at the end.
    QLocale::setDefault(kGB);
    EXPECT_EQ(RunTexts::lineText(good, now, false),
              QStringLiteral("Today 10:00:00 schedule · 12 copied (12 MB) · 1 min 5 s"));
    // Two sources, to check that the line adds them up: 1 and 0 copied give 1, 2 and 0 deleted
    // give 2, 1 and 1 errors give 2.
    RunRecord busy =
        RunRecord::make(start, start.addSecs(5), QStringLiteral("manual"), false,
                        {source(QStringLiteral("A"), 1, 1, 2), source(QStringLiteral("B"), 0, 1)});
    EXPECT_EQ(RunTexts::lineText(busy, now, false),
              QStringLiteral("Today 10:00:00 manual · 1 copied (1 MB) · 2 deleted · 2 errors · 5.0 s"));
    // With the second source gone one error is left, and the word must change to the singular.
    busy.sources.removeLast();
    EXPECT_TRUE(RunTexts::lineText(busy, now, false).contains(QStringLiteral("· 1 error ·")));

    // A source's line spells out every count, zeros included, while the line for a whole run
    // leaves out deletions and errors when there are none.
    const RunTexts::Piece plain = RunTexts::sourceLine(source(QStringLiteral("Main Images"), 2));
    EXPECT_EQ(plain.text,
              QStringLiteral("Main Images: 2 copied (2 MB), 3 unchanged, 1 too new, 0 deleted, 0 errors"));
    EXPECT_EQ(plain.tint, RunTexts::Tint::secondary);
    EXPECT_EQ(RunTexts::sourceLine(source(QStringLiteral("A"), 0, 1)).tint, RunTexts::Tint::orange);
    EXPECT_TRUE(
        RunTexts::sourceLine(source(QStringLiteral("A"), 0, 1)).text.endsWith(QStringLiteral("1 error")));
    // A source that failed as a whole shows its reason in place of the counts, in red. Errors on
    // single files only turn the line orange.
    const RunTexts::Piece failure = RunTexts::sourceLine(failed.sources.last());
    EXPECT_EQ(failure.text, QStringLiteral("ForWeb: FAILED — share not mounted"));
    EXPECT_EQ(failure.tint, RunTexts::Tint::red);
    EXPECT_EQ(RunTexts::detailFooter(good, false),
              QStringLiteral("Started 10 Mar 2026 10:00:00, took 1 min 5 s."));
    QLocale::setDefault(QLocale::c());
}

TEST(RunTexts, fourteenDayChartWindowAndLastRun) {
    // In UTC every day has 86400 seconds, so a change to summer time cannot move the 14-day limit
    // tested below.
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    // Makes a run by its end: it finished the given number of seconds before now and began a
    // minute earlier.
    const auto ended = [&](qint64 secondsAgo, qint64 copied) {
        return RunRecord::make(now.addSecs(-secondsAgo - 60), now.addSecs(-secondsAgo),
                               QStringLiteral("manual"), false, {source(QStringLiteral("A"), copied)});
    };
    const qint64 day = 86400;
    EXPECT_FALSE(RunTexts::hasRecentCopies({}, now));
    // One hour short of 14 days still counts. From exactly 14 days on a run is out, so the limit
    // itself belongs to the outside.
    EXPECT_TRUE(RunTexts::hasRecentCopies({ended(13 * day + 23 * 3600, 1)}, now));
    EXPECT_FALSE(RunTexts::hasRecentCopies({ended(14 * day + 60, 1)}, now));
    EXPECT_FALSE(RunTexts::hasRecentCopies({ended(14 * day, 1)}, now)) << "exactly 14 days is outside";
    // A recent run that copied nothing does not count, since the question is about copies and not
    // about runs.
    EXPECT_FALSE(RunTexts::hasRecentCopies({ended(3600, 0)}, now));
    EXPECT_FALSE(RunTexts::lastRunText({}, now, false).has_value());
    QLocale::setDefault(kGB);
    // The newest run stands first and is the one described, hence 7 and not 3. The time shown is
    // its start, 60 seconds before now, not its end. The expected time goes through timeText, so
    // this check is about which moment is chosen.
    EXPECT_EQ(RunTexts::lastRunText({ended(0, 7), ended(day, 3)}, now, false),
              QStringLiteral("Last: Today ") +
                  TimeTexts::timeText(now.addSecs(-60), TimeTexts::DateStyle::omitted, false) +
                  QStringLiteral(" · 7 copied"));
    QLocale::setDefault(QLocale::c());
}

// MARK: - Schedule and diagnostics lines

TEST(ScheduleTexts, repeatUnitAndFieldValue) {
    EXPECT_EQ(ScheduleTexts::repeatUnitText(60, kUS), QStringLiteral("minutes while Kestrune is running"));
    // Seconds are added only when the minutes are not whole: 7.5 times 60 is 450, and 0.02 times
    // 60 is 1.2, whose decimal sign follows the locale.
    EXPECT_EQ(ScheduleTexts::repeatUnitText(7.5, kUS),
              QStringLiteral("minutes (450 secs) while Kestrune is running"));
    EXPECT_EQ(ScheduleTexts::repeatUnitText(0.02, kUS),
              QStringLiteral("minutes (1.2 secs) while Kestrune is running"));
    EXPECT_EQ(ScheduleTexts::repeatUnitText(0.02, kDE),
              QStringLiteral("minutes (1,2 secs) while Kestrune is running"));
    // A value that is not a number has no seconds to show, so the plain text is used.
    EXPECT_EQ(ScheduleTexts::repeatUnitText(std::nan(""), kUS),
              QStringLiteral("minutes while Kestrune is running"));

    // The fraction is cut off towards zero, not rounded and not floored: 7.9 gives 7 and -7.9
    // gives -7. The second argument is the fallback for values that are no finite number.
    EXPECT_EQ(ScheduleTexts::repeatFieldMinutes(7.9, 5), 7);
    EXPECT_EQ(ScheduleTexts::repeatFieldMinutes(-7.9, 5), -7);
    EXPECT_EQ(ScheduleTexts::repeatFieldMinutes(std::nan(""), 5), 5);
    EXPECT_EQ(ScheduleTexts::repeatFieldMinutes(std::numeric_limits<double>::infinity(), 5), 5);
    // A finite but huge value is capped at 1e15. Converting 1e300 to a 64-bit integer directly
    // would be undefined behaviour.
    EXPECT_EQ(ScheduleTexts::repeatFieldMinutes(1e300, 5), qint64(1e15));

    // The first argument says whether a time was set. When it is false, the hour and minute passed
    // along are ignored.
    EXPECT_EQ(ScheduleTexts::dailyTimeText(false, 23, 58, kGB), QStringLiteral("(not set)"));
    EXPECT_EQ(ScheduleTexts::dailyTimeText(true, 6, 30, kGB), QStringLiteral("06:30"));
    EXPECT_EQ(ScheduleTexts::nextRunText(std::nullopt, false), QStringLiteral("Next run: (not scheduled)"));
    EXPECT_EQ(ScheduleTexts::lastRunText(std::nullopt, std::nullopt, false),
              QStringLiteral("Last run: (not yet)"));
    const QDateTime at(QDate(2026, 3, 10), QTime(23, 58), Qt::LocalTime);
    // The full date form always has seconds, so a time given to the minute ends in :00. The
    // summary of the run follows as it was stored.
    EXPECT_EQ(ScheduleTexts::lastRunText(at, QStringLiteral("3 copied, 0 deleted (manual)"), false, kGB),
              QStringLiteral("Last run: Tuesday, 10 March 2026 23:58:00 — 3 copied, 0 deleted (manual)"));
}

TEST(DiagnosticsTexts, lines) {
    using Status = FolderMonitor::Status;
    EXPECT_EQ(DiagnosticsTexts::statusWord(std::nullopt), QStringLiteral("checking…"));
    EXPECT_EQ(DiagnosticsTexts::statusWord(Status::checking()), QStringLiteral("checking…"));
    EXPECT_EQ(DiagnosticsTexts::statusWord(Status::ok()), QStringLiteral("available"));
    EXPECT_EQ(DiagnosticsTexts::statusWord(Status::notSet()), QStringLiteral("not set / off"));
    // A reason is passed on word for word, even when it contains a dash of its own.
    EXPECT_EQ(DiagnosticsTexts::statusWord(Status::unavailable(QStringLiteral("share not mounted — x"))),
              QStringLiteral("share not mounted — x"));

    // Written in lower case while the address below says Studio, so a match has to ignore case.
    const QSet<QString> listed{QStringLiteral("studio")};
    // A numeric address carries no discovery name to look up, so the line says so instead of "NOT
    // listed", which would suggest a fault.
    EXPECT_EQ(
        DiagnosticsTexts::shareLine(QStringLiteral("smb://192.168.1.5/photos"), listed),
        QStringLiteral(
            "smb://192.168.1.5/photos  ·  network discovery: n/a (address, not a network discovery name)"));
    EXPECT_EQ(DiagnosticsTexts::shareLine(QStringLiteral("smb://Studio._smb._tcp.local/photos"), listed),
              QStringLiteral("smb://Studio._smb._tcp.local/photos  ·  network discovery: listed"));
    EXPECT_EQ(DiagnosticsTexts::shareLine(QStringLiteral("smb://Other._smb._tcp.local/photos"), listed),
              QStringLiteral("smb://Other._smb._tcp.local/photos  ·  network discovery: NOT listed"));
    // Without a time for the next attempt the line ends after the count.
    EXPECT_EQ(DiagnosticsTexts::mountFailuresLine(1, std::nullopt, false),
              QStringLiteral("mount failures: 1"));
    // Only the beginning is compared, because the rest depends on the moment the test runs.
    EXPECT_TRUE(DiagnosticsTexts::mountFailuresLine(2, QDateTime::currentDateTime(), false)
                    .startsWith(QStringLiteral("mount failures: 2, next try ")));
    EXPECT_EQ(DiagnosticsTexts::locationLine(FolderSlot{}), QStringLiteral("(no folder)"));
    // 0.9996 seconds are 999.6 milliseconds, and the fraction is cut, not rounded up to 1000. A
    // duration that is not a number becomes 0.
    EXPECT_EQ(DiagnosticsTexts::loginResultText(QStringLiteral("login works"), 0.9996),
              QStringLiteral("login works (999 ms)"));
    EXPECT_EQ(DiagnosticsTexts::loginResultText(QStringLiteral("x"), std::nan("")),
              QStringLiteral("x (0 ms)"));
    EXPECT_EQ(DiagnosticsTexts::stationsBoxTitle(0),
              QStringLiteral("File-sharing computers on the network (Avahi _smb._tcp) — 0"));
}

// MARK: - Disk facts

TEST(VolumeFacts, devicePathAndRemovableFlag) {
    // Both paths have the form of resolved sysfs device paths. They differ in the bus they pass
    // through, ata1 against usb2, and the bus counts as well as the removable flag.
    const QString sata =
        QStringLiteral("/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2");
    const QString usb = QStringLiteral(
        "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1");
    EXPECT_EQ(VolumeFacts::isInternalDevice(sata, QStringLiteral("0")), true);
    EXPECT_EQ(VolumeFacts::isInternalDevice(sata, QStringLiteral("1")), false);
    // A USB disk that calls itself fixed is still plugged in.
    EXPECT_EQ(VolumeFacts::isInternalDevice(usb, QStringLiteral("0")), false);
    // Without the flag or without a device path there is no answer at all. That must stay distinct
    // from false, because the badge treats no answer as this machine's own disk and false as an
    // external one.
    EXPECT_EQ(VolumeFacts::isInternalDevice(sata, std::nullopt), std::nullopt);
    EXPECT_EQ(VolumeFacts::isInternalDevice(QString(), QStringLiteral("0")), std::nullopt);
    EXPECT_EQ(VolumeFacts::isInternal(QStringLiteral("/no/such/path")), std::nullopt);
}

TEST(VolumeFacts, readsTheDiskOfAPartitionFromSysfs) {
    // Two folders: one holds an imitation of the sysfs tree, the other is an ordinary folder whose
    // real device number the imitation has to describe.
    QTemporaryDir sysfs;
    QTemporaryDir folder;
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.path()).constData(), &info), 0);
    // Major number 0 marks file systems without a disk of their own, such as tmpfs. No block
    // device entry could be found for them, so there is nothing to test on such a machine.
    if (major(info.st_dev) == 0)
        GTEST_SKIP() << "the temporary folder is on a file system without a block device";
    // As in sysfs, the partition is a folder inside its disk's folder. The removable file is
    // written only for the disk, so the lookup has to climb from sdz1 to sdz to find it.
    const QString disk = sysfs.filePath(QStringLiteral("devices/pci0/block/sdz"));
    const QString partition = disk + QStringLiteral("/sdz1");
    ASSERT_TRUE(QDir().mkpath(partition));
    ASSERT_TRUE(QDir().mkpath(sysfs.filePath(QStringLiteral("dev/block"))));
    // The presence of this file marks the folder as a partition; it is left empty.
    QFile(partition + QStringLiteral("/partition")).open(QIODevice::WriteOnly);
    // Truncates on each call, so the file holds one value at a time. A failed ASSERT in here
    // leaves only the lambda, and the test goes on to the next line.
    const auto writeRemovable = [&](const QByteArray &value) {
        QFile file(disk + QStringLiteral("/removable"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(value);
    };
    // The entry is named after the device's major and minor numbers, in the form 8:2, and links to
    // the partition's folder. It is the only way from the real folder's device number into the
    // imitation tree.
    const QString link =
        sysfs.filePath(QStringLiteral("dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev)));
    ASSERT_TRUE(QFile::link(partition, link));
    // sysfs values end in a newline, so the flag has to be recognised with it.
    writeRemovable("0\n");
    EXPECT_EQ(VolumeFacts::isInternal(folder.path(), sysfs.path()), true);
    // The same folder is asked again after the flag has changed, so an answer remembered from the
    // first call would fail here.
    writeRemovable("1\n");
    EXPECT_EQ(VolumeFacts::isInternal(folder.path(), sysfs.path()), false);
}

} // namespace
