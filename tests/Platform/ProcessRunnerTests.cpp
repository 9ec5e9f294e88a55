/*
 * Runs small real programs through the Qt process runner to pin down its contract: what a result
 * says about exit, crash, time limit and cancelling, how output is cut into lines, and how a stop
 * reaches a whole group of processes. Cancelling is polled through isCancelled, so many tests let
 * the first output line set a flag which that callback then reports. The last test holds the fake
 * runner to the same line rules.
 */
#include "Platform/FakeProcessRunner.h"
#include "Platform/QtProcessRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

// Runs the script with /bin/sh by its full path, because the runner refuses relative programs.
ProcessRequest shell(const QString &script) {
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    // A safety net so that a fault cannot hang the suite.
    request.timeLimit = 60s;
    return request;
}

} // namespace

TEST(QtProcessRunnerTest, ReportsExitCodesAndCollectsOutput) {
    QtProcessRunner runner;
    struct Case {
        const char *script;
        int exitCode;
        QByteArray output;
    };
    const Case cases[] = {
        {"echo hello", 0, "hello\n"},
        {"exit 3", 3, ""},
        {"printf 'a b'; exit 255", 255, "a b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const ProcessResult result = runner.run(shell(QString::fromLatin1(c.script)));
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardOutput, c.output);
        // An exit code other than 0, even 255, is an ordinary end and sets none of these flags.
        EXPECT_FALSE(result.timedOut || result.cancelled || result.crashed);
    }
}

TEST(QtProcessRunnerTest, ArgumentsArePassedAsTheyAreWithoutAShell) {
    QtProcessRunner runner;
    ProcessRequest request;
    request.program = QStringLiteral("/bin/echo");
    request.arguments = {QStringLiteral("$HOME; rm -rf x"), QStringLiteral("'q'")};
    const ProcessResult result = runner.run(request);
    EXPECT_EQ(result.exitCode, 0);
    // echo prints its arguments joined by a blank. An unexpanded $HOME, a literal semicolon and
    // quotes that are still there show that no shell read them.
    EXPECT_EQ(result.standardOutput, QByteArray("$HOME; rm -rf x 'q'\n"));
}

TEST(QtProcessRunnerTest, StandardInputIsTheGivenDataOrElseEmpty) {
    QtProcessRunner runner;
    ProcessRequest request;
    request.program = QStringLiteral("/bin/cat");
    request.timeLimit = 60s;
    // Large enough to fill the pipes both ways: the runner must feed and drain at once.
    QByteArray big;
    // Gives 428,890 bytes, well over the usual 64 KiB of a Linux pipe. If all input were written
    // before any output was read, cat would block on its full output and both sides would wait.
    for (int i = 0; i < 40000; ++i)
        big += "line " + QByteArray::number(i) + "\n";
    request.standardInput = big;
    ProcessResult result = runner.run(request);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, big);

    // Without data cat reads the null device and ends at once instead of waiting for input.
    request.standardInput.reset();
    result = runner.run(request);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.isEmpty());
}

TEST(QtProcessRunnerTest, SplitsOutputAndErrorIntoLinesIncludingALastPartialLine) {
    QtProcessRunner runner;
    ProcessRequest request = shell(QStringLiteral("printf 'one\\n\\ntwo\\nthree'; printf 'e1\\ne2\\n' >&2"));
    QList<QByteArray> out;
    QList<QByteArray> err;
    request.onOutputLine = [&](const QByteArray &line) { out.append(line); };
    request.onErrorLine = [&](const QByteArray &line) { err.append(line); };
    const ProcessResult result = runner.run(request);
    // The empty line is kept, and "three" arrives although no newline follows it. The collected
    // output below keeps its bytes as they came.
    EXPECT_EQ(out, (QList<QByteArray>{"one", "", "two", "three"}));
    EXPECT_EQ(err, (QList<QByteArray>{"e1", "e2"}));
    EXPECT_EQ(result.standardOutput, QByteArray("one\n\ntwo\nthree"));
    EXPECT_EQ(result.standardError, QByteArray("e1\ne2\n"));
}

TEST(QtProcessRunnerTest, ACarriageReturnEndsALineAndItArrivesWhileTheProgramRuns) {
    QtProcessRunner runner;
    // Traced: \r ends "a", \r\n counts as one end after "b", \n ends "c", the \r right after it
    // ends an empty line, and "d" is the partial rest.
    ProcessRequest request = shell(QStringLiteral("printf 'a\\rb\\r\\nc\\n\\rd'"));
    QList<QByteArray> out;
    request.onOutputLine = [&](const QByteArray &line) { out.append(line); };
    EXPECT_EQ(runner.run(request).standardOutput, QByteArray("a\rb\r\nc\n\rd"));
    EXPECT_EQ(out, (QList<QByteArray>{"a", "b", "c", "", "d"}));

    // Progress output that rewrites its line is seen before the program ends.
    request = shell(QStringLiteral("printf ' 10%%\\r'; exec /bin/sleep 60"));
    request.timeLimit = 20s;
    std::atomic<bool> seen = false;
    // Stays true once the line was seen, so a later line could not take the cancellation back.
    request.onOutputLine = [&](const QByteArray &line) { seen = seen || line == " 10%"; };
    // Cancelling can happen only after the line has arrived. If lines were held back until the
    // end, the 20 s limit would strike first and timedOut would be set.
    request.isCancelled = [&] { return seen.load(); };
    const ProcessResult result = runner.run(request);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
}

TEST(QtProcessRunnerTest, UsesTheWorkingDirectoryAndEnvironment) {
    QtProcessRunner runner;
    QTemporaryDir dir;
    // pwd and echo are built into the shell, so the script needs no PATH in the nearly empty
    // environment set below.
    ProcessRequest request = shell(QStringLiteral("pwd; echo \"$KESTRUNE_PROBE\""));
    request.workingDirectory = dir.path();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KESTRUNE_PROBE"), QStringLiteral("value 1"));
    request.environment = environment;
    const ProcessResult result = runner.run(request);
    const QList<QByteArray> lines = result.standardOutput.split('\n');
    ASSERT_GE(lines.size(), 2);
    // Both sides are made canonical, since the temporary path may contain a link that pwd shows
    // resolved.
    EXPECT_EQ(QDir(QString::fromLocal8Bit(lines[0])).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(lines[1], QByteArray("value 1"));
}

TEST(QtProcessRunnerTest, TheTimeLimitEndsASleepingProcess) {
    QtProcessRunner runner;
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sleep");
    request.arguments = {QStringLiteral("60")};
    request.timeLimit = 200ms;
    const ProcessResult result = runner.run(request);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    // Time limit and cancelling are reported apart, and the signal the runner sends itself must
    // not look like a crash.
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.crashed);
    EXPECT_NE(result.exitCode, 0);
}

TEST(QtProcessRunnerTest, AProcessThatIgnoresTerminateIsKilled) {
    QtProcessRunner runner;
    // An ignored signal stays ignored across exec, so the sleep inherits the trap. "ready" is
    // printed after the trap is set; a stop before that would end the shell at the terminate and
    // prove nothing.
    ProcessRequest request = shell(QStringLiteral("trap '' TERM; echo ready; exec /bin/sleep 60"));
    std::atomic<bool> ready = false;
    request.onOutputLine = [&](const QByteArray &) { ready = true; };
    request.isCancelled = [&] { return ready.load(); };
    const ProcessResult result = runner.run(request);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
}

TEST(QtProcessRunnerTest, CancellationFromAnotherThreadEndsTheProcess) {
    std::atomic<bool> ready = false;
    std::atomic<bool> cancel = false;
    ProcessResult result;
    std::thread worker([&] {
        // A worker thread without an event loop, as the engines use it.
        QtProcessRunner runner;
        ProcessRequest request = shell(QStringLiteral("echo ready; exec /bin/sleep 60"));
        request.onOutputLine = [&](const QByteArray &) { ready = true; };
        request.isCancelled = [&] { return cancel.load(); };
        result = runner.run(request);
    });
    // Waits at most 10 s for the first line, so that the cancellation hits a running program. The
    // flag is set afterwards in any case, or join would have to wait for the time limit.
    for (int i = 0; i < 1000 && !ready; ++i)
        std::this_thread::sleep_for(10ms);
    cancel = true;
    worker.join();
    // The result is a plain variable written by the worker; it may be read only from here on,
    // after join.
    EXPECT_TRUE(ready);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput, QByteArray("ready\n"));
}

TEST(QtProcessRunnerTest, AStopAlsoEndsWhatTheProcessStarted) {
    // The shell starts a sleeper of its own and waits; a stop must end both, as it must end rsync's
    // receiver and not only rsync. One case lets the shell die at the terminate, the other makes the
    // grandchild ignore it so that only the kill reaches it.
    for (const QString &script : {QStringLiteral("/bin/sleep 60 & echo $!; wait"),
                                  QStringLiteral("(trap '' TERM; exec /bin/sleep 60) & echo $!; wait")}) {
        QtProcessRunner runner;
        // "echo $!" prints the process number of the background sleeper, which is how the test
        // finds it after the stop.
        ProcessRequest request = shell(script);
        std::atomic<bool> ready = false;
        request.onOutputLine = [&](const QByteArray &) { ready = true; };
        request.isCancelled = [&] { return ready.load(); };
        const ProcessResult result = runner.run(request);
        EXPECT_TRUE(result.cancelled) << script.toStdString();
        bool isNumber = false;
        const pid_t grandchild = result.standardOutput.trimmed().toInt(&isNumber);
        ASSERT_TRUE(isNumber && grandchild > 0) << result.standardOutput.toStdString();
        // Gone, or a zombie its new parent has not reaped yet.
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i) {
            QFile status(QStringLiteral("/proc/%1/stat").arg(grandchild));
            // In /proc the state letter follows the name in parentheses, so ") Z " means a zombie.
            // A file that cannot be opened means the process is gone. The loop allows 500 turns of
            // 10 ms, about 5 s.
            gone = !status.open(QIODevice::ReadOnly) || status.readAll().contains(") Z ");
            if (!gone)
                std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(gone) << script.toStdString() << ": the sleeper " << grandchild << " outlived the stop";
        // Only after a failure: keeps the sleeper from outliving the test by up to a minute.
        if (!gone)
            ::kill(grandchild, SIGKILL);
    }
}

// A process of the group that has exited stays a zombie until whoever adopted it reaps it, and some inits
// never reap orphans: a stop must not wait out the whole grace period for one. This process adopts the
// group's orphans and reaps none while the runner waits, as such an init would.
TEST(QtProcessRunnerTest, AStopIsNotHeldUpByAnExitedProcessNobodyReaps) {
    // Orphaned descendants now get this process as their parent instead of init. The setting holds
    // for the whole process, so it is switched off again after the run.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QtProcessRunner runner;
    // The shell ends at once and stays unreaped under the sleeper, then under this process.
    ProcessRequest request = shell(QStringLiteral("/bin/sh -c 'exit 0' & echo $!; exec /bin/sleep 60"));
    std::atomic<bool> ready = false;
    QElapsedTimer sinceStop;
    request.onOutputLine = [&](const QByteArray &) {
        // Started with the line that triggers the stop, so the time the shell needs to start is
        // not counted.
        sinceStop.start();
        ready = true;
    };
    request.isCancelled = [&] { return ready.load(); };
    const ProcessResult result = runner.run(request);
    const qint64 stopTook = sinceStop.elapsed();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    const pid_t exited = result.standardOutput.trimmed().toInt();
    // Reaps the adopted zombie once the measurement is over. The guard matters: text that is no
    // number gives 0, and waitpid with 0 would wait for any child in this process group.
    if (exited > 0)
        ::waitpid(exited, nullptr, 0);
    EXPECT_TRUE(result.cancelled);
    ASSERT_GT(exited, 0) << result.standardOutput.toStdString();
    // The grace period is 2 s; the sleeper ends at the terminate signal.
    EXPECT_LT(stopTook, 1500) << "the stop waited for a process that had already exited";
}

TEST(QtProcessRunnerTest, ASignalWeDidNotSendIsACrash) {
    QtProcessRunner runner;
    // The shell kills itself through $$. With neither a time limit nor a cancellation behind it,
    // the signal counts as a crash and comes with an error text.
    const ProcessResult result = runner.run(shell(QStringLiteral("kill -KILL $$")));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.crashed);
    EXPECT_FALSE(result.errorText.isEmpty());
}

TEST(QtProcessRunnerTest, RefusesRelativeProgramsAndReportsMissingOnes) {
    QtProcessRunner runner;
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    for (const QString &program :
         {QStringLiteral("sh"), QStringLiteral("bin/sh"), QStringLiteral("./sh"), QString()}) {
        SCOPED_TRACE(program.toStdString());
        ProcessRequest request;
        request.program = program;
        // With sh -c the argument after the script becomes $0, so a shell that did start would
        // create the marker file.
        request.arguments = {QStringLiteral("-c"), QStringLiteral("touch \"$0\""), marker};
        // In /bin the names "sh" and "./sh" do exist, so only the rule against relative programs
        // can stop them, not a missing file.
        request.workingDirectory = QStringLiteral("/bin");
        const ProcessResult result = runner.run(request);
        EXPECT_FALSE(result.started);
        EXPECT_FALSE(result.errorText.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(marker));

    ProcessRequest missing;
    missing.program = dir.filePath(QStringLiteral("no-such-program"));
    const ProcessResult result = runner.run(missing);
    EXPECT_FALSE(result.started);
    // The path is absolute but nothing is there: exitCode is -1, which no program can return,
    // since exit codes run from 0 to 255.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(result.errorText.isEmpty());
}

// Results are scripted by program path. The fake feeds the scripted output to the line callback
// and records each request, also one for a program without a script.
TEST(FakeProcessRunnerTest, ReturnsScriptedResultsFeedsLinesAndRecordsRequests) {
    FakeProcessRunner runner;
    ProcessResult scripted;
    scripted.started = true;
    scripted.exitCode = 0;
    scripted.standardOutput = "a\nb";
    runner.script(QStringLiteral("/usr/bin/rsync"), scripted);

    ProcessRequest request;
    request.program = QStringLiteral("/usr/bin/rsync");
    request.arguments = {QStringLiteral("--version")};
    QList<QByteArray> lines;
    request.onOutputLine = [&](const QByteArray &line) { lines.append(line); };
    EXPECT_EQ(runner.run(request).standardOutput, QByteArray("a\nb"));
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "b"}));

    request.program = QStringLiteral("/usr/bin/ssh");
    // Nothing is scripted for ssh, so the run reports a program that did not start; it is still
    // the second recorded request.
    EXPECT_FALSE(runner.run(request).started);
    ASSERT_EQ(runner.requests().size(), 2);
    EXPECT_EQ(runner.requests().first().arguments, QStringList{QStringLiteral("--version")});

    // Lines cut as the real runner cuts them.
    scripted.standardOutput = "a\r\nb\rc\n";
    runner.script(QStringLiteral("/usr/bin/rsync"), scripted);
    request.program = QStringLiteral("/usr/bin/rsync");
    lines.clear();
    runner.run(request);
    // \r\n is one end, a lone \r is another, and the final \n adds no empty line after "c".
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "b", "c"}));
}
