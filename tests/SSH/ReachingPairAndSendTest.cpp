#include "../RemoteStation/BackupStationAccount.h"
#include "SshServer.h"
#include "TestFiles.h"

#include "Platform/FakeHostNames.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/TcpPortProbe.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "Settings/HostIdentity.h"
#include "TrevantaKit/StationAddresses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &condition, int milliseconds = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

// A Backup Station (a test account behind a real sshd on 127.0.0.1) that this computer knows only
// by the name discovery announced, "Backup-Mac.local": the in-memory discovery daemon resolves it,
// the system resolver doesn't.
class ReachingBackupStation : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = BackupStationAccount::stationUnavailableReason())
            GTEST_SKIP() << why->toStdString();
        account = std::make_unique<BackupStationAccount>();
        ASSERT_TRUE(account->create()) << account->reason().toStdString();
        SshServer::Options options;
        account->admitTo(options);
        server = std::make_unique<SshServer>(options);
        START_SSH_SERVER_OR_SKIP(*server);
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        HostIdentity::setShared(std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac")));
        TrevantaKit::StationAddresses::setShared(std::make_shared<TrevantaKit::StationAddresses>(resolver));
        // Nobody listens on ::1 at the station's port: the IPv4 address behind it answers.
        resolver->scriptHost(QStringLiteral("backup-mac.local"),
                             {QStringLiteral("::1"), QStringLiteral("127.0.0.1")});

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
        engine = std::make_shared<RSyncSendEngine>(configuration);
        model = std::make_unique<RemoteStationModel>(std::make_shared<UserDefaults>(
            QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>()));
        model->setEngine(engine);
        QFile::remove(SSHKey::knownHostsURL());
    }
    void TearDown() override {
        TrevantaKit::StationAddresses::setShared(nullptr);
        HostIdentity::setShared(nullptr);
        SSHProcess::setRunner(nullptr);
        if (server)
            server->stop();
    }
    std::optional<QString> pair() {
        std::optional<std::optional<QString>> outcome;
        const BackupStationTarget target{account->name(), QStringLiteral("Backup-Mac.local"),
                                         server->port(),  QStringLiteral("Backup Mac"),
                                         QString(),       QStringLiteral("Studio")};
        model->pair(
            target, account->password(), [&](const std::optional<QString> &error) { outcome = error; },
            [](const TrevantaKit::SFTPSession::HostKeyPrompt &) { return true; });
        if (!waitFor([&] { return outcome.has_value(); }))
            return QStringLiteral("pairing did not finish");
        return *outcome;
    }
    // Sends one old file and says whether it arrived.
    bool sendOne(const QString &name) {
        const QString captures = local.filePath(QStringLiteral("Captures"));
        TestFiles::writeFile(captures + QLatin1Char('/') + name, "photo");
        QFile file(captures + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30), QFileDevice::FileModificationTime);
        file.close();
        if (model->settings().folders.isEmpty())
            model->updateSettings([&](RemoteStationSettings &s) {
                SendFolder folder;
                folder.id = QUuid::createUuid();
                folder.path = captures;
                s.folders << folder;
            });
        model->send(QStringLiteral("manual"));
        EXPECT_TRUE(
            waitFor([this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; }));
        return QFileInfo::exists(destination + QStringLiteral("/Studio/") + name);
    }
    RemoteStationModel::Link testedLink() {
        model->testLink();
        waitFor([this] { return model->link().kind != RemoteStationModel::Link::Kind::checking; }, 60000);
        return model->link();
    }

    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
    std::unique_ptr<BackupStationAccount> account;
    std::unique_ptr<SshServer> server;
    QString destination;
    std::shared_ptr<RSyncSendEngine> engine;
    std::unique_ptr<RemoteStationModel> model;
    QTemporaryDir local;
};

TEST_F(ReachingBackupStation, PairingAndSendsResolveTheNameAtEachUseAndCheckTheKeyUnderIt) {
    ASSERT_FALSE(pair());
    ASSERT_TRUE(model->settings().backupStation.has_value());
    EXPECT_EQ(model->settings().backupStation->host, QStringLiteral("Backup-Mac.local"))
        << "the name is stored, never an address";
    EXPECT_TRUE(SSHKey::isKnownHost(QStringLiteral("backup-mac.local"), server->port()));
    EXPECT_FALSE(SSHKey::isKnownHost(server->host(), server->port()));
    EXPECT_EQ(testedLink(), RemoteStationModel::Link::online());
    EXPECT_TRUE(sendOne(QStringLiteral("first.jpg"))) << model->phase().text.toStdString();

    // The station's address changed since pairing: it still gets through, its key still checked.
    const int asked = resolver->hostRequests().size();
    resolver->scriptHost(QStringLiteral("backup-mac.local"), {QStringLiteral("::ffff:127.0.0.1")});
    EXPECT_TRUE(sendOne(QStringLiteral("second.jpg"))) << model->phase().text.toStdString();
    EXPECT_GT(resolver->hostRequests().size(), asked) << "resolved again for the send";

    // Another computer at the same name: refused.
    ASSERT_TRUE(server->regenerateHostKeys());
    ASSERT_TRUE(server->restart());
    const RemoteStationModel::Link link = testedLink();
    EXPECT_EQ(link.kind, RemoteStationModel::Link::Kind::offline);
    EXPECT_TRUE(link.text.startsWith(QStringLiteral("NOT THE SAME COMPUTER"))) << link.text.toStdString();
    EXPECT_FALSE(sendOne(QStringLiteral("third.jpg")));
}

} // namespace
