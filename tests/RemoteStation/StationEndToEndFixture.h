#pragma once

#include "BackupStationAccount.h"
#include "ChildTestRun.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "SshServer.h"
#include "TestFiles.h"

#include "Platform/FakeClock.h"
#include "Platform/FakeHostNames.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/TcpPortProbe.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/LinkError.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendingStations.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "Settings/HostIdentity.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

inline bool waitUntil(const std::function<bool()> &condition, int milliseconds = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

inline int modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

inline void setModified(const QString &path, const QDateTime &when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// One computer plays both roles: the Backup Station is a test account whose home is a temporary
// folder, served by a real sshd on 127.0.0.1; the Remote Station is this process, whose HOME is
// another temporary folder (the test main's).
class StationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = BackupStationAccount::stationUnavailableReason())
            GTEST_SKIP() << why->toStdString();
        account = std::make_unique<BackupStationAccount>();
        ASSERT_TRUE(account->create()) << account->reason().toStdString();

        SshServer::Options options;
        configureServer(options);
        account->admitTo(options);
        serverOptions = options;
        server = std::make_unique<SshServer>(options);
        START_SSH_SERVER_OR_SKIP(*server);

        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        HostIdentity::setShared(hostNames);

        // The Backup Station's side: a destination, and receive.json that says where it is.
        destination = account->home() + QStringLiteral("/Backups");
        ASSERT_TRUE(QDir().mkpath(destination));
        ReceiveInfo::publish(destination, QStringLiteral("Kestrune v1.0 (1)"), account->home());
        ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();

        RSyncSendEngine::Configuration configuration;
        configuration.keyPath = SSHKey::stationKeyURL();
        configuration.knownHostsPath = SSHKey::knownHostsURL();
        configuration.publicKey = [] { return SSHKey::stationPublicKey(); };
        configuration.helperScript = [] { return BackupStationPairing::builtInHelperScript(); };
        configuration.portProbe = std::make_shared<TcpPortProbe>();
        // No test here is about pairing's login limit (the pairing tests prove it against a silent
        // server): a loaded machine's sshd may take several seconds from the host key to the SFTP
        // service, so the limit these tests set leaves plenty of room.
        configuration.pairingConnectSeconds = 180;
        engine = std::make_shared<RSyncSendEngine>(configuration);
        model = std::make_unique<RemoteStationModel>(std::make_shared<UserDefaults>(
            QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>()));
        model->setEngine(engine);
    }
    void TearDown() override {
        HostIdentity::setShared(nullptr);
        SSHProcess::setRunner(nullptr);
        if (server)
            server->stop();
    }

    // Changes to the server's settings before it starts.
    virtual void configureServer(SshServer::Options &) {}

    BackupStationTarget target() const {
        return BackupStationTarget{account->name(), server->host(),
                                   server->port(),  QStringLiteral("Backup Mac"),
                                   QString(),       QStringLiteral("Studio")};
    }
    // Pairs; the fingerprint shown is recorded and trusted when `trust` is true.
    std::optional<QString> pair(bool trust = true) {
        std::optional<std::optional<QString>> outcome;
        model->pair(
            target(), account->password(), [&](const std::optional<QString> &error) { outcome = error; },
            [this, trust](const TrevantaKit::SFTPSession::HostKeyPrompt &prompt) {
                shownFingerprint = prompt.fingerprint;
                return trust;
            });
        if (!waitUntil([&] { return outcome.has_value(); }, 120000))
            return QStringLiteral("pairing did not finish");
        return *outcome;
    }
    QString stationFolder() const { return destination + QStringLiteral("/Studio"); }
    // A folder holding one photo a month old, deleted here a day after the Backup Station has it; sent
    // under `arrivesAs` where one is given.
    QString addFolderWithOldPhoto(const std::optional<QString> &arrivesAs = std::nullopt) {
        const QString captures = local.filePath(QStringLiteral("Captures"));
        TestFiles::writeFile(captures + QStringLiteral("/a.jpg"), "first photo");
        setModified(captures + QStringLiteral("/a.jpg"), QDateTime::currentDateTimeUtc().addDays(-30));
        model->updateSettings([&](RemoteStationSettings &s) {
            SendFolder folder;
            folder.id = QUuid::createUuid();
            folder.path = captures;
            folder.arrivesAs = arrivesAs;
            s.folders << folder;
            s.deleteEnabled = true;
            s.deleteAfterDays = 1;
        });
        return captures;
    }
    QString sshRun(const QStringList &extra, const QString &command, int *status) const {
        QProcess ssh;
        SSHBackupStationLink link(*model->settings().backupStation, SSHKey::stationKeyURL(),
                                  SSHKey::knownHostsURL());
        ssh.start(QStringLiteral("/usr/bin/ssh"),
                  link.sshOptions() + extra + QStringList{link.loginWord()} +
                      (command.isNull() ? QStringList() : QStringList{command}));
        ssh.closeWriteChannel();
        if (!ssh.waitForFinished(30000))
            ssh.kill();
        ssh.waitForFinished(5000);
        *status = ssh.exitCode();
        return QString::fromUtf8(ssh.readAllStandardOutput() + ssh.readAllStandardError());
    }

    std::unique_ptr<BackupStationAccount> account;
    SshServer::Options serverOptions;
    std::unique_ptr<SshServer> server;
    std::shared_ptr<FakeHostNames> hostNames;
    QString destination;
    std::shared_ptr<RSyncSendEngine> engine;
    std::unique_ptr<RemoteStationModel> model;
    QString shownFingerprint;
    QTemporaryDir local;
};

} // namespace
