#pragma once

#include "SshServer.h"

#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/SendingStations.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <pwd.h>
#include <unistd.h>

// A local account that stands for the Backup Station's user: sshd takes a home folder from the
// account database, so a real account whose home is a temporary folder is the only way to serve a
// home of the test's own. Made with useradd (root only) and removed again with userdel; the home
// folder goes with the temporary folder. No other account's files are touched.
class BackupStationAccount {
public:
    // Why no account can be made here, or nothing.
    static std::optional<QString> unavailableReason() {
        if (::geteuid() != 0)
            return QStringLiteral("the tests do not run as root, and only root can make the Backup Station's "
                                  "test account (sshd reads home folders from the account database)");
        for (const char *tool :
             {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/chpasswd", "/bin/chown"}) {
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                return QStringLiteral("%1 is missing").arg(QString::fromLatin1(tool));
        }
        return std::nullopt;
    }

    // Why no Backup Station can be served here (no account, no sshd, no rsync), or nothing.
    static std::optional<QString> stationUnavailableReason() {
        if (auto why = unavailableReason())
            return why;
        if (auto why = SshServer::unavailableReason())
            return why;
        if (!QFileInfo(QStringLiteral("/usr/bin/rsync")).isExecutable())
            return QStringLiteral("rsync is not installed");
        return std::nullopt;
    }

    BackupStationAccount() {
        name_ = QStringLiteral("kst%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 24; ++i)
            password_ += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
        home_ = dir_.filePath(QStringLiteral("home"));
    }
    ~BackupStationAccount() {
        // Root without its override of file permissions can remove only its own folders' entries, and
        // reads the account's private folders only once they are its own.
        takeBack(home_, 0);
        if (created_) {
            if (run(QStringLiteral("/usr/sbin/userdel"), {name_}) != 0)
                run(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("-f"), name_});
        }
    }
    BackupStationAccount(const BackupStationAccount &) = delete;
    BackupStationAccount &operator=(const BackupStationAccount &) = delete;

    // Lets the account into a test sshd with the keys in its own home; the lines go into its Match block.
    void admitTo(SshServer::Options &options, const QStringList &accountLines = {}) const {
        options.extraAllowUsers << name_;
        options.extraConfigLines << QStringLiteral("Match User %1").arg(name_)
                                 << QStringLiteral("    AuthorizedKeysFile .ssh/authorized_keys");
        for (const QString &line : accountLines)
            options.extraConfigLines << QStringLiteral("    ") + line;
    }

    // Makes the account with its home and password; false with reason() when it cannot. The home stays
    // the test's to fill until giveHomeToAccount().
    bool create() {
        if (!dir_.isValid() || !QDir().mkpath(home_)) {
            reason_ = QStringLiteral("no temporary folder");
            return false;
        }
        // The account must reach its home through the temporary folder.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                               QFileDevice::ExeOther);
        if (run(QStringLiteral("/usr/sbin/useradd"),
                {QStringLiteral("-M"), QStringLiteral("-U"), QStringLiteral("-d"), home_,
                 QStringLiteral("-s"), QStringLiteral("/bin/sh"), name_}) != 0) {
            reason_ = QStringLiteral("useradd failed: ") + error_;
            return false;
        }
        created_ = true;
        if (run(QStringLiteral("/usr/sbin/chpasswd"), {},
                (name_ + QLatin1Char(':') + password_ + '\n').toUtf8()) != 0) {
            reason_ = QStringLiteral("chpasswd failed: ") + error_;
            return false;
        }
        return true;
    }
    // Hands everything in the home folder to the account (after the test wrote files there as root).
    bool giveHomeToAccount() {
        if (run(QStringLiteral("/bin/chown"),
                {QStringLiteral("-R"), name_ + QLatin1Char(':') + name_, home_}) != 0) {
            reason_ = QStringLiteral("chown failed: ") + error_;
            return false;
        }
        return true;
    }

    // The Backup Station's list of the stations that send into the destination, as its model keeps
    // it: their check-ins there and this account's receive log; notices go to the notifier.
    std::unique_ptr<SendingStations> sendingStations(const QString &destination,
                                                     std::shared_ptr<FakeUserNotifier> notifier) const {
        return std::make_unique<SendingStations>(
            StaleAlarm{}, [destination]() -> std::optional<QString> { return destination; },
            home_ + QStringLiteral("/Library/Logs/Quor/receive-push.log"),
            std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                           std::make_shared<MemoryDefaultsStorage>()),
            [notifier](const QString &id, const QString &title, const QString &body) {
                notifier->post(id, title, body);
            },
            [notifier](const QString &id) { notifier->remove({id}); });
    }

    QString name() const { return name_; }
    QString password() const { return password_; }
    QString home() const { return home_; }
    QString reason() const { return reason_; }

private:
    // Gives the entry, and everything beneath it, back to root (a folder before its entries).
    static void takeBack(const QString &path, int depth) {
        if (::lchown(QFile::encodeName(path).constData(), 0, 0) != 0 || depth > 32)
            return;
        const QFileInfo info(path);
        if (!info.isDir() || info.isSymLink())
            return;
        const QStringList entries =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &entry : entries)
            takeBack(path + QLatin1Char('/') + entry, depth + 1);
    }
    int run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray()) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return -1;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        error_ = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir dir_;
    QString name_;
    QString password_;
    QString home_;
    QString reason_;
    QString error_;
    bool created_ = false;
};
