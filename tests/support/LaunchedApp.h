#pragma once

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The real application started from outside, as a person starts it, for the tests that watch it from
// there (a frozen disk or share beside it, a later copy's hand-over): its standard output and error go
// to a file in its home (a pipe that nobody reads while the test waits fills with its log lines and
// holds it); each wait is bounded and waits for what it checks, a line of its log or its end; a time is
// read from its log, by its own clock. Ended, if still running, when it goes.
class LaunchedApp {
public:
    // `home` is the application's home (its log is Library/Logs/Quor/Kestrune.log there); its output goes
    // to `outputName` in that folder, each start's after the one before.
    LaunchedApp(QString program, QString home, QString outputName);
    ~LaunchedApp();
    LaunchedApp(const LaunchedApp &) = delete;
    LaunchedApp &operator=(const LaunchedApp &) = delete;

    // Starts it with these arguments and environment; false, with the reason in startError(), when it
    // did not start within 10 s.
    bool start(const QStringList &arguments, const QProcessEnvironment &environment);
    QString startError() const { return startError_; }

    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    qint64 processId() const { return process_.processId(); }
    // Waits at most `limit` for it to end; true when it has.
    bool waitForEnd(std::chrono::milliseconds limit);
    // Its exit code, or -1 when it did not exit by itself.
    int exitCode() const;
    // What it wrote on its standard output and error since its last start.
    QString output() const;
    // Asks it to quit (SIGTERM) and waits at most `limit`; then kills it and waits a little more.
    void end(std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Asks it to quit, without waiting.
    void terminate() { process_.terminate(); }

    QString logText() const;
    // Waits at most `limit` for its log to hold; true when it did.
    bool waitForLog(const std::function<bool(const QString &log)> &holds, std::chrono::milliseconds limit,
                    std::chrono::milliseconds step = std::chrono::milliseconds(50)) const;
    bool waitForLogLine(const QString &words, std::chrono::milliseconds limit) const;
    // When it logged the first line with these words, by its own clock.
    std::optional<QDateTime> loggedAt(const QString &words) const;

private:
    QString program_;
    QString home_;
    QString outputPath_;
    qint64 outputFrom_ = 0;
    QString startError_;
    QProcess process_;
};
