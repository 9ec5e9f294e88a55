// A termination signal ends the application whatever it shows: the test runs the application in a
// child process (this binary again, running only the child test), opens what may hold a quit back
// there, and sends the child a real SIGTERM.
#include "AppLaunchFixture.h"

#include "App/QuitReason.h"
#include "Settings/FolderSlot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Checks from outside the process that one SIGTERM ends the application with exit code 0 while a
// modal dialog is open. The parent test starts this binary again with a variable naming the dialog
// to open; the child launches the application, opens it and prints "ready" from inside the event
// loop. Only then does the parent send the signal, and it reads the quit line and the loop's
// status from the child's standard output. Those printed texts tie the two sides together, so they
// have to change together.
const char *const kChildModeVariable = "KESTRUNE_QUIT_CHILD_MODE";

// In the child: the application with the state that the mode names open, "ready" on standard
// output once it is, then the event loop until a quit; the quit line goes to standard output.
class QuitChild : public AppLaunchFixture {
protected:
    // Needs launch() first, which sets app and logs. The quit watch is set up before "ready" can
    // be printed, so the parent's signal finds it in place.
    void runApplication(const std::function<bool()> &isOpen) {
        app->watchQuitRequests();
        auto *poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, isOpen] {
            if (!isOpen())
                return;
            poll->stop();
            std::printf("ready\n");
            // Standard output is a pipe here and so is buffered in blocks; unflushed, the word
            // would stay in the child while the parent waited.
            std::fflush(stdout);
        });
        poll->start(50);
        logs->onEntry([](const LogEntry &entry) {
            if (entry.message.startsWith(QLatin1String("quit"))) {
                std::printf("quit line: %s\n", entry.message.toUtf8().constData());
                std::fflush(stdout);
            }
        });
        const int status = app->runUntilQuit();
        std::printf("loop ended: %d\n", status);
        std::fflush(stdout);
    }
};

TEST_F(QuitChild, RunsUntilASignal) {
    const QByteArray mode = qgetenv(kChildModeVariable);
    // A plain run of the whole binary reaches this test as well, and there the variable is unset.
    // An unknown mode matches neither branch, prints no "ready" and so fails in the parent.
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of QuitOnSignal";
    if (mode == "sendToSheet") {
        QVariantMap values;
        values.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
        values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        writeSettings(values);
        launch();
        QWidget *window = app->windows()->mainWindow(false);
        ASSERT_TRUE(window && window->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
        auto *setUp = window->findChild<QAbstractButton *>(QStringLiteral("setUp"));
        ASSERT_TRUE(setUp && setUp->isVisible());
        setUp->click();
        // click() has to return with the sheet still open, so this mode has one event loop, unlike
        // the nested one below.
        runApplication([window] {
            for (QDialog *dialog : window->findChildren<QDialog *>()) {
                if (dialog->isVisible() && dialog->isModal())
                    return true;
            }
            return false;
        });
    } else if (mode == "nestedModal") {
        writeSettings(backupStationSettings(makeFolder(QStringLiteral("Archive")),
                                            makeFolder(QStringLiteral("Capture"))));
        launch();
        bool open = false;
        // Runs once the outer loop has started. exec() then spins a second loop inside it, where
        // the poll timer still fires and sees open as true; a quit has to unwind both.
        QTimer::singleShot(0, qApp, [&open] {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Nested"),
                            QStringLiteral("A modal loop"));
            open = true;
            box.exec();
            open = false;
        });
        runApplication([&open] { return open; });
    }
}

class QuitOnSignal : public ::testing::TestWithParam<const char *> {};

// The name the kernel gives this process, which the child reads as the signal's sender.
QString ownProcessName() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    // The kernel's name for a process can be shorter than its file name, as it keeps at most 15
    // characters, so it is read here and not derived from the path.
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

TEST_P(QuitOnSignal, OneSigtermEndsTheApplication) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildModeVariable), QString::fromLatin1(GetParam()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QuitChild.RunsUntilASignal")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // Ends on "ready", on the child's exit or after 60 seconds. Output is gathered across reads
    // because the word may arrive in pieces, such as "rea" and then "dy".
    while (!output.contains("ready\n") && child.state() == QProcess::Running && timer.elapsed() < 60000) {
        child.waitForReadyRead(200);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("ready\n"))
        << output.toStdString() << child.readAllStandardError().toStdString();

    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    const bool ended = child.waitForFinished(20000);
    output += child.readAllStandardOutput();
    if (!ended) {
        // A child that ignored the signal is killed before the assertion, which leaves the
        // function.
        child.kill();
        child.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "one SIGTERM left the application running:\n" << output.toStdString();
    // An unhandled SIGTERM would also end the child, but as a crash exit; a normal exit shows that
    // it returned by itself.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("loop ended: 0")) << output.toStdString();
    EXPECT_TRUE(output.contains(("quit line: quit by " + ownProcessName()).toUtf8())) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WhatIsOpen, QuitOnSignal, ::testing::Values("sendToSheet", "nestedModal"));

} // namespace
