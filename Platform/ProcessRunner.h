#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

struct ProcessRequest {
    // An absolute path; anything else is refused without starting.
    QString program;
    QStringList arguments;
    // Written to standard input, which is then closed; without it standard input is the null device.
    std::optional<QByteArray> standardInput;
    // 0 = none.
    std::chrono::milliseconds timeLimit{0};
    QString workingDirectory;
    // Empty = inherit ours.
    QProcessEnvironment environment;
    // Called on the running thread with each line as it arrives, without its ending: a line feed, a
    // carriage return (progress output rewrites its line with these) or both together; a last
    // unterminated line comes at the end.
    std::function<void(const QByteArray &line)> onOutputLine;
    std::function<void(const QByteArray &line)> onErrorLine;
    // Polled while the process runs; true ends it.
    std::function<bool()> isCancelled;
};

struct ProcessResult {
    int exitCode = -1;
    bool started = false;
    bool timedOut = false;
    bool cancelled = false;
    // Died of a signal we did not send.
    bool crashed = false;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText;
};

// Runs a program to its end on the calling (worker) thread.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Blocks until the process has ended; a time limit or cancellation sends SIGTERM, then SIGKILL
    // after two seconds.
    virtual ProcessResult run(const ProcessRequest &request) = 0;
};
