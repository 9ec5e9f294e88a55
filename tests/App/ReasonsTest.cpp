#include "App/LaunchReason.h"
#include "App/QuitReason.h"
#include "App/QuitSignalWatcher.h"
#include "App/ShutdownWatcher.h"
#include "QtPrinters.h"

#include "Platform/FakeProcessRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

namespace {

TEST(LaunchReasonTest, firstURLBeforeLaunchFinishedWins) {
    LaunchReason::URLRecord record;
    record.noteLaunchURL(QStringLiteral("kestrune://run?trigger=schedule"));
    record.noteLaunchURL(QStringLiteral("kestrune://run?trigger=manual"));
    EXPECT_EQ(record.finishLaunch({QStringLiteral("kestrune://run?trigger=repeat")}),
              LaunchReason::url(QStringLiteral("kestrune://run?trigger=schedule")));
    // After launch nothing more is recorded, and the kept text stays.
    record.noteLaunchURL(QStringLiteral("kestrune://later"));
    EXPECT_EQ(record.pendingURL(), QStringLiteral("kestrune://run?trigger=schedule"));
    EXPECT_TRUE(record.launchFinished());
}

TEST(LaunchReasonTest, fromTheCommandLine) {
    struct Case {
        QStringList arguments;
        LaunchReason expected;
    };
    const Case cases[] = {
        {{}, LaunchReason::normal()},
        {{QStringLiteral("kestrune://run?trigger=schedule")},
         LaunchReason::url(QStringLiteral("kestrune://run?trigger=schedule"))},
        {{QStringLiteral("--verbose"), QStringLiteral("KESTRUNE://run")},
         LaunchReason::url(QStringLiteral("KESTRUNE://run"))},
        {{QStringLiteral("/home/someone/picture.jpg")}, LaunchReason::notDefault()},
        {{QStringLiteral("http://example.com/")}, LaunchReason::notDefault()},
    };
    for (const Case &c : cases) {
        LaunchReason::URLRecord record;
        EXPECT_EQ(record.finishLaunch(c.arguments), c.expected)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(LaunchReasonTest, startLineTexts) {
    EXPECT_EQ(
        LaunchReason::url(QStringLiteral("kestrune://run?trigger=schedule")).startLineText(),
        QStringLiteral("started by the daily schedule (systemd timer → kestrune://run?trigger=schedule)"));
    EXPECT_EQ(LaunchReason::url(QStringLiteral("kestrune://run?trigger=manual")).startLineText(),
              QStringLiteral("started to open kestrune://run?trigger=manual"));
    EXPECT_EQ(LaunchReason::notDefault().startLineText(),
              QStringLiteral("started by the desktop to open something (not a plain launch)"));
    EXPECT_EQ(LaunchReason::normal().startLineText(),
              QStringLiteral("started normally (taskbar, file manager, login item or command line)"));
    // A URL cannot forge a second log line.
    EXPECT_FALSE(LaunchReason::url(QStringLiteral("kestrune://x\nE fake"))
                     .startLineText()
                     .contains(QLatin1Char('\n')));
}

QuitReason::Request signalFrom(std::optional<qint64> pid, std::optional<QString> name = std::nullopt) {
    QuitReason::Request r;
    r.signalNumber = SIGTERM;
    r.senderPid = pid;
    r.senderName = name;
    return r;
}

TEST(QuitReasonTest, fromRequests) {
    QuitReason::Request system;
    system.kind = QuitReason::Request::Kind::system;
    system.systemWhat = QStringLiteral("restarting");
    struct Case {
        const char *name;
        std::optional<QuitReason::Request> request;
        QuitReason expected;
    };
    const Case cases[] = {
        {"no request", std::nullopt, QuitReason::fromApp()},
        {"system", system, QuitReason::system(QStringLiteral("restarting"))},
        {"own process", signalFrom(42, QStringLiteral("kestrune")), QuitReason::fromApp()},
        {"no sender", signalFrom(std::nullopt), QuitReason::otherApp(QStringLiteral("another app"))},
        {"named sender", signalFrom(7, QStringLiteral("konsole")),
         QuitReason::otherApp(QStringLiteral("konsole"))},
        {"sender gone", signalFrom(7), QuitReason::otherApp(QStringLiteral("pid 7"))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuitReason::fromRequest(c.request, 42), c.expected) << c.name;
}

TEST(QuitReasonTest, quitLineTexts) {
    EXPECT_EQ(QuitReason::system(QStringLiteral("logging out")).quitLineText(false),
              QStringLiteral("quit — the system is logging out"));
    EXPECT_EQ(QuitReason::otherApp(QStringLiteral("konsole")).quitLineText(false),
              QStringLiteral("quit by konsole"));
    EXPECT_EQ(QuitReason::fromApp().quitLineText(true),
              QStringLiteral("quit to relaunch (Quit And Relaunch)"));
    EXPECT_EQ(QuitReason::fromApp().quitLineText(false),
              QStringLiteral("quit from Kestrune (Quit button or Ctrl+Q)"));
}

TEST(QuitReasonTest, aSystemRequestReplacesASignalButNotTheOtherWayRound) {
    QuitReason::clearPendingRequest();
    EXPECT_EQ(QuitReason::current(), QuitReason::fromApp());
    QuitReason::noteRequest(signalFrom(7, QStringLiteral("konsole")));
    QuitReason::noteRequest(signalFrom(8, QStringLiteral("bash")));
    EXPECT_EQ(QuitReason::current(), QuitReason::otherApp(QStringLiteral("konsole")));
    QuitReason::noteSessionEnd();
    EXPECT_EQ(QuitReason::current(), QuitReason::system(QStringLiteral("logging out")));
    QuitReason::noteRequest(signalFrom(9, QStringLiteral("kill")));
    EXPECT_EQ(QuitReason::current(), QuitReason::system(QStringLiteral("logging out")));
    QuitReason::clearPendingRequest();
}

TEST(QuitReasonTest, shutdownFromPendingJobs) {
    EXPECT_EQ(QuitReason::shutdownFromJobList("1201 shutdown.target start waiting\n"
                                              "1199 reboot.target start waiting\n"),
              QStringLiteral("restarting"));
    EXPECT_EQ(QuitReason::shutdownFromJobList("  88 poweroff.target  start waiting\n"),
              QStringLiteral("shutting down"));
    EXPECT_EQ(QuitReason::shutdownFromJobList("77 halt.target start running\n"),
              QStringLiteral("shutting down"));
    EXPECT_FALSE(QuitReason::shutdownFromJobList(""));
    EXPECT_FALSE(QuitReason::shutdownFromJobList("5 apt-daily.service start running\n"));
    EXPECT_FALSE(QuitReason::shutdownFromJobList("5 reboot.target stop waiting\n"));

    FakeProcessRunner runner;
    ProcessResult listed;
    listed.started = true;
    listed.exitCode = 0;
    listed.standardOutput = "12 reboot.target start waiting\n";
    runner.script(QStringLiteral("/usr/bin/systemctl"), listed);
    EXPECT_EQ(QuitReason::probeShutdown(runner), QStringLiteral("restarting"));
    ASSERT_EQ(runner.requests().size(), 1);
    EXPECT_EQ(runner.requests().first().arguments,
              (QStringList{QStringLiteral("list-jobs"), QStringLiteral("--no-legend"),
                           QStringLiteral("--no-pager")}));
}

// Waits, bounded, until the watcher has reported `count` requests.
bool waitFor(const QList<QuitReason::Request> &seen, qsizetype count) {
    QElapsedTimer timer;
    timer.start();
    while (seen.size() < count && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return seen.size() >= count;
}

TEST(QuitSignalWatcherTest, namesTheSenderAndNeverQuits) {
    QuitReason::clearPendingRequest();
    int probes = 0;
    QuitSignalWatcher watcher([&probes]() -> std::optional<QString> {
        ++probes;
        return std::nullopt;
    });
    ASSERT_TRUE(watcher.isInstalled());
    QList<QuitReason::Request> seen;
    QObject::connect(&watcher, &QuitSignalWatcher::quitRequested,
                     [&seen](const QuitReason::Request &r) { seen.append(r); });

    // Another process: a shell that stays alive long enough for its name to be read.
    QProcess sender;
    sender.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("kill -TERM \"$1\"; sleep 3"), QStringLiteral("sh"),
                  QString::number(QCoreApplication::applicationPid())});
    ASSERT_TRUE(sender.waitForStarted(5000));
    ASSERT_TRUE(waitFor(seen, 1));
    EXPECT_EQ(seen.first().signalNumber, SIGTERM);
    EXPECT_EQ(seen.first().senderPid, sender.processId());
    EXPECT_EQ(seen.first().senderName, QStringLiteral("sh"));
    EXPECT_EQ(QuitReason::current(), QuitReason::otherApp(QStringLiteral("sh")));
    sender.kill();
    sender.waitForFinished(5000);

    // Our own signal reads as the application ending itself.
    QuitReason::clearPendingRequest();
    ::raise(SIGHUP);
    ASSERT_TRUE(waitFor(seen, 2));
    EXPECT_EQ(seen.at(1).signalNumber, SIGHUP);
    EXPECT_EQ(QuitReason::current(), QuitReason::fromApp());
    EXPECT_EQ(probes, 0);
    QuitReason::clearPendingRequest();
}

TEST(QuitSignalWatcherTest, aSignalFromTheSystemManagerAsksForThePendingShutdown) {
    QuitReason::clearPendingRequest();
    QuitSignalWatcher watcher([]() -> std::optional<QString> { return QStringLiteral("restarting"); });
    QList<QuitReason::Request> seen;
    QObject::connect(&watcher, &QuitSignalWatcher::quitRequested,
                     [&seen](const QuitReason::Request &r) { seen.append(r); });

    // A process whose name is "systemd": a copy of the shell under that name.
    QTemporaryDir dir;
    const QString fakeManager = dir.filePath(QStringLiteral("systemd"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), fakeManager));
    QProcess sender;
    sender.start(fakeManager, {QStringLiteral("-c"), QStringLiteral("kill -TERM \"$1\"; sleep 3"),
                               QStringLiteral("sh"), QString::number(QCoreApplication::applicationPid())});
    ASSERT_TRUE(sender.waitForStarted(5000));
    ASSERT_TRUE(waitFor(seen, 1));
    EXPECT_EQ(seen.first().kind, QuitReason::Request::Kind::system);
    EXPECT_EQ(QuitReason::current(), QuitReason::system(QStringLiteral("restarting")));
    sender.kill();
    sender.waitForFinished(5000);
    QuitReason::clearPendingRequest();
}

} // namespace

namespace {

TEST(ShutdownWatcherTest, aShutdownIsAQuitRequestOfTheSystem) {
    QuitReason::clearPendingRequest();
    std::optional<QString> pendingJob = QStringLiteral("restarting");
    ShutdownWatcher watcher([&pendingJob] { return pendingJob; });
    QList<QuitReason::Request> seen;
    QObject::connect(&watcher, &ShutdownWatcher::quitRequested,
                     [&seen](const QuitReason::Request &r) { seen.append(r); });

    watcher.prepareForShutdown(false);
    EXPECT_TRUE(seen.isEmpty());
    watcher.prepareForShutdown(true);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(QuitReason::current(), QuitReason::system(QStringLiteral("restarting")));
    EXPECT_EQ(QuitReason::current().quitLineText(false), QStringLiteral("quit — the system is restarting"));

    QuitReason::clearPendingRequest();
    pendingJob.reset();
    watcher.prepareForShutdown(true);
    EXPECT_EQ(QuitReason::current(), QuitReason::system(QStringLiteral("shutting down")));
    QuitReason::clearPendingRequest();
}

} // namespace
