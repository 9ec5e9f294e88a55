/*
 * Shows and closes desktop notifications by blocking D-Bus calls, with one mutex held for the
 * whole of each post or removal. A post looks up the server's number for the identifier, escapes
 * the body if the server renders markup, and stores the number that comes back; a removal takes
 * that number out and asks the server to close it. Because the lock covers the calls too, a second
 * thread waits until the first has its answers.
 */
#include "Platform/DBusUserNotifier.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QMutexLocker>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A notification server that hangs must not hold the caller for long.
constexpr int kCallTimeoutMs = 3000;
// The server's default time before a banner goes.
constexpr int kDefaultExpiry = -1;

QDBusMessage makeCall(const QString &method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}
} // namespace

DBusUserNotifier::DBusUserNotifier(QString appName)
    : DBusUserNotifier(QDBusConnection::sessionBus(), std::move(appName)) {}

DBusUserNotifier::DBusUserNotifier(const QDBusConnection &connection, QString appName)
    : connection_(connection), appName_(std::move(appName)) {}

QString DBusUserNotifier::plainBody(const QString &body, bool serverRendersMarkup) {
    return serverRendersMarkup ? body.toHtmlEscaped() : body;
}

// Runs with mutex_ already held by post, so it must not lock again: the mutex is not recursive.
// The first valid answer is kept for the life of the object, and later posts then need one call
// instead of two.
bool DBusUserNotifier::serverRendersMarkup() {
    if (rendersMarkup_)
        return *rendersMarkup_;
    const QDBusReply<QStringList> reply =
        connection_.call(makeCall(QStringLiteral("GetCapabilities")), QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return true; // Unknown: escaping is the safe assumption; ask again next time.
    rendersMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    return *rendersMarkup_;
}

void DBusUserNotifier::post(const QString &identifier, const QString &title, const QString &body) {
    QMutexLocker lock(&mutex_);
    QDBusMessage call = makeCall(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kestrune"));
    // An identifier without a number sends 0, which asks the server for a new notification; any
    // other number replaces the one shown under it. The number must stay unsigned to fit the
    // Notify signature.
    call << appName_ << shownIDs_.value(identifier, 0u) << QString() << title
         << plainBody(body, serverRendersMarkup()) << QStringList() << hints << kDefaultExpiry;
    const QDBusReply<quint32> reply = connection_.call(call, QDBus::Block, kCallTimeoutMs);
    // On failure the stored number stays as it was, so the next post under this identifier still
    // tries to replace the earlier notification.
    if (!reply.isValid()) {
        Log::shared().debug(QStringLiteral("app"), QStringLiteral("notification %1: not shown — %2")
                                                       .arg(LogEscape::escaped(identifier),
                                                            LogEscape::escaped(reply.error().message())));
        return;
    }
    shownIDs_.insert(identifier, reply.value());
}

void DBusUserNotifier::remove(const QStringList &identifiers) {
    QMutexLocker lock(&mutex_);
    for (const QString &identifier : identifiers) {
        const auto found = shownIDs_.constFind(identifier);
        if (found == shownIDs_.cend())
            continue;
        QDBusMessage call = makeCall(QStringLiteral("CloseNotification"));
        // The number is copied into the message before the erase, because erasing invalidates the
        // iterator. With the entry gone, a later post under the same identifier starts a new
        // notification.
        call << found.value();
        shownIDs_.erase(found);
        // Closing one the person already dismissed is harmless; the answer changes nothing.
        connection_.call(call, QDBus::Block, kCallTimeoutMs);
    }
}
