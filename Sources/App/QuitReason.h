#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class ProcessRunner;

// Why the application quits, for the quit line of the log: the system logs out, restarts or
// shuts down; another process asked (a termination signal from it); or the application ends itself.
class QuitReason {
public:
    enum class Kind { system, otherApp, fromApp };

    // "logging out", "restarting" or "shutting down".
    static QuitReason system(const QString &what) { return QuitReason(Kind::system, what); }
    // The asking process's name, "pid <n>", or "another app" when no sender is known.
    static QuitReason otherApp(const QString &name) { return QuitReason(Kind::otherApp, name); }
    static QuitReason fromApp() { return QuitReason(Kind::fromApp, {}); }

    Kind kind() const { return kind_; }
    const QString &text() const { return text_; }

    // The first part of the quit line, e.g. "quit by konsole" or "quit to relaunch (Quit And Relaunch)".
    // Names of other processes are escaped for the log.
    QString quitLineText(bool relaunching) const;

    // What asked the application to quit, as the platform told it.
    struct Request {
        enum class Kind {
            // SIGTERM, SIGINT or SIGHUP.
            signal,
            // The desktop session or the system is ending; `systemWhat` says which.
            system,
        };
        Kind kind = Kind::signal;
        int signalNumber = 0;
        // The sending process; absent for a signal the kernel raised (a terminal hang-up, Ctrl-C).
        std::optional<qint64> senderPid;
        // Its name as the system knew it when the signal arrived.
        std::optional<QString> senderName;
        QString systemWhat;

        bool operator==(const Request &) const = default;
    };

    // The reason for a request; no request means the application ends itself.
    static QuitReason fromRequest(const std::optional<Request> &request, qint64 ownPid);

    // The request being handled in this process (main thread only). A system request replaces a
    // signal request; otherwise the first request stays.
    static void noteRequest(const Request &request);
    static void noteSessionEnd();
    static std::optional<Request> pendingRequest();
    static void clearPendingRequest();
    // The reason for the pending request of this process.
    static QuitReason current();

    // Reads the pending jobs of the system manager ("systemctl list-jobs" output): "restarting" for a
    // reboot, "shutting down" for a power-off or halt, nothing otherwise.
    static std::optional<QString> shutdownFromJobList(const QByteArray &listJobsOutput);
    // Asks the system manager for its pending jobs; nothing when it cannot be asked.
    static std::optional<QString> probeShutdown(ProcessRunner &runner);

    bool operator==(const QuitReason &) const = default;

private:
    QuitReason(Kind kind, const QString &text) : kind_(kind), text_(text) {}

    Kind kind_;
    QString text_;
};
