#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private D-Bus session bus with an unlocked gnome-keyring on it, for tests of the real Secret
// Service. Points this process's DBUS_SESSION_BUS_ADDRESS at it; start it before anything in the
// process talks to D-Bus.
class SecretServiceSession {
public:
    SecretServiceSession();
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession &) = delete;
    SecretServiceSession &operator=(const SecretServiceSession &) = delete;

    // Empty when the session runs; otherwise why not (for a skip message).
    QString unavailableReason() const { return reason_; }

private:
    void stop(QProcess &process);

    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QString reason_;
};
