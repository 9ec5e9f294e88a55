/*
 * Checks that a relaunch hands the process id and program path to a fixed shell script as data,
 * and that the program waits for the given process to end. The first test looks at the argument
 * list alone. The second runs the real waiter against a sleeping child and watches for a marker
 * file that the relaunched program writes beside itself.
 */
#include "App/Relauncher.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(RelauncherTest, valuesArePositionalArgumentsOfAConstantScript) {
    const QString odd = QStringLiteral("/tmp/a b/$(touch x)\"; rm -rf ~/kestrune");
    const QStringList arguments = Relauncher::arguments(4242, odd);
    ASSERT_EQ(arguments.size(), 5);
    EXPECT_EQ(arguments.at(0), QStringLiteral("-c"));
    EXPECT_EQ(arguments.at(1), Relauncher::script());
    // After -c and the script, sh takes the next argument as $0, so this placeholder makes the id
    // $1 and the path $2.
    EXPECT_EQ(arguments.at(2), QStringLiteral("sh"));
    EXPECT_EQ(arguments.at(3), QStringLiteral("4242"));
    EXPECT_EQ(arguments.at(4), odd);
    EXPECT_FALSE(Relauncher::script().contains(QStringLiteral("4242")));
}

// The waiter starts the program only after the process it waits for has ended.
TEST(RelauncherTest, startsTheExecutableOnceTheProcessHasEnded) {
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    const QString program = dir.filePath(QStringLiteral("a program with blanks"));
    {
        // The inner block closes the file before it is run, since Linux refuses to execute a file
        // still open for writing.
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
    }
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The process waited for lives until the test ends it, however slowly the machine runs.
    QProcess waitedFor;
    waitedFor.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(waitedFor.waitForStarted(60000));
    ASSERT_TRUE(Relauncher::start(waitedFor.processId(), program));
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(marker)) << "started while the old process was still alive";
    waitedFor.terminate();
    ASSERT_TRUE(waitedFor.waitForFinished(60000));

    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(marker) && timer.elapsed() < 60000)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(marker));
}

} // namespace
