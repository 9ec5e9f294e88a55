#pragma once

#include "Platform/LoginItem.h"
#include "Platform/OperationResult.h"

#include <QColor>
#include <QString>

#include <optional>

// Operations on the application's open-at-login entry (the platform's login item, an XDG autostart
// entry here) and the texts the kit's login item views show for its status. A status travels as
// its raw value: 0 not registered, 1 enabled, 2 requires approval, 3 not found; any other value
// is unknown and shown as such.
namespace LoginItems {

int rawValue(LoginItem::Status status);
int status(const LoginItem &item);
bool isEnabled(const LoginItem &item);
OperationResult registerItem(LoginItem &item);
OperationResult unregisterItem(LoginItem &item);

// The folder of the user's autostart entries: what the settings page of login items is here.
QString settingsFolder();

// The running program's path.
QString bundlePath();
bool isInApplicationsFolder();
// A plain, case-sensitive prefix test for "/Applications/" (the slash included).
bool isInApplications(const QString &path);

// ".notRegistered", ".enabled", ".requiresApproval", ".notFound", else "unknown (<raw>)".
QString statusName(int raw);
// What the status means for the user; nothing for an unknown value.
std::optional<QString> statusExplanation(int raw);
enum class DotColor { secondary, green, orange, red };
DotColor dotColor(int raw);
QColor color(DotColor dot, const QColor &secondary);

// The panel's buttons: Register is off while enabled, Unregister while not registered.
bool registerEnabled(int raw);
bool unregisterEnabled(int raw);

// The error's full textual description, for the log: its status code and text.
QString fullDescription(const OperationResult &result);
// The error's message alone, for the user.
QString localizedDescription(const OperationResult &result);

} // namespace LoginItems
