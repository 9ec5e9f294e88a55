#pragma once

#include "App/QuitReason.h"

#include <QObject>

#include <functional>
#include <optional>

// Notices that the system is about to restart or shut down (logind's PrepareForShutdown on the
// system bus), records it as the pending quit request and emits quitRequested(). The pending job
// of the system manager tells a restart from a shut-down. Without a system bus it stays silent.
class ShutdownWatcher : public QObject {
    Q_OBJECT
public:
    // "restarting", "shutting down" or nothing when it cannot tell.
    using ShutdownProbe = std::function<std::optional<QString>()>;

    explicit ShutdownWatcher(ShutdownProbe probe, QObject *parent = nullptr);

    bool isListening() const { return listening_; }

signals:
    void quitRequested(const QuitReason::Request &request);

public slots:
    // logind's signal: true before a shut-down or restart begins.
    void prepareForShutdown(bool starting);

private:
    ShutdownProbe probe_;
    bool listening_ = false;
};
