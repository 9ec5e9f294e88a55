/*
 * Listens for the login manager's shutdown signal on the system bus and turns it into a quit
 * request. The request is noted with QuitReason before it is emitted, so a directly connected slot
 * finds it already recorded.
 */
#include "App/ShutdownWatcher.h"

#include "QuorLog/Log.h"

#include <QDBusConnection>

ShutdownWatcher::ShutdownWatcher(ShutdownProbe probe, QObject *parent)
    : QObject(parent), probe_(std::move(probe)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    listening_ =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"),
                    this, SLOT(prepareForShutdown(bool)));
}

void ShutdownWatcher::prepareForShutdown(bool starting) {
    // logind sends the signal with false as well, when the shutdown is over or cancelled.
    if (!starting)
        return;
    QuitReason::Request request;
    request.kind = QuitReason::Request::Kind::system;
    // A shut-down is the safer guess when the pending job cannot be read.
    request.systemWhat = (probe_ ? probe_() : std::nullopt).value_or(QStringLiteral("shutting down"));
    Log::shared().debug(QStringLiteral("app"), QStringLiteral("quit: the system is ") + request.systemWhat);
    QuitReason::noteRequest(request);
    emit quitRequested(request);
}
