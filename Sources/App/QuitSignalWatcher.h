#pragma once

#include "App/QuitReason.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <optional>

// Turns SIGTERM, SIGINT and SIGHUP into a quit request on the main thread. The handler notes who
// sent the signal (its process id and, read at once, its name from /proc/<pid>/comm) and hands
// that over a pipe; the watcher records the request as the pending quit request and emits
// quitRequested(). It never quits by itself: its owner decides what a request does. One watcher
// at a time per process; destroying it restores the previous handlers.
class QuitSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Consulted when the system manager ("systemd") sent the signal: "restarting" or "shutting down"
    // while a reboot or power-off is pending, nothing otherwise.
    using ShutdownProbe = std::function<std::optional<QString>()>;

    explicit QuitSignalWatcher(ShutdownProbe shutdownProbe = {}, QObject *parent = nullptr);
    ~QuitSignalWatcher() override;

    // False when the pipe or a handler could not be set up.
    bool isInstalled() const { return installed_; }

signals:
    void quitRequested(const QuitReason::Request &request);

private:
    void readPending();

    ShutdownProbe shutdownProbe_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};
