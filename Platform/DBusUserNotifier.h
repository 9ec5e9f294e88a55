#pragma once

#include "Platform/UserNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

// Notifications through the desktop's notification server (org.freedesktop.Notifications). Each
// identifier remembers the server's number of the last notification posted under it, so the next
// post replaces that one and a removal closes it. Calls block for at most a few seconds; any
// thread may call.
class DBusUserNotifier : public UserNotifier {
public:
    // On the session bus.
    explicit DBusUserNotifier(QString appName = QStringLiteral("Kestrune"));
    DBusUserNotifier(const QDBusConnection &connection, QString appName);

    void post(const QString &identifier, const QString &title, const QString &body) override;
    void remove(const QStringList &identifiers) override;

    // Servers that render markup in the body get outside text with its markup characters escaped,
    // so that a name from the network shows as the plain text it is.
    static QString plainBody(const QString &body, bool serverRendersMarkup);

private:
    bool serverRendersMarkup();

    QMutex mutex_;
    QDBusConnection connection_;
    QString appName_;
    QHash<QString, quint32> shownIDs_;
    std::optional<bool> rendersMarkup_;
};
