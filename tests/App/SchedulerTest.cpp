// The daily schedule: the job's property list, its installation through the platform's job service,
// which copy it opens, the pass at start and the older application's own job.
#include "App/Scheduler.h"

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "Notices/Notifier.h"
#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeScheduledJobs.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/PropertyList.h"
#include "Platform/ScheduledJob.h"
#include "Platform/UserDefaults.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include "LogCapture.h"
#include "OddFiles.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Gives each test a temporary home, in-memory settings and a fake job service, so that no real
// schedule is touched. Tests call Scheduler with `services` and then compare three results: the
// job file on disk, the job held by `jobs`, and the lines in `logs`. The notifier, admin lock and
// slot labels are process-wide, so SetUp installs them and TearDown takes them out again.
class SchedulerTest : public TempHomeTest {
protected:
    void SetUp() override {
        Notifier::install(notifier);
        AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                             std::make_shared<FakeAdminAuthorizer>(),
                                                             std::make_shared<FakeClock>()));
        SlotLabels::installShared(std::make_unique<SlotLabels>(defaults));
        settings = std::make_unique<ArchiveSettings>(defaults);
        thisCopy = home.filePath("apps/Kestrune/kestrune");
        TestFiles::writeFile(thisCopy, "#!/bin/sh\n");
        services.jobs = jobs;
        services.thisCopyPath = thisCopy;
        // Only the older application's domain can be opened. A request for another domain gets
        // null, so a test cannot reach other stored defaults by accident.
        services.openDomain = [this](const QString &domain) {
            return domain == Scheduler::siblingDomain ? sibling : nullptr;
        };
        services.environment = QStringList{};
    }
    // The settings go first, then the shared objects in the reverse order of SetUp, so nothing
    // installed here carries over into the next test.
    void TearDown() override {
        settings.reset();
        SlotLabels::installShared(nullptr);
        AdminLock::installShared(nullptr);
        Notifier::install(nullptr);
    }

    // Text that does not parse becomes an empty map, so a broken job file shows up as failed
    // comparisons on its values instead of an access to an empty optional.
    QVariantMap jobFile() {
        return PropertyList::parse(TestFiles::readFile(Scheduler::jobFilePath())).value_or(QVariantMap());
    }
    // Writes the file directly, past Scheduler and the fake job service. A test can therefore set
    // up a file that no loaded job belongs to, or one that Scheduler itself would not write.
    void writeJobFile(const QVariantMap &dictionary) {
        QDir().mkpath(QFileInfo(Scheduler::jobFilePath()).absolutePath());
        TestFiles::writeFile(Scheduler::jobFilePath(), PropertyList::toXml(dictionary));
    }

    std::shared_ptr<FakeUserNotifier> notifier = std::make_shared<FakeUserNotifier>();
    // The same object is handed to Scheduler through `services`, which is why a test can read
    // installed jobs here and also set failures or unload a job between two calls.
    std::shared_ptr<FakeScheduledJobs> jobs = std::make_shared<FakeScheduledJobs>();
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
    std::shared_ptr<UserDefaults> sibling =
        std::make_shared<UserDefaults>("com.orlenza.Vellomar", std::make_shared<MemoryDefaultsStorage>());
    std::unique_ptr<ArchiveSettings> settings;
    Scheduler::Services services;
    QString thisCopy;
    LogCapture logs;
};

TEST_F(SchedulerTest, TheJobFileHoldsExactlyItsFiveKeys) {
    ASSERT_TRUE(Scheduler::install(services, 7, 5, thisCopy));
    EXPECT_EQ(Scheduler::jobFilePath(),
              home.filePath("Library/LaunchAgents/com.orlenza.Kestrune.schedule.plist"));
    const QVariantMap file = jobFile();
    // A QVariantMap returns its keys sorted, so this compares the full set: an extra key fails as
    // surely as a missing one.
    EXPECT_EQ(file.keys(), (QStringList{"AssociatedBundleIdentifiers", "Label", "ProgramArguments",
                                        "RunAtLoad", "StartCalendarInterval"}));
    EXPECT_EQ(file.value("Label").toString(), "com.orlenza.Kestrune.schedule");
    EXPECT_EQ(file.value("ProgramArguments").toStringList(),
              (QStringList{"/usr/bin/open", "-g", "-a", thisCopy, "kestrune://run?trigger=schedule"}));
    const QVariantMap time = file.value("StartCalendarInterval").toMap();
    // toLongLong() would also accept the text "7", so the stored type is checked separately. The
    // number must be written to the property list as an integer.
    EXPECT_EQ(time.value("Hour").typeId(), QMetaType::LongLong);
    EXPECT_EQ(time.value("Hour").toLongLong(), 7);
    EXPECT_EQ(time.value("Minute").toLongLong(), 5);
    EXPECT_EQ(file.value("RunAtLoad").typeId(), QMetaType::Bool);
    EXPECT_FALSE(file.value("RunAtLoad").toBool());
    EXPECT_EQ(file.value("AssociatedBundleIdentifiers").toStringList(), QStringList{"com.orlenza.Kestrune"});
    EXPECT_TRUE(TestFiles::readFile(Scheduler::jobFilePath()).startsWith("<?xml version=\"1.0\""));

    // The job the system runs: this copy with the run URL, at the same time.
    const std::optional<ScheduledJob> job = jobs->installed(Scheduler::label);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->program, thisCopy);
    EXPECT_EQ(job->arguments, QStringList{"kestrune://run?trigger=schedule"});
    EXPECT_EQ(job->hour, 7);
    EXPECT_EQ(job->minute, 5);
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule"))
                    .contains(QStringLiteral("daily backup installed for 07:05 — opens ") + thisCopy));

    // Without a path: three arguments, and the desktop's handler of the scheme runs the URL.
    ASSERT_TRUE(Scheduler::install(services, 23, 58, std::nullopt));
    // Compared with the pinned job above, both -a and the path after it are gone. Leaving only -a
    // would make open take the URL for an application name.
    EXPECT_EQ(jobFile().value("ProgramArguments").toStringList(),
              (QStringList{"/usr/bin/open", "-g", "kestrune://run?trigger=schedule"}));
    EXPECT_EQ(jobs->installed(Scheduler::label)->program, "/usr/bin/gio");
    EXPECT_TRUE(
        logs.messages(QStringLiteral("schedule"))
            .contains("daily backup installed for 23:58 — opens whichever copy the desktop picks (no path)"));
}

// What is no job file under its name is neither waited on nor written through: a pipe, or a link to
// one (standing in for a link to a device, which a faulty save run as root would replace), is left
// as it was and the job not installed; a 4 GiB file is refused unread and replaced. A job file linked
// in from another folder is written there.
TEST_F(SchedulerTest, TheJobFileIsReadAndWrittenOnlyAsARegularFile) {
    const QString path = Scheduler::jobFilePath();
    for (const OddFiles::Kind kind :
         {OddFiles::Kind::pipe, OddFiles::Kind::linkToPipe, OddFiles::Kind::sparse}) {
        SCOPED_TRACE(OddFiles::name(kind));
        // Clears what the previous kind left behind, including the pipe beside the path, so each
        // round starts with an empty place.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        OddFiles::make(kind, path);
        const mode_t before = OddFiles::typeOf(path);
        // Opening a pipe can block until its other end is opened, which would hang the whole test
        // run. The watchdog covers both the path itself and the pipe a link may lead to, and is
        // stopped before its result is read.
        OddFiles::PipeWatchdog watchdog({path, OddFiles::pipeBeside(path)});
        const bool installed = Scheduler::install(services, 7, 5, thisCopy);
        watchdog.stop();
        EXPECT_FALSE(watchdog.fired()) << "installing waited on the pipe";
        // A sparse file is still a regular file, so its size must not block the installation. The
        // label read back shows that a proper job file has taken its place.
        if (kind == OddFiles::Kind::sparse) {
            EXPECT_TRUE(installed);
            EXPECT_EQ(jobFile().value("Label").toString(), "com.orlenza.Kestrune.schedule");
            continue;
        }
        EXPECT_FALSE(installed);
        EXPECT_EQ(OddFiles::typeOf(path), before);
        EXPECT_TRUE(logs.messages(QStringLiteral("schedule"))
                        .contains("could not write " + path + ": Not a regular file"));
    }

    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    const QString elsewhere = home.filePath("Dotfiles/schedule.plist");
    TestFiles::writeFile(elsewhere, "");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, path));
    ASSERT_TRUE(Scheduler::install(services, 7, 5, thisCopy));
    // The type is still that of a link, so the save went through to the target and did not put a
    // new file in the link's place. The next check reads the target to confirm it.
    EXPECT_EQ(OddFiles::typeOf(path), mode_t(S_IFLNK));
    EXPECT_EQ(PropertyList::parse(TestFiles::readFile(elsewhere)).value_or(QVariantMap()).value("Label"),
              "com.orlenza.Kestrune.schedule");
}

TEST_F(SchedulerTest, InstallingTheSameJobTwiceDoesNothingWhileItIsLoaded) {
    // The inode serves as a trace of writing: a save puts a new file in place, which changes the
    // number, while a skipped save leaves it alone. Comparing the contents could not tell the two
    // apart, because an equal job gives equal text.
    const auto inode = [] {
        struct stat info {};
        ::stat(QFile::encodeName(Scheduler::jobFilePath()).constData(), &info);
        return info.st_ino;
    };
    ASSERT_TRUE(Scheduler::install(services, 6, 30, thisCopy));
    const ino_t written = inode();
    // Drops the line logged by the first installation, so the empty log below speaks for the
    // second call alone.
    logs.clear();
    EXPECT_TRUE(Scheduler::install(services, 6, 30, thisCopy));
    EXPECT_EQ(inode(), written) << "an equal loaded job is not written again";
    EXPECT_TRUE(logs.entries().isEmpty());

    // The file stays equal but its job is no longer loaded. Equality of the file alone must not
    // count as installed, or the daily run would stay off; the call therefore writes, loads and
    // logs once.
    jobs->setUnloaded(Scheduler::label);
    EXPECT_TRUE(Scheduler::install(services, 6, 30, thisCopy));
    EXPECT_NE(inode(), written);
    EXPECT_TRUE(jobs->isLoaded(Scheduler::label));
    EXPECT_EQ(logs.messages(QStringLiteral("schedule")).size(), 1);
}

TEST_F(SchedulerTest, TimesOutsideADayAndFailuresToLoadAreRefused) {
    // Two hours and two minutes just or well outside 0 to 23 and 0 to 59. Each is refused before a
    // file or job exists, and the four refusals give the four error lines counted after the loop.
    for (const auto &[hour, minute] : {std::pair<qint64, qint64>{25, 0}, {-1, 0}, {12, 60}, {12, -5}}) {
        EXPECT_FALSE(Scheduler::install(services, hour, minute, thisCopy));
        EXPECT_FALSE(QFile::exists(Scheduler::jobFilePath()));
        EXPECT_FALSE(jobs->installed(Scheduler::label).has_value());
    }
    EXPECT_EQ(logs.messages(LogLevel::error).size(), 4);

    // From here the time is valid and only the loading fails. The file is written before the job
    // is loaded, so it exists even though install() returns false.
    jobs->setFailure(QStringLiteral("systemctl --user enable …: exit 1"));
    EXPECT_FALSE(Scheduler::install(services, 12, 0, thisCopy));
    EXPECT_TRUE(
        logs.contains(LogLevel::error, "systemctl --user enable failed (-1) — systemctl --user enable"));
    EXPECT_TRUE(QFile::exists(Scheduler::jobFilePath())) << "the file stays for the next try";
}

TEST_F(SchedulerTest, WhichCopyTheJobOpens) {
    // With no job file there is no copy to name, which differs from a file that names none: that
    // one is reported as unpinned.
    EXPECT_FALSE(Scheduler::installedCopy(thisCopy).has_value());
    writeJobFile(Scheduler::plist(1, 2, std::nullopt));
    EXPECT_EQ(Scheduler::installedCopy(thisCopy), ScheduledAppCopy::unpinned());
    QVariantMap lastA = Scheduler::plist(1, 2, std::nullopt);
    // Here -a is the last argument with no path behind it. The reader must not look past the end
    // of the list, and treats the job as unpinned.
    lastA.insert("ProgramArguments", QVariantList{"/usr/bin/open", "-g", "kestrune://run", "-a"});
    writeJobFile(lastA);
    EXPECT_EQ(Scheduler::installedCopy(thisCopy), ScheduledAppCopy::unpinned());

    const QString link = home.filePath("link-to-apps");
    QFile::link(home.filePath("apps"), link);
    // Two spellings of this copy's path, one through a linked folder and one with dot segments.
    // Both lead to the same file, so a plain comparison of the text would wrongly report another
    // copy.
    for (const QString &written :
         {link + "/Kestrune/kestrune", home.filePath("apps/./Kestrune/../Kestrune/kestrune")}) {
        writeJobFile(Scheduler::plist(1, 2, written));
        EXPECT_EQ(Scheduler::installedCopy(thisCopy), ScheduledAppCopy::thisCopy()) << written.toStdString();
    }
    const QString other = home.filePath("other/kestrune");
    // The file has to exist: a path to an existing file gives other(), while the path under /gone
    // below, where nothing is, gives missing().
    TestFiles::writeFile(other, "x");
    writeJobFile(Scheduler::plist(1, 2, other));
    EXPECT_EQ(Scheduler::installedCopy(thisCopy), ScheduledAppCopy::other(other));
    writeJobFile(Scheduler::plist(1, 2, QStringLiteral("/gone/kestrune")));
    EXPECT_EQ(Scheduler::installedCopy(thisCopy), ScheduledAppCopy::missing("/gone/kestrune"));
}

TEST_F(SchedulerTest, AJobPinnedToAVanishedCopyIsReportedUntilUseThisCopy) {
    settings->setScheduleEnabled(true);
    settings->setScheduleHour(4);
    settings->setScheduleMinute(15);
    // The job starts at 02:00 for a path that does not exist, while the settings say 04:15. The
    // pass moves the hour from 2 to 4 but keeps the path, because changing the copy is left to
    // useThisCopy().
    ASSERT_TRUE(Scheduler::install(services, 2, 0, QStringLiteral("/gone/kestrune")));
    Scheduler::upgradeToThisCopy(services, *settings);
    EXPECT_EQ(Scheduler::scheduledAppPath(), std::optional<QString>("/gone/kestrune")) << "the path is kept";
    EXPECT_EQ(jobFile().value("StartCalendarInterval").toMap().value("Hour").toLongLong(), 4)
        << "the time is updated";
    EXPECT_TRUE(logs.contains(LogLevel::error,
                              "schedule opens a copy that no longer exists: /gone/kestrune — the "
                              "daily backup will not start"));
    ASSERT_TRUE(notifier->shown().contains("schedule-copy"));
    EXPECT_EQ(notifier->shown().value("schedule-copy").title, "The daily backup can’t start");

    EXPECT_TRUE(Scheduler::useThisCopy(services, *settings));
    EXPECT_TRUE(
        logs.messages(QStringLiteral("schedule")).contains("Use This Copy clicked — was: /gone/kestrune"));
    // A second pass is needed to see the recovery: it finds the job pinned to this copy, logs
    // that, and the earlier notification is no longer shown.
    Scheduler::upgradeToThisCopy(services, *settings);
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule")).contains("schedule opens this copy: " + thisCopy));
    EXPECT_FALSE(notifier->shown().contains("schedule-copy"));
}

TEST_F(SchedulerTest, ThePassAtStartBringsTheJobInLineWithTheSettings) {
    // On without a job file: installed for this copy, no upgrade line.
    settings->setScheduleEnabled(true);
    // This first pass also leaves a loaded job behind. The later steps build on one another, so
    // their order matters.
    Scheduler::upgradeToThisCopy(services, *settings);
    EXPECT_EQ(Scheduler::scheduledAppPath(), std::optional<QString>(thisCopy));
    EXPECT_FALSE(logs.allText().contains("upgraded"));

    // An unpinned job is pinned to this copy.
    writeJobFile(Scheduler::plist(23, 58, std::nullopt));
    Scheduler::upgradeToThisCopy(services, *settings);
    EXPECT_EQ(Scheduler::scheduledAppPath(), std::optional<QString>(thisCopy));
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule"))
                    .contains("upgraded the daily schedule to open this copy: " + thisCopy +
                              " (was: the desktop picks a copy)"));

    // Off with the job loaded but its file gone: removed, nothing logged.
    QFile::remove(Scheduler::jobFilePath());
    settings->setScheduleEnabled(false);
    // Clears the lines of the two passes above, as the check below expects no schedule line at
    // all.
    logs.clear();
    Scheduler::upgradeToThisCopy(services, *settings);
    // The job was loaded by the previous pass, so its absence shows that removal does not depend
    // on finding the job file.
    EXPECT_FALSE(jobs->installed(Scheduler::label).has_value());
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule")).isEmpty());

    // An hour the settings cannot mean installs nothing.
    settings->setScheduleEnabled(true);
    // The step before removed the job, so a job found after this pass could only come from the
    // hour 25 being accepted.
    settings->setScheduleHour(25);
    Scheduler::upgradeToThisCopy(services, *settings);
    EXPECT_FALSE(jobs->installed(Scheduler::label).has_value());
}

TEST_F(SchedulerTest, TheOlderApplicationsDailyJob) {
    EXPECT_FALSE(Scheduler::siblingSchedule().has_value());
    QDir().mkpath(home.filePath("Library/LaunchAgents"));
    const auto writeSibling = [&](const QVariantMap &dictionary) {
        TestFiles::writeFile(Scheduler::siblingJobFilePath(), PropertyList::toXml(dictionary));
    };
    // Only the hour is given, and the missing minute counts as 0, so 21 becomes "21:00".
    writeSibling({{"StartCalendarInterval", QVariantMap{{"Hour", qint64(21)}}}});
    EXPECT_EQ(Scheduler::siblingSchedule(), std::optional<QString>("21:00"));
    // The same time as before, so the Disabled flag alone makes the difference: a job that is
    // switched off is no schedule.
    writeSibling({{"Disabled", true}, {"StartCalendarInterval", QVariantMap{{"Hour", qint64(21)}}}});
    EXPECT_FALSE(Scheduler::siblingSchedule().has_value());
    // An hour stored as text that is no number gives no schedule, where a careless conversion
    // would yield 0 and report midnight.
    writeSibling({{"StartCalendarInterval", QVariantMap{{"Hour", QStringLiteral("nine")}}}});
    EXPECT_FALSE(Scheduler::siblingSchedule().has_value());

    // Four keys belong to the older schedule and must go. The fifth, prefKeep, stands for its
    // other settings and has to survive, so the domain cannot simply be emptied.
    for (const char *key : {"prefDidSetSchedule", "prefDailyScheduledTime2", "prefNextScheduledLaunchctlTime",
                            "prefNextScheduledLaunchctlTimeDisplayString", "prefKeep"})
        sibling->set(QString::fromLatin1(key), true);
    // The job file on disk is still the one with the unreadable hour. It is deleted all the same,
    // so turning off does not depend on siblingSchedule() finding a time.
    Scheduler::turnOffSiblingSchedule(services);
    EXPECT_FALSE(QFile::exists(Scheduler::siblingJobFilePath()));
    EXPECT_EQ(sibling->storedValues().keys(), QStringList{"prefKeep"});
    EXPECT_TRUE(logs.messages(QStringLiteral("schedule")).contains("turned off Vellomar's own daily backup"));
}

} // namespace
