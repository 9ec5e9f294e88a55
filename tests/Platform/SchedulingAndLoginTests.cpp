// The Linux implementations of the daily job (systemd user units), open at login (an autostart
// entry) and the file manager reveal, with the quoting rules of the files they write.
#include "Platform/DesktopEntry.h"
#include "Platform/FakeProcessRunner.h"
#include "Platform/FreedesktopFileRevealer.h"
#include "Platform/SystemdScheduledJobs.h"
#include "Platform/SystemdUnit.h"
#include "Platform/XdgAutostartLoginItem.h"

#include "OddFiles.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct QuotingCase {
    const char *argument;
    const char *desktopWord;
    const char *systemdWord;
};

TEST(QuotingTest, ArgumentsAreQuotedByEachFilesRules) {
    const QuotingCase cases[] = {
        {"/usr/bin/kestrune", "/usr/bin/kestrune", "\"/usr/bin/kestrune\""},
        {"/opt/my apps/kestrune", "\"/opt/my apps/kestrune\"", "\"/opt/my apps/kestrune\""},
        {"/opt/100%/kestrune", "/opt/100%%/kestrune", "\"/opt/100%%/kestrune\""},
        {"/opt/a \"b\"/k", "\"/opt/a \\\"b\\\"/k\"", "\"/opt/a \\\"b\\\"/k\""},
        {"/opt/$HOME/k", "\"/opt/\\$HOME/k\"", "\"/opt/$$HOME/k\""},
        {"/opt/back\\slash", "\"/opt/back\\\\slash\"", "\"/opt/back\\\\slash\""},
        {"kestrune://run?trigger=schedule", "\"kestrune://run?trigger=schedule\"",
         "\"kestrune://run?trigger=schedule\""},
    };
    for (const QuotingCase &c : cases) {
        const QString argument = QString::fromUtf8(c.argument);
        EXPECT_EQ(DesktopEntry::execArgument(argument), QString::fromUtf8(c.desktopWord)) << c.argument;
        EXPECT_EQ(SystemdUnit::quoteWord(argument), QString::fromUtf8(c.systemdWord)) << c.argument;
        // Read back as the launcher reads them, every argument arrives unchanged.
        const QString exec = DesktopEntry::unescapeValue(DesktopEntry::execValue(argument, {"x y"}, {"%u"}));
        EXPECT_EQ(DesktopEntry::splitExec(exec), (QStringList{argument, "x y"})) << c.argument;
        EXPECT_EQ(SystemdUnit::splitCommandLine(SystemdUnit::commandLine(argument, {"x y"})),
                  (QStringList{argument, "x y"}))
            << c.argument;
    }
    EXPECT_FALSE(SystemdUnit::splitCommandLine("\"/bin/a").has_value());
    EXPECT_FALSE(SystemdUnit::splitCommandLine("/bin/100%u").has_value()) << "a lone specifier is not ours";
}

class SystemdJobsTest : public TempHomeTest {
protected:
    void SetUp() override {
        ProcessResult ok;
        ok.started = true;
        ok.exitCode = 0;
        runner->script(SystemdScheduledJobs::defaultSystemctl, ok);
    }
    ScheduledJob job(const QString &program) {
        return ScheduledJob{QStringLiteral("com.orlenza.Kestrune.schedule"),
                            7,
                            5,
                            program,
                            {QStringLiteral("kestrune://run?trigger=schedule")}};
    }
    std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
    SystemdScheduledJobs jobs{runner};
};

TEST_F(SystemdJobsTest, UnitsRunThisCopyAtItsTimeEvenFromAPathWithABlankAndAPercent) {
    // "%u" would be the user's name to systemd, and a blank would split the path.
    const QString program = home.filePath("my apps/50%u/kestrune");
    TestFiles::writeFile(program, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const OperationResult result = jobs.install(job(program));
    ASSERT_TRUE(result.ok) << result.errorText.toStdString();
    EXPECT_EQ(jobs.unitFolder(), home.filePath(".config/systemd/user"));
    const QString service =
        QString::fromUtf8(TestFiles::readFile(jobs.servicePath("com.orlenza.Kestrune.schedule")));
    const QString timer =
        QString::fromUtf8(TestFiles::readFile(jobs.timerPath("com.orlenza.Kestrune.schedule")));
    // The program runs as a transient unit of its own, so that a copy that stays running never keeps the
    // service (and with it the next day's start) busy.
    EXPECT_TRUE(service.contains(
        "\nExecStart=\"/usr/bin/systemd-run\" \"--user\" \"--no-block\" \"--collect\" "
        "\"--quiet\" \"--\" \"" +
        home.filePath("my apps/50%%u/kestrune") + "\" \"kestrune://run?trigger=schedule\"\n"))
        << service.toStdString();
    EXPECT_TRUE(service.contains("\nType=oneshot\n"));
    EXPECT_TRUE(timer.contains("\nOnCalendar=*-*-* 07:05:00\n")) << timer.toStdString();
    EXPECT_TRUE(timer.contains("\nUnit=com.orlenza.Kestrune.schedule.service\n"));
    EXPECT_EQ(jobs.installed("com.orlenza.Kestrune.schedule"), std::optional<ScheduledJob>(job(program)));

    // systemd itself reads the units; and a command line quoted the same way names the program, not a
    // path cut at the blank or with "%u" replaced by the user's name.
    const QString probe = jobs.unitFolder() + "/probe.service";
    TestFiles::writeFile(probe,
                         ("[Service]\nType=oneshot\nExecStart=" +
                          SystemdUnit::commandLine(program, {"kestrune://run?trigger=schedule"}) + "\n")
                             .toUtf8());
    QProcess verify;
    verify.setWorkingDirectory(jobs.unitFolder());
    verify.start("/usr/bin/systemd-analyze", {"verify", "./com.orlenza.Kestrune.schedule.service",
                                              "./com.orlenza.Kestrune.schedule.timer", "./probe.service"});
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();
    QFile::remove(probe);

    // Loaded through systemctl --user, every call with a time limit.
    QList<QStringList> calls;
    for (const ProcessRequest &request : runner->requests()) {
        calls << request.arguments;
        EXPECT_EQ(request.timeLimit, std::chrono::milliseconds(SystemdScheduledJobs::systemctlTimeLimit));
    }
    EXPECT_EQ(calls, (QList<QStringList>{{"--user", "daemon-reload"},
                                         {"--user", "enable", "com.orlenza.Kestrune.schedule.timer"},
                                         {"--user", "restart", "com.orlenza.Kestrune.schedule.timer"}}));
    EXPECT_TRUE(jobs.isLoaded("com.orlenza.Kestrune.schedule"));

    ASSERT_TRUE(jobs.remove("com.orlenza.Kestrune.schedule").ok);
    EXPECT_FALSE(QFile::exists(jobs.servicePath("com.orlenza.Kestrune.schedule")));
    EXPECT_FALSE(jobs.installed("com.orlenza.Kestrune.schedule").has_value());
}

// What is no unit file under a unit's name is not read (the installed-job check neither waits on a
// pipe nor reads a device without end) and is never written into or replaced: installing refuses
// and leaves it as it was. A 4 GiB file is no unit either, but a regular file a new one may replace.
TEST_F(SystemdJobsTest, WhatIsNoRegularFileIsNotReadAndNotWrittenThrough) {
    const QString label = QStringLiteral("com.orlenza.Kestrune.schedule");
    for (const OddFiles::Kind kind : OddFiles::allKinds) {
        SCOPED_TRACE(OddFiles::name(kind));
        QDir(jobs.unitFolder()).removeRecursively();
        const QString service = jobs.servicePath(label);
        OddFiles::make(kind, service);
        TestFiles::writeFile(jobs.timerPath(label),
                             SystemdScheduledJobs::timerText(job("/usr/bin/kestrune")).toUtf8());
        const mode_t before = OddFiles::typeOf(service);
        OddFiles::PipeWatchdog watchdog({service, OddFiles::pipeBeside(service)});
        EXPECT_FALSE(jobs.installed(label).has_value());
        // A save through the link to the device is refused like one to a pipe; it is not tried here,
        // where a faulty one run as root would replace the device.
        if (kind == OddFiles::Kind::linkToZeros)
            continue;
        const OperationResult result = jobs.install(job("/usr/bin/kestrune"));
        watchdog.stop();
        EXPECT_FALSE(watchdog.fired()) << "the check waited on the pipe";
        if (kind == OddFiles::Kind::sparse) {
            EXPECT_TRUE(result.ok) << result.errorText.toStdString();
            EXPECT_EQ(jobs.installed(label), std::optional<ScheduledJob>(job("/usr/bin/kestrune")));
            continue;
        }
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorText, "could not write the units: Not a regular file");
        EXPECT_EQ(OddFiles::typeOf(service), before);
        if (kind == OddFiles::Kind::linkToPipe) {
            EXPECT_EQ(OddFiles::typeOf(OddFiles::pipeBeside(service)), mode_t(S_IFIFO));
        }
    }
}

TEST_F(SystemdJobsTest, FailuresCarryTheToolsStatusAndBadJobsAreRefused) {
    ProcessResult failed;
    failed.started = true;
    failed.exitCode = 1;
    failed.standardError = "Failed to connect to bus: No medium found\n";
    runner->script(SystemdScheduledJobs::defaultSystemctl, failed);
    const OperationResult result = jobs.install(job("/usr/bin/kestrune"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.errorText.contains("Failed to connect to bus")) << result.errorText.toStdString();
    EXPECT_FALSE(jobs.isLoaded("com.orlenza.Kestrune.schedule"));

    ProcessResult hung;
    hung.started = true;
    hung.timedOut = true;
    runner->script(SystemdScheduledJobs::defaultSystemctl, hung);
    EXPECT_EQ(jobs.install(job("/usr/bin/kestrune")).status, -1);

    const qsizetype before = runner->requests().size();
    ScheduledJob bad = job("/usr/bin/kestrune");
    bad.hour = 25;
    EXPECT_FALSE(jobs.install(bad).ok);
    bad = job("kestrune");
    EXPECT_FALSE(jobs.install(bad).ok) << "a relative program is refused";
    bad = job("/usr/bin/kestrune");
    bad.label = "../escape";
    EXPECT_FALSE(jobs.install(bad).ok);
    EXPECT_EQ(runner->requests().size(), before) << "nothing was run for a refused job";
}

class LoginItemTest : public TempHomeTest {};

TEST_F(LoginItemTest, OpenAtLoginIsAnAutostartEntryForThisCopy) {
    const QString program = QStringLiteral("/opt/my apps/100%/kestrune");
    XdgAutostartLoginItem item({}, [&] { return program; });
    EXPECT_EQ(item.entryPath(), home.filePath(".config/autostart/kestrune.desktop"));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(item.turnOn().ok);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const QString text = QString::fromUtf8(TestFiles::readFile(item.entryPath()));
    // The copy it starts knows itself as the login entry's.
    EXPECT_TRUE(text.contains(
        "\nExec=/usr/bin/env KESTRUNE_LAUNCHED_BY=login-entry \"/opt/my apps/100%%/kestrune\"\n"))
        << text.toStdString();
    EXPECT_EQ(DesktopEntry::splitExec(*DesktopEntry::value(text, "Exec")),
              (QStringList{"/usr/bin/env", "KESTRUNE_LAUNCHED_BY=login-entry", program}));

    TestFiles::writeFile(item.entryPath(), text.toUtf8() + "Hidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered) << "a hidden entry does not open anything";
    ASSERT_TRUE(item.turnOff().ok);
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_TRUE(item.turnOff().ok) << "turning off what is off succeeds";

    XdgAutostartLoginItem relative({}, [] { return QStringLiteral("kestrune"); });
    EXPECT_FALSE(relative.turnOn().ok);
}

TEST_F(LoginItemTest, RevealingWithoutAFileManagerOpensTheFolder) {
    auto runner = std::make_shared<FakeProcessRunner>();
    ProcessResult ok;
    ok.started = true;
    runner->script(FreedesktopFileRevealer::gioPath, ok);
    // A bus that is not there: the file manager cannot be asked.
    FreedesktopFileRevealer revealer(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus"),
                                     runner);
    revealer.reveal("/media/Archive/-odd name/photo 1.jpg");
    revealer.showFolder("/media/Archive/");
    ASSERT_EQ(runner->requests().size(), 2);
    EXPECT_EQ(runner->requests().at(0).arguments, (QStringList{"open", "--", "/media/Archive/-odd name"}));
    EXPECT_EQ(runner->requests().at(1).arguments, (QStringList{"open", "--", "/media/Archive"}));
    EXPECT_GT(runner->requests().at(0).timeLimit.count(), 0);
    EXPECT_EQ(FreedesktopFileRevealer::fileURI("/media/A b/100%.jpg"), "file:///media/A%20b/100%25.jpg");
    QDBusConnection::disconnectFromBus("no-bus");
}

} // namespace
