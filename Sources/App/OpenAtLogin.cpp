/*
 * Switches the login item on or off and turns the result into one log line; the caller gets no
 * result back, so a failure shows up only in the log.
 */
#include "App/OpenAtLogin.h"

#include "Platform/LoginItem.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

void OpenAtLogin::set(LoginItem &item, bool on) {
    const OperationResult result = on ? item.turnOn() : item.turnOff();
    const QString category = QStringLiteral("app");
    if (result.ok) {
        Log::shared().info(category,
                           on ? QStringLiteral("open at login on") : QStringLiteral("open at login off"));
        return;
    }
    Log::shared().error(category, QStringLiteral("open at login ") +
                                      (on ? QStringLiteral("register") : QStringLiteral("unregister")) +
                                      QStringLiteral(" failed: ") + LogEscape::escaped(result.errorText));
}

// Any status other than enabled reads as off.
bool OpenAtLogin::isEnabled(const LoginItem &item) {
    return item.status() == LoginItem::Status::enabled;
}
