/*
 * Launches a detached shell that outlives this process, polls it and then turns into the new
 * instance. startForThisProcess() supplies the current process id and path, start() launches the
 * shell, and arguments() wraps script() in its command line.
 */
#include "App/Relauncher.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

QString Relauncher::script() {
    // kill -0 sends nothing and only tests for the process. 1500 rounds of 0.2 s make 300 s, after
    // which exec runs even if the process is still there.
    return QStringLiteral(
        "n=0; "
        "while kill -0 \"$1\" 2>/dev/null && [ \"$n\" -lt 1500 ]; do sleep 0.2; n=$((n+1)); done; "
        "exec \"$2\"");
}

QStringList Relauncher::arguments(qint64 pid, const QString &executablePath) {
    return {QStringLiteral("-c"), script(), QStringLiteral("sh"), QString::number(pid), executablePath};
}

bool Relauncher::start(qint64 pid, const QString &executablePath) {
    QProcess process;
    process.setProgram(shellPath);
    process.setArguments(arguments(pid, executablePath));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setWorkingDirectory(QDir::homePath());
    // True says only that the shell started, not that the executable will run later.
    const bool started = process.startDetached();
    if (!started)
        Log::shared().error(QStringLiteral("app"),
                            QStringLiteral("relaunch: cannot start %1 — %2")
                                .arg(shellPath, LogEscape::escaped(process.errorString())));
    return started;
}

bool Relauncher::startForThisProcess() {
    return start(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath());
}
