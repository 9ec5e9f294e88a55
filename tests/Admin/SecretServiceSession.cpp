/*
 * Starts a private D-Bus daemon and then a gnome-keyring on it, and waits until the keyring owns
 * the Secret Service name. The constructor does all of this in order and stops at the first
 * failure, leaving the cause in reason_; an empty reason_ means the session is ready. The bus must
 * answer before its address is published to this process and before the keyring starts, because
 * both depend on it.
 */
#include "SecretServiceSession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {
const QString kDbusDaemon = QStringLiteral("/usr/bin/dbus-daemon");
const QString kDbusSend = QStringLiteral("/usr/bin/dbus-send");
const QString kKeyringDaemon = QStringLiteral("/usr/bin/gnome-keyring-daemon");

// Asks the bus itself whether the name has an owner. A query that takes too long counts as no, so
// the caller simply asks again.
bool secretsNameIsOwned(const QProcessEnvironment &env) {
    QProcess query;
    query.setProcessEnvironment(env);
    query.start(kDbusSend,
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 QStringLiteral("string:org.freedesktop.secrets")});
    if (!query.waitForFinished(30000))
        return false;
    return query.readAllStandardOutput().contains("boolean true");
}
} // namespace

SecretServiceSession::SecretServiceSession() {
    for (const QString &program : {kDbusDaemon, kDbusSend, kKeyringDaemon}) {
        if (!QFile::exists(program)) {
            reason_ = program + QStringLiteral(" is not installed");
            return;
        }
    }
    const QString address = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
    // Without forking, the daemon stays a direct child that stop() can end. The printed address
    // doubles as the sign that the bus is listening.
    bus_.start(kDbusDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(60000) || !bus_.waitForReadyRead(60000)) {
        reason_ = QStringLiteral("dbus-daemon did not start");
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    keyring_.setProcessEnvironment(env);
    keyring_.start(kKeyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                    QStringLiteral("--components=secrets")});
    if (!keyring_.waitForStarted(60000)) {
        reason_ = QStringLiteral("gnome-keyring-daemon did not start");
        return;
    }
    // The login keyring's password, then end of input.
    keyring_.write("kestrune-test\n");
    keyring_.waitForBytesWritten(30000);
    // Closing the channel gives the keyring the end of input it reads up to.
    keyring_.closeWriteChannel();
    // A loaded machine may take many seconds to bring the keyring up.
    const QDeadlineTimer started(60000);
    while (!started.hasExpired()) {
        if (secretsNameIsOwned(env))
            return;
        // A keyring that has already quit will not take the name, so waiting out the minute would
        // be pointless.
        if (keyring_.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    reason_ = QStringLiteral("gnome-keyring-daemon did not take the Secret Service name: ") +
              QString::fromUtf8(keyring_.readAllStandardError());
}

// The keyring is a client of the bus, so it is stopped first.
SecretServiceSession::~SecretServiceSession() {
    stop(keyring_);
    stop(bus_);
}

// Asks politely, then kills after five seconds. A process that never started returns at once,
// which covers a constructor that gave up early.
void SecretServiceSession::stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
