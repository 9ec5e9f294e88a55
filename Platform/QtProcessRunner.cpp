#include "Platform/QtProcessRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <dirent.h>
#include <unistd.h>

namespace {

constexpr int kPollMilliseconds = 50;
constexpr qint64 kKillAfterMilliseconds = 2000;
// How long killed processes are waited for to be gone.
constexpr qint64 kKilledWaitMilliseconds = 2000;

// Collects one output channel and hands complete lines to a callback. A carriage return ends a line
// too, so that progress output that rewrites its line arrives while the program runs; "\r\n" is one
// ending.
class LineSplitter {
public:
    explicit LineSplitter(const std::function<void(const QByteArray &)> &onLine) : onLine_(onLine) {}

    void append(const QByteArray &data, QByteArray &collected) {
        if (data.isEmpty())
            return;
        collected.append(data);
        if (!onLine_)
            return;
        for (const char c : data) {
            const bool feedAfterReturn = afterReturn_ && c == '\n';
            afterReturn_ = c == '\r';
            if (feedAfterReturn)
                continue;
            if (c == '\n' || c == '\r') {
                onLine_(pending_);
                pending_.clear();
            } else {
                pending_.append(c);
            }
        }
    }

    void finish() {
        if (onLine_ && !pending_.isEmpty())
            onLine_(pending_);
        pending_.clear();
    }

private:
    const std::function<void(const QByteArray &)> &onLine_;
    QByteArray pending_;
    bool afterReturn_ = false;
};

// Signals the child's whole process group: a stop must also reach what the child started itself
// (rsync's receiver, the ssh under rsync), which would otherwise go on writing after we return.
void signalGroup(QProcess &process, qint64 group, int signal) {
    if (group <= 0 || ::kill(static_cast<pid_t>(-group), signal) != 0) {
        if (signal == SIGKILL)
            process.kill();
        else
            process.terminate();
    }
}

// Whether a process of the group can still act. One that has exited answers kill(0) until whoever
// adopted it reaps it, which an init that reaps no orphans never does: the group counts only processes
// that are not zombies. Where /proc can't be read, any answer counts.
bool groupActs(qint64 group) {
    if (::kill(static_cast<pid_t>(-group), 0) != 0)
        return false;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool acts = false;
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        QFile stat(QStringLiteral("/proc/") + QLatin1String(entry->d_name) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "<pid> (<name>) <state> <ppid> <pgrp> …"; the name may hold blanks and parentheses.
        const QByteArray line = stat.read(1024);
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 3 || fields.at(2).toLongLong() != group)
            continue;
        if (fields.at(0) != "Z" && fields.at(0) != "X") {
            acts = true;
            break;
        }
    }
    ::closedir(proc);
    return acts;
}

// Waits, bounded, while a process of the group can still act.
void waitForGroup(qint64 group, const QElapsedTimer &since, qint64 untilMilliseconds) {
    while (groupActs(group) && since.elapsed() < untilMilliseconds)
        QThread::msleep(kPollMilliseconds / 5);
}

} // namespace

ProcessResult QtProcessRunner::run(const ProcessRequest &request) {
    ProcessResult result;
    if (request.program.isEmpty() || !QDir::isAbsolutePath(request.program)) {
        result.errorText = QStringLiteral("refused to run \"%1\": the program must be an absolute path")
                               .arg(request.program);
        return result;
    }

    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty())
        process.setWorkingDirectory(request.workingDirectory);
    if (!request.environment.isEmpty())
        process.setProcessEnvironment(request.environment);
    if (!request.standardInput)
        process.setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so that a stop can reach every process it starts.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    const qint64 group = process.processId();
    if (request.standardInput) {
        process.write(*request.standardInput);
        process.closeWriteChannel();
    }

    LineSplitter outLines(request.onOutputLine);
    LineSplitter errLines(request.onErrorLine);
    auto drain = [&] {
        outLines.append(process.readAllStandardOutput(), result.standardOutput);
        errLines.append(process.readAllStandardError(), result.standardError);
    };

    QElapsedTimer elapsed;
    elapsed.start();
    QElapsedTimer sinceTerminate;
    bool killed = false;
    for (;;) {
        const bool finished =
            process.waitForFinished(kPollMilliseconds) || process.state() == QProcess::NotRunning;
        drain();
        if (finished)
            break;
        if (!sinceTerminate.isValid()) {
            if (request.timeLimit.count() > 0 && elapsed.elapsed() >= request.timeLimit.count())
                result.timedOut = true;
            else if (request.isCancelled && request.isCancelled())
                result.cancelled = true;
            if (result.timedOut || result.cancelled) {
                signalGroup(process, group, SIGTERM);
                sinceTerminate.start();
            }
        } else if (!killed && sinceTerminate.elapsed() >= kKillAfterMilliseconds) {
            signalGroup(process, group, SIGKILL);
            killed = true;
        }
    }
    // What the child started may outlive it; after a stop none of it may go on. It gets what is left of
    // the grace period to finish on the terminate signal (rsync's receiver removes its temporary file
    // then), and is killed after; the caller may then take away what it worked in, so the kill is
    // waited for too.
    if (sinceTerminate.isValid() && group > 0) {
        waitForGroup(group, sinceTerminate, kKillAfterMilliseconds);
        if (::kill(static_cast<pid_t>(-group), SIGKILL) == 0)
            waitForGroup(group, sinceTerminate, kKillAfterMilliseconds + kKilledWaitMilliseconds);
    }
    drain();
    outLines.finish();
    errLines.finish();

    const bool stoppedByUs = result.timedOut || result.cancelled;
    result.crashed = process.exitStatus() == QProcess::CrashExit && !stoppedByUs;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (result.timedOut)
        result.errorText = QStringLiteral("time limit reached");
    else if (result.cancelled)
        result.errorText = QStringLiteral("cancelled");
    else if (result.crashed)
        result.errorText = process.errorString();
    return result;
}
