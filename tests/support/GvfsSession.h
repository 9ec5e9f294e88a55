#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private D-Bus session bus on which GVfs starts on demand, with an unlocked gnome-keyring for the
// logins GVfs keeps. Points this process's DBUS_SESSION_BUS_ADDRESS at it, and GVfs's FUSE folder is
// $XDG_RUNTIME_DIR/gvfs of the environment it is made in (TempHome's). Make it before anything in the
// process talks to D-Bus or GIO: GIO keeps the first session bus it finds for the life of the process.
class GvfsSession {
public:
    GvfsSession();
    ~GvfsSession();
    GvfsSession(const GvfsSession &) = delete;
    GvfsSession &operator=(const GvfsSession &) = delete;

    // Empty when the session runs; otherwise why not.
    QString unavailableReason() const { return reason_; }
    // Empty when GVfs can give mounted shares a local folder (FUSE); otherwise why not.
    QString fuseUnavailableReason() const;
    // $XDG_RUNTIME_DIR/gvfs.
    QString fuseFolder() const { return fuseFolder_; }
    // Whether the FUSE daemon serves fuseFolder() now.
    bool fuseServed() const;

private:
    void stop(QProcess &process);

    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QString reason_;
    QString fuseFolder_;
};
