#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

// A private OpenSSH server for tests: /usr/sbin/sshd on 127.0.0.1 on a free port, with its own host
// keys (ed25519 and RSA, made by /usr/bin/ssh-keygen), authorized_keys and configuration in a
// temporary folder. It logs in the account the tests run as (root in CI) by key, and by password
// where the account has one the test knows. Stopped and removed in the destructor.
class SshServer {
public:
    struct Options {
        // Empty lists leave sshd's defaults.
        QStringList ciphers;
        QStringList macs;
        QStringList kexAlgorithms;
        // The host key signature algorithms the server offers (sshd's HostKeyAlgorithms).
        QStringList hostKeyAlgorithms;
        bool passwordAuthentication = true;
        // Extra words after "internal-sftp" on the Subsystem line (for example "-P posix-rename").
        QStringList sftpServerArguments;
        // Another SFTP server program with its arguments, in place of internal-sftp.
        QStringList sftpServerCommand;
        // Accounts let in besides the one the tests run as.
        QStringList extraAllowUsers;
        // How many logins may be under way at once before sshd drops new connections ("start:rate:full"
        // drops from `start` on, `rate` percent of them, all from `full`); sshd's own default is "10:30:100".
        QString maxStartups = QStringLiteral("100");
        // Lines added at the end of the configuration (Match blocks, say).
        QStringList extraConfigLines;
    };

    SshServer();
    explicit SshServer(Options options);
    ~SshServer();
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // Makes the keys and configuration and starts sshd; false with reason() when it cannot run.
    bool start();
    void stop();
    // Starts again on the same port (after new host keys, say).
    bool restart();
    // Writes the configuration anew with `options` and has the running sshd take it up on SIGHUP:
    // sshd starts itself again in place, on the same port, and forgets the connections it counted as
    // still logging in. True once it listens again (its own word, no probe connection).
    bool reconfigure(Options options);
    // Replaces both host keys with new ones; takes effect at the next (re)start.
    bool regenerateHostKeys();
    bool isRunning() const;

    QString reason() const { return reason_; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    // The account the server lets the tests in as: the user the tests run as.
    QString userName() const;
    // A folder inside the server's temporary folder that tests may fill (absolute path).
    QString dataFolder() const;
    QString folder() const { return dir_.path(); }
    // What sshd has written to its standard error so far.
    QString log();

    // Makes a client key pair with ssh-keygen (type "ed25519", "rsa", "ecdsa"; extra arguments such
    // as {"-m", "PEM"} go before the file name), authorizes it unless told otherwise and returns the
    // private key's path, or an empty text on failure.
    QString makeClientKey(const QString &name, const QString &type, const QString &passphrase = QString(),
                          bool authorize = true, const QStringList &extraArguments = {});
    void authorize(const QByteArray &publicKeyLine);
    // The password of userName() when the environment gives one (KESTRUNE_TEST_SSH_PASSWORD); root
    // accounts in CI have none, so password logins are tested only for refusal there.
    static std::optional<QString> knownPassword();

    // Why sshd cannot run here at all, or nothing.
    static std::optional<QString> unavailableReason();

private:
    bool runKeygen(const QStringList &arguments, QString *error);
    bool writeConfig();
    bool launch();
    // Waits for this sshd's "Server listening" line written after `logBefore`.
    bool waitUntilListening(qsizetype logBefore, int milliseconds);
    static quint16 freePort();

    Options options_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString reason_;
    QByteArray log_;
    bool prepared_ = false;
};

// Starts the server or skips the test with the reason.
#define START_SSH_SERVER_OR_SKIP(server)                                                                     \
    do {                                                                                                     \
        if (!(server).start())                                                                               \
            GTEST_SKIP() << "no test SSH server: " << (server).reason().toStdString();                       \
    } while (0)
