#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

// A private Samba server for tests: /usr/sbin/smbd on 127.0.0.1 on a free port, with its own smb.conf,
// password database (tdbsam), lock, state and cache folders in a temporary folder, so nothing of the
// machine's own Samba is read or written. It serves the share "photos" (a folder inside the temporary
// folder) to the account the tests run as, with a password made up for the run, and to nobody else.
class SambaServer {
public:
    SambaServer();
    ~SambaServer();
    SambaServer(const SambaServer &) = delete;
    SambaServer &operator=(const SambaServer &) = delete;

    // Writes the configuration, adds the user and starts smbd; false with reason() when it cannot run.
    bool start();
    void stop();
    bool isRunning() const;

    QString reason() const { return reason_; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    QString shareName() const { return QStringLiteral("photos"); }
    // "smb://127.0.0.1:<port>/photos"; the server answers on ::1 as well.
    QString shareURL() const;
    QString userName() const;
    QString password() const { return password_; }
    // The folder the share serves.
    QString shareFolder() const;
    // Gives the account a new password, as a server's owner would; false with reason() when it fails.
    bool changePassword(const QString &newPassword);
    // Stops smbd and starts it again on the same port, as a server's restart does: every session
    // ends, and a client that still holds the share must log in anew. False with reason() when it fails.
    bool restart();
    // Stops every smbd process (the server and the one serving each client) with SIGSTOP, as a server
    // that hangs: connections stay open and nothing answers. False when no server runs.
    bool freeze();
    // SIGCONT to the same processes; harmless when nothing is frozen.
    void thaw();
    // Lines added to the share's section from the next start (or restart) on: "force user = nobody\n",
    // say, to have permission bits refuse a folder to a server that runs as root.
    void setShareOptions(const QString &lines) { shareOptions_ = lines; }
    // What smbd has written so far.
    QString log();

    // A free TCP port on 127.0.0.1 (nothing listens there when this returns).
    static quint16 freePort();

private:
    bool writeConfig();
    bool addUser();
    bool runSmbpasswd(const QStringList &options);

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString password_;
    QString shareOptions_;
    QString reason_;
    QByteArray log_;
};

// Starts the server or skips the test with the reason.
#define START_SAMBA_SERVER_OR_SKIP(server)                                                                   \
    do {                                                                                                     \
        if (!(server).start())                                                                               \
            GTEST_SKIP() << "no test Samba server: " << (server).reason().toStdString();                     \
    } while (0)
