/*
 * Translates a login item's status into a raw number and derives from that number what the views
 * show: name, explanation, dot colour and which buttons are usable. Turning the entry on or off is
 * passed straight to the LoginItem. The functions keep no state, so a caller reads the status
 * again after a change.
 */
#include "QuorUIKit/LoginItems.h"

#include "Platform/XdgAutostartLoginItem.h"

#include <QCoreApplication>

namespace LoginItems {

int rawValue(LoginItem::Status status) {
    switch (status) {
    case LoginItem::Status::notRegistered:
        return 0;
    case LoginItem::Status::enabled:
        return 1;
    case LoginItem::Status::requiresApproval:
        return 2;
    case LoginItem::Status::notFound:
        return 3;
    }
    // Reached only by a value outside the four enumerators; statusName then gives "unknown (-1)"
    // and statusExplanation gives nothing.
    return -1;
}

int status(const LoginItem &item) {
    return rawValue(item.status());
}
bool isEnabled(const LoginItem &item) {
    // Registered but awaiting approval (2) is not enabled.
    return status(item) == 1;
}
OperationResult registerItem(LoginItem &item) {
    return item.turnOn();
}
OperationResult unregisterItem(LoginItem &item) {
    return item.turnOff();
}

QString settingsFolder() {
    return XdgAutostartLoginItem::userAutostartFolder();
}

QString bundlePath() {
    return QCoreApplication::applicationFilePath();
}
bool isInApplicationsFolder() {
    return isInApplications(bundlePath());
}
bool isInApplications(const QString &path) {
    // "/Applications/Quor" passes; "/home/me/Applications/Quor" does not, since the test looks
    // only at the start.
    return path.startsWith(QLatin1String("/Applications/"));
}

QString statusName(int raw) {
    switch (raw) {
    case 0:
        return QStringLiteral(".notRegistered");
    case 1:
        return QStringLiteral(".enabled");
    case 2:
        return QStringLiteral(".requiresApproval");
    case 3:
        return QStringLiteral(".notFound");
    default:
        return QStringLiteral("unknown (%1)").arg(raw);
    }
}

std::optional<QString> statusExplanation(int raw) {
    switch (raw) {
    case 0:
        return QStringLiteral("Not registered. This is also where you land after unregister().");
    case 1:
        return QStringLiteral("Will launch at login.");
    case 2:
        return QStringLiteral(
            "Registered, but switched off by the user in System Settings. register() cannot "
            "override this \u2014 only the user can turn it back on.");
    case 3:
        return QStringLiteral("The system can't find the bundle it was registered for \u2014 usually a build "
                              "that has moved, or been re-signed, since registering.");
    default:
        return std::nullopt;
    }
}

DotColor dotColor(int raw) {
    switch (raw) {
    case 1:
        return DotColor::green;
    case 2:
        return DotColor::orange;
    case 3:
        return DotColor::red;
    default:
        return DotColor::secondary;
    }
}

QColor color(DotColor dot, const QColor &secondary) {
    switch (dot) {
    case DotColor::green:
        return QColor(0x34, 0xc7, 0x59);
    case DotColor::orange:
        return QColor(0xff, 0x95, 0x00);
    case DotColor::red:
        return QColor(0xff, 0x3b, 0x30);
    case DotColor::secondary:
        break;
    }
    // The neutral colour comes from the caller, so it can follow the widget's palette.
    return secondary;
}

bool registerEnabled(int raw) {
    // Register and Unregister are both usable for 2, 3 and unknown values; only 0 and 1 rule one
    // of them out.
    return raw != 1;
}
bool unregisterEnabled(int raw) {
    return raw != 0;
}

QString fullDescription(const OperationResult &result) {
    // The error text is filled in last, so a "%1" inside it stays as it is.
    return QStringLiteral("OperationResult(status: %1, error: \"%2\")")
        .arg(result.status)
        .arg(result.errorText);
}

QString localizedDescription(const OperationResult &result) {
    return result.errorText;
}

} // namespace LoginItems
