#include "../RemoteStation/BackupStationAccount.h"
#include "ChildTestRun.h"
#include "LogCapture.h"
#include "SilentAddress.h"
#include "SshServer.h"
#include "StationFixture.h"
#include "TestFiles.h"

#include "Platform/FakeHostNames.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/TcpPortProbe.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "Settings/HostIdentity.h"
#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/ServerDiscovery.h"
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
        // A busy machine's sshd may take longer than a person would wait to log anyone in.
        configuration.pairingConnectSeconds = 180;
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
    // The connections sshd took so far: at LogLevel VERBOSE it logs "Connection from" for each, once its
    // log has stopped growing (read for at most 10 seconds).
    int acceptedConnections() {
        int count = -1;
        int unchanged = 0;
        for (int look = 0; look < 100 && unchanged < 3; ++look) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(100);
            const int now = int(server->log().count(QStringLiteral("Connection from ")));
            unchanged = now == count ? unchanged + 1 : 0;
            count = now;
        }
        return count;
    }
    RemoteStationModel::Link testedLink() {
        model->testLink();
        waitFor([this] { return model->link().kind != RemoteStationModel::Link::Kind::checking; }, 60000);
        return model->link();
    }

    // Logins, pings and the sheet's SFTP browser on a machine that may be busy.
    AmpleSSHTimeLimits ampleLimits;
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

// The Backup Station's host key changes: sends are refused until a person, in the pairing sheet, has
// seen the recorded and the new key side by side and confirmed the new one.
TEST_F(ReachingBackupStation, ChangedHostKeyThePairingSheetShowsBothKeysAndSendsGoOnAfterConfirmation) {
    resolver->script("Backup Mac", ResolvedService{"Backup-Mac.local", "127.0.0.1", server->port()});
    auto recorded = [&] {
        return TrevantaKit::KnownHostsFile::recordedKeys(
            SSHKey::knownHostsURL(),
            TrevantaKit::StationAddresses::hostKeyAlias(QStringLiteral("backup-mac.local"), server->port()));
    };
    FakeServiceBrowser browser;
    auto probe = std::make_shared<FakePortProbe>();
    TrevantaKit::ServerDiscovery discovery(browser, probe, resolver);
    RemoteStationPairSheetModel sheet(*model, discovery);
    sheet.shown();
    browser.publish("_ssh._tcp", {{"Backup Mac", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitFor(
        [&] { return !discovery.servers().isEmpty() && discovery.servers().first().hostname.has_value(); }));

    // Pairs through the sheet, answering its host-key question as told; the outcome's message.
    auto pairThroughSheet = [&](bool trust,
                                TrevantaKit::SFTPSession::HostKeyPrompt *shown) -> std::optional<QString> {
        sheet.activate("Backup Mac");
        sheet.setUser(account->name());
        sheet.setPassword(account->password());
        sheet.setStationName(QStringLiteral("Studio"));
        sheet.goToFolder();
        if (!waitFor([&] {
                return sheet.pendingHostKey().has_value() || (sheet.browser() && sheet.browser()->path());
            }))
            return QStringLiteral("no question and no folder");
        if (sheet.pendingHostKey()) {
            *shown = *sheet.pendingHostKey();
            sheet.answerHostKey(trust);
        }
        if (!trust) {
            waitFor([&] { return sheet.browser() && !sheet.browser()->isLoading(); }, 60000);
            sheet.backToLogin();
            return QStringLiteral("not trusted");
        }
        if (!waitFor(
                [&] { return sheet.browser() && sheet.browser()->path() && sheet.lookedForBackupFolder(); }))
            return QStringLiteral("the folder step did not load");
        sheet.setBrowserSelection(destination);
        sheet.setOwnFolder(true);
        sheet.sendHere();
        if (!waitFor([&] { return !sheet.isBusy(); }))
            return QStringLiteral("pairing did not finish");
        return sheet.message();
    };

    TrevantaKit::SFTPSession::HostKeyPrompt first;
    ASSERT_FALSE(pairThroughSheet(true, &first));
    EXPECT_FALSE(first.changed);
    ASSERT_TRUE(sendOne(QStringLiteral("first.jpg"))) << model->phase().text.toStdString();
    const QString before = recorded().value(0).fingerprint;

    ASSERT_TRUE(server->regenerateHostKeys());
    ASSERT_TRUE(server->restart()) << server->reason().toStdString();
    EXPECT_FALSE(sendOne(QStringLiteral("refused.jpg"))) << "a send takes no changed key unattended";
    EXPECT_TRUE(model->phase().text.contains(QStringLiteral("NOT THE SAME COMPUTER")) ||
                model->link().text.contains(QStringLiteral("NOT THE SAME COMPUTER")))
        << model->phase().text.toStdString();

    TrevantaKit::SFTPSession::HostKeyPrompt declined;
    ASSERT_EQ(pairThroughSheet(false, &declined), QStringLiteral("not trusted"));
    EXPECT_TRUE(declined.changed);
    EXPECT_EQ(declined.recordedFingerprint, before);
    EXPECT_NE(declined.fingerprint, before);
    ASSERT_EQ(recorded().size(), 1);
    EXPECT_EQ(recorded().first().fingerprint, before) << "Don't Trust keeps the recorded key";
    EXPECT_FALSE(sendOne(QStringLiteral("still-refused.jpg")));

    TrevantaKit::SFTPSession::HostKeyPrompt confirmed;
    const std::optional<QString> paired = pairThroughSheet(true, &confirmed);
    ASSERT_FALSE(paired) << paired->toStdString();
    EXPECT_TRUE(confirmed.changed);
    EXPECT_EQ(confirmed.recordedFingerprint, before);
    ASSERT_EQ(recorded().size(), 1);
    EXPECT_EQ(recorded().first().fingerprint, confirmed.fingerprint);
    EXPECT_TRUE(sendOne(QStringLiteral("after.jpg"))) << model->phase().text.toStdString();
    sheet.closed();
}

// sshd counts every connection against its limit on logins under way (MaxStartups): a send to a station
// stored by name opens no connection of its own beside its steps' logins, however many addresses the
// name has, and so costs sshd no more than a send to its address.
TEST_F(ReachingBackupStation, ASendByNameCostsSshdNoMoreConnectionsThanOneByAddress) {
    ASSERT_FALSE(pair());
    const int beforeByName = acceptedConnections();
    // Nobody listens on ::1 at the station's port; 127.0.0.1 answers.
    EXPECT_TRUE(sendOne(QStringLiteral("by-name.jpg"))) << model->phase().text.toStdString();
    const int byName = acceptedConnections() - beforeByName;

    model->updateSettings([this](RemoteStationSettings &s) { s.backupStation->host = server->host(); });
    // Its key on record under the address too, as pairing by the address would leave it.
    QFile record(SSHKey::knownHostsURL());
    ASSERT_TRUE(record.open(QIODevice::Append));
    record.write(ChildTestRun::knownHostsLines(
        TrevantaKit::StationAddresses::hostKeyAlias(server->host(), server->port()), server->folder()));
    record.close();
    const int beforeByAddress = acceptedConnections();
    EXPECT_TRUE(sendOne(QStringLiteral("by-address.jpg"))) << model->phase().text.toStdString();
    const int byAddress = acceptedConnections() - beforeByAddress;
    EXPECT_EQ(byAddress, 1) << "one connection for the ping, the listings, the rsync and the check-in";
    EXPECT_LE(byName, byAddress) << byName << " connections by name, " << byAddress << " by address";
}

// The first address of the name never answers (nothing routes there): the send waits for it once, at
// its first step, and every later step goes to the address that answered. The log names the silent
// address although the send got through.
TEST_F(ReachingBackupStation, ASilentFirstAddressIsWaitedForOncePerSend) {
    ASSERT_FALSE(pair());
    const SilentAddress silent(server->port());
    if (!silent.isSilent())
        GTEST_SKIP() << "no silent loopback address at the station's port";
    resolver->scriptHost(QStringLiteral("backup-mac.local"),
                         {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")});
    LogCapture log;
    EXPECT_TRUE(sendOne(QStringLiteral("one.jpg"))) << model->phase().text.toStdString();
    const QStringList named = log.messages(QStringLiteral("reach")).filter(QStringLiteral("couldn't reach"));
    ASSERT_EQ(named.size(), 1) << named.join('\n').toStdString();
    EXPECT_TRUE(named.first().startsWith(
        QStringLiteral("couldn't reach Backup-Mac.local at 127.0.0.2:%1 — ").arg(server->port())))
        << named.first().toStdString();
    EXPECT_TRUE(log.messages(QStringLiteral("send")).filter(QStringLiteral("send finished (")).size() == 1)
        << log.messages(QStringLiteral("send")).join('\n').toStdString();
}

} // namespace

// The computer's system-wide known_hosts (here a private copy of /etc/ssh, seen by this test alone)
// holds the Backup Station's new key while the program's record holds the old one: ssh reads the
// program's record only, so the send is refused as the ping reads a changed key, and nothing is sent.
TEST_F(ReachingBackupStation, SystemKnownHostsKeyDoesNotLetASendThrough) {
    if (const auto why = ChildTestRun::privateSystemSSHUnavailable())
        GTEST_SKIP() << why->toStdString();
    if (ChildTestRun::ranWithPrivateSystemSSH())
        return;
    ASSERT_TRUE(ChildTestRun::inPrivateSystemSSH());
    ASSERT_FALSE(pair());
    ASSERT_TRUE(sendOne(QStringLiteral("a.JPG")));
    ASSERT_TRUE(server->regenerateHostKeys());
    ASSERT_TRUE(server->restart()) << server->reason().toStdString();
    ASSERT_TRUE(ChildTestRun::writeSystemKnownHosts(ChildTestRun::knownHostsLines(
        TrevantaKit::StationAddresses::hostKeyAlias(QStringLiteral("Backup-Mac.local"), server->port()),
        server->folder())));

    EXPECT_FALSE(sendOne(QStringLiteral("b.JPG"))) << "a send went through";
    EXPECT_TRUE(QFileInfo::exists(local.filePath(QStringLiteral("Captures/b.JPG"))));
    EXPECT_EQ(model->link(), RSyncSendEngine::linkState(SSHStation::LoginResult::hostKeyChanged()));
    EXPECT_EQ(testedLink(), RSyncSendEngine::linkState(SSHStation::LoginResult::hostKeyChanged()));
}

// The Backup Station's key changed while the Remote Station's record of host keys can't be read (a
// folder stands in its place): the link test is not "online" and names the file, a send sends nothing,
// and pairing again is refused with the same words before any key is asked about.
TEST_F(ReachingBackupStation, UnreadableKnownHostsRefuseSendsLinkTestsAndPairing) {
    ASSERT_FALSE(pair());
    ASSERT_TRUE(sendOne(QStringLiteral("a.JPG")));
    ASSERT_TRUE(server->regenerateHostKeys());
    ASSERT_TRUE(server->restart()) << server->reason().toStdString();
    const QString path = SSHKey::knownHostsURL();
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".kept")));
    ASSERT_TRUE(QDir().mkdir(path));

    const RemoteStationModel::Link link = testedLink();
    EXPECT_EQ(link.kind, RemoteStationModel::Link::Kind::offline);
    EXPECT_TRUE(link.text.contains(path)) << link.text.toStdString();
    EXPECT_FALSE(sendOne(QStringLiteral("b.JPG"))) << "a send went through";

    std::optional<std::optional<QString>> outcome;
    int asked = 0;
    const BackupStationTarget target{account->name(), QStringLiteral("Backup-Mac.local"),
                                     server->port(),  QStringLiteral("Backup Mac"),
                                     QString(),       QStringLiteral("Studio")};
    model->pair(
        target, account->password(), [&](const std::optional<QString> &error) { outcome = error; },
        [&](const TrevantaKit::SFTPSession::HostKeyPrompt &) {
            ++asked;
            return true;
        });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value()) << "pairing went through";
    EXPECT_TRUE((*outcome)->contains(path)) << (*outcome)->toStdString();
    EXPECT_EQ(asked, 0) << "a key was asked about that can't be checked";
}
