// Pairing against a real sshd and a real account: stations pairing at the same moment, a pairing
// that fails after its key went in, and host-key questions answered after the login's time limit.
#include "BackupStationAccount.h"
#include "LogCapture.h"
#include "SshServer.h"
#include "TestFiles.h"

#include "Platform/FakeHostNames.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/TcpPortProbe.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendingStations.h"
#include "SSH/PreLoginRetry.h"
#include "SSH/RemoteModes.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SSH/StationKeyInstaller.h"
#include "Settings/HostIdentity.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/TransferError.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace {

// The pairing login limit of a test that is not about that limit: several stations logging in at once
// on a loaded machine may each take several seconds from the host key to the SFTP service.
constexpr qint64 kRoomyConnectSeconds = 180;

bool waitFor(const std::function<bool()> &condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

// A confirmation that trusts the key after the person has looked at it for a while.
TrevantaKit::SFTPSession::HostKeyConfirmation slowYes(int milliseconds) {
    return [milliseconds](const TrevantaKit::SFTPSession::HostKeyPrompt &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return true;
    };
}

// One Remote Station: its own key pair and known-hosts file, its engine and its model.
struct Station {
    QTemporaryDir dir;
    QString name;
    QString keyPath;
    QString knownHosts;
    std::shared_ptr<RSyncSendEngine> engine;
    std::unique_ptr<RemoteStationModel> model;
    std::optional<std::optional<QString>> outcome;

    bool make(const QString &stationName, qint64 connectSeconds) {
        name = stationName;
        keyPath = dir.filePath(QStringLiteral("station_ed25519"));
        knownHosts = dir.filePath(QStringLiteral("known_hosts"));
        QProcess keygen;
        keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                      QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                      QStringLiteral("station ") + stationName, QStringLiteral("-f"), keyPath});
        if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
            return false;
        RSyncSendEngine::Configuration configuration;
        configuration.keyPath = keyPath;
        configuration.knownHostsPath = knownHosts;
        const QString publicKey =
            QString::fromUtf8(TestFiles::readFile(keyPath + QStringLiteral(".pub"))).trimmed();
        configuration.publicKey = [publicKey] { return publicKey; };
        configuration.helperScript = [] { return BackupStationPairing::builtInHelperScript(); };
        configuration.portProbe = std::make_shared<TcpPortProbe>();
        configuration.pairingConnectSeconds = connectSeconds;
        engine = std::make_shared<RSyncSendEngine>(configuration);
        model = std::make_unique<RemoteStationModel>(std::make_shared<UserDefaults>(
            QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>()));
        model->setEngine(engine);
        return true;
    }
};

// A connection that never logs in: with MaxStartups 1 it holds sshd's only place for a login under
// way, so that sshd drops every new connection before login until it is let go.
bool holdOnlyStartup(QTcpSocket &holder, const SshServer &server) {
    holder.connectToHost(server.host(), server.port());
    // sshd greets a connection it took.
    return holder.waitForConnected(10000) && holder.waitForReadyRead(10000);
}

int permissionBitsOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

const QString kRetried = QStringLiteral(
    "Backup Mac closed the connection before login (it is busy with other logins) — trying again after a "
    "short pause");

class PairingTogether : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = BackupStationAccount::unavailableReason())
            GTEST_SKIP() << why->toStdString();
        if (const auto why = SshServer::unavailableReason())
            GTEST_SKIP() << why->toStdString();
        account = std::make_unique<BackupStationAccount>();
        ASSERT_TRUE(account->create()) << account->reason().toStdString();
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        HostIdentity::setShared(std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac")));
        destination = account->home() + QStringLiteral("/Backups");
        ASSERT_TRUE(QDir().mkpath(destination));
        ReceiveInfo::publish(destination, QStringLiteral("Kestrune v1.0 (1)"), account->home());
        ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();
    }
    void TearDown() override {
        HostIdentity::setShared(nullptr);
        SSHProcess::setRunner(nullptr);
        if (server)
            server->stop();
    }

    // Starts sshd; the lines go into the account's own Match block.
    bool startServer(const QStringList &accountLines = {}, const QStringList &sftpCommand = {},
                     const QString &maxStartups = QString()) {
        SshServer::Options options;
        if (!maxStartups.isEmpty())
            options.maxStartups = maxStartups;
        account->admitTo(options, accountLines);
        options.sftpServerCommand = sftpCommand;
        server = std::make_unique<SshServer>(options);
        return server->start();
    }
    BackupStationTarget target(const QString &stationName) const {
        return BackupStationTarget{account->name(), server->host(),
                                   server->port(),  QStringLiteral("Backup Mac"),
                                   QString(),       stationName};
    }
    TrevantaKit::TransferSite passwordSite(qint64 limitSeconds) const {
        return TrevantaKit::TransferSite(
            QUuid::createUuid(), QStringLiteral("backup"), TrevantaKit::TransferProtocolKind::sftp,
            server->host(), server->port(), account->name(), TrevantaKit::TransferSite::AuthMethod::password,
            QString(), QString(), limitSeconds);
    }
    // Paired under that name into `folder` on the Backup Station, its host key confirmed.
    void pairInto(Station &station, const QString &name, const QString &folder) {
        BackupStationTarget into = target(name);
        into.remoteRoot = folder;
        station.model->pair(
            into, account->password(),
            [&station](const std::optional<QString> &error) { station.outcome = error; }, slowYes(0));
        ASSERT_TRUE(waitFor([&] { return station.outcome.has_value(); }, 120000));
        ASSERT_EQ(*station.outcome, std::nullopt) << station.outcome->value_or(QString()).toStdString();
    }
    void startPairing(Station &station, const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) {
        station.model->pair(
            target(station.name), account->password(),
            [&station](const std::optional<QString> &error) { station.outcome = error; }, confirm);
    }
    QString keysText() const {
        return QString::fromUtf8(
            TestFiles::readFile(account->home() + QStringLiteral("/.ssh/authorized_keys")));
    }

    std::unique_ptr<BackupStationAccount> account;
    std::unique_ptr<SshServer> server;
    QString destination;
};

TEST_F(PairingTogether, StationsPairingAtTheSameMomentAllGetIn) {
    if (!startServer())
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    constexpr int kStations = 4;
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 0; i < kStations; ++i) {
        stations.push_back(std::make_unique<Station>());
        ASSERT_TRUE(stations.back()->make(QStringLiteral("Cam %1").arg(i), kRoomyConnectSeconds));
    }
    for (auto &station : stations)
        startPairing(*station, slowYes(0));
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(stations.begin(), stations.end(),
                               [](const auto &s) { return s->outcome.has_value(); });
        },
        240000));

    const QString keys = keysText();
    for (const auto &station : stations) {
        ASSERT_EQ(*station->outcome, std::nullopt)
            << station->name.toStdString() << ": " << station->outcome->value_or(QString()).toStdString();
        EXPECT_TRUE(keys.contains(QStringLiteral(" kestrune-station:") + station->name + QLatin1Char('\n')))
            << station->name.toStdString();
        // Each key still logs in once every pairing is over.
        const auto ping = SSHBackupStationLink(*station->model->settings().backupStation, station->keyPath,
                                               station->knownHosts)
                              .ping();
        ASSERT_TRUE(ping.has_value());
        EXPECT_EQ(ping->kind(), SSHStation::LoginResult::Kind::ok) << station->name.toStdString();
    }
    EXPECT_EQ(keys.count(QLatin1Char('\n')), kStations);
    EXPECT_FALSE(QFileInfo::exists(BackupStationPairing::lockPath(account->home())));
}

TEST_F(PairingTogether, AFailedPairingTakesOutOnlyItsOwnLine) {
    // The server takes no ed25519 key from this account, so the key just installed can't log in.
    if (!startServer({QStringLiteral("PubkeyAcceptedAlgorithms rsa-sha2-512,rsa-sha2-256")}))
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    const QByteArray before = "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQCother someone@elsewhere\n"
                              "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIother kestrune-station:Other\n";
    ASSERT_TRUE(QDir().mkpath(account->home() + QStringLiteral("/.ssh")));
    TestFiles::writeFile(account->home() + QStringLiteral("/.ssh/authorized_keys"), before);
    ASSERT_TRUE(account->giveHomeToAccount());

    Station station;
    ASSERT_TRUE(station.make(QStringLiteral("Studio"), kRoomyConnectSeconds));
    startPairing(station, slowYes(0));
    ASSERT_TRUE(waitFor([&] { return station.outcome.has_value(); }, 120000));
    ASSERT_TRUE(station.outcome->has_value()) << "the pairing failed";
    EXPECT_TRUE(station.outcome->value().contains(QStringLiteral("didn’t accept the key just installed")))
        << station.outcome->value().toStdString();
    EXPECT_EQ(keysText().toUtf8(), before) << "its own line went again, every other line stayed";
    EXPECT_FALSE(station.model->settings().backupStation.has_value());
    EXPECT_FALSE(QFileInfo::exists(BackupStationPairing::lockPath(account->home())));
}

// The login's time limit leaves room for a loaded machine's login (several seconds there), and the
// person answers only after it has passed: the answer's time is not the server's, so each of these
// still gets in.
TEST_F(PairingTogether, AHostKeyAnsweredAfterTheLoginLimitStillLogsIn) {
    if (!startServer())
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    constexpr qint64 kLimitSeconds = 12;
    constexpr int kAnswerMs = (kLimitSeconds + 1) * 1000;

    {
        TrevantaKit::SFTPSession session(passwordSite(kLimitSeconds));
        session.setHostKeyConfirmation(slowYes(kAnswerMs));
        session.askAboutNewKeys();
        EXPECT_NO_THROW(session.connect(account->password()));
        EXPECT_TRUE(session.isConnected());
        EXPECT_EQ(session.startDirectory(), account->home());
        session.disconnect();
    }
    {
        // The key installer of the SSH sources, with a known-hosts file that doesn't know the server yet.
        QFile::remove(SSHKey::knownHostsURL());
        bool alreadyThere = true;
        EXPECT_NO_THROW(alreadyThere = StationKeyInstaller::installMasterKey(
                            passwordSite(kLimitSeconds), account->password(), slowYes(kAnswerMs)));
        EXPECT_FALSE(alreadyThere);
        EXPECT_TRUE(keysText().contains(SSHKey::keyBody(SSHKey::masterPublicKey())));
    }
    {
        Station station;
        ASSERT_TRUE(station.make(QStringLiteral("Studio"), kLimitSeconds));
        startPairing(station, slowYes(kAnswerMs));
        ASSERT_TRUE(waitFor([&] { return station.outcome.has_value(); }, 120000));
        EXPECT_EQ(*station.outcome, std::nullopt) << station.outcome->value_or(QString()).toStdString();
        EXPECT_TRUE(station.model->settings().backupStation.has_value());
    }
}

// A server whose SFTP service never answers still fails the login in its time limit, counted from
// the person's answer.
TEST_F(PairingTogether, ASilentServerStillFailsInTimeAfterASlowAnswer) {
    // Takes in whatever comes and says nothing.
    if (!startServer(
            {}, {QStringLiteral("/bin/dd"), QStringLiteral("of=/dev/null"), QStringLiteral("status=none")}))
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    TrevantaKit::SFTPSession session(passwordSite(3));
    session.setHostKeyConfirmation(slowYes(2000));
    session.askAboutNewKeys();
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<QString> error;
    try {
        session.connect(account->password());
    } catch (const TrevantaKit::TransferError &e) {
        error = e.errorDescription();
    }
    ASSERT_TRUE(error.has_value());
    // The channel's wait ends at the limit; a machine so loaded that the password check alone takes
    // the 3 s ends the login there instead.
    const QStringList inTime{
        QStringLiteral("SFTP session failed \u2014 the server's SFTP service didn't answer within 3 s"),
        QStringLiteral("Couldn't reach 127.0.0.1:%1 \u2014 timed out after 3s").arg(server->port())};
    EXPECT_TRUE(inTime.contains(*error)) << error->toStdString();
    // The answer's 2 s, the limit's 3 s, and room for a loaded machine; below the 30 s reply limit
    // that an unbounded wait would take after the login.
    EXPECT_LT(elapsed.elapsed(), 2000 + 3000 + 20000);
    EXPECT_FALSE(session.isConnected());
}

// sshd turns new connections away before login while another is still logging in (MaxStartups 1):
// the pairing's SFTP connection and the one that sets modes are tried again, as a send's are, and an
// existing ~/.ssh left open is made private.
TEST_F(PairingTogether, ABusyServerDropsNoPairing) {
    if (!startServer({}, {}, QStringLiteral("1:100:1")))
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    const QString sshFolder = account->home() + QStringLiteral("/.ssh");
    ASSERT_TRUE(QDir().mkpath(sshFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(sshFolder).constData(), 0755), 0);
    ASSERT_TRUE(account->giveHomeToAccount());

    Station station;
    ASSERT_TRUE(station.make(QStringLiteral("Studio"), 15));
    LogCapture log;
    {
        QTcpSocket holder;
        ASSERT_TRUE(holdOnlyStartup(holder, *server));
        startPairing(station, slowYes(0));
        // Let go once the pairing has been turned away and said so.
        ASSERT_TRUE(waitFor([&] { return log.messages(QStringLiteral("send")).contains(kRetried); }, 60000))
            << "the pairing was not turned away, or did not try again";
        holder.abort();
    }
    ASSERT_TRUE(waitFor([&] { return station.outcome.has_value(); }, 120000));
    ASSERT_EQ(*station.outcome, std::nullopt) << station.outcome->value_or(QString()).toStdString();
    EXPECT_TRUE(server->log().contains(QStringLiteral("past MaxStartups"))) << "a connection was dropped";
    EXPECT_EQ(log.messages(QStringLiteral("send")).filter(QStringLiteral("before login")),
              QStringList{kRetried})
        << "said once";
    EXPECT_EQ(permissionBitsOf(sshFolder), 0700);
    EXPECT_EQ(permissionBitsOf(sshFolder + QStringLiteral("/authorized_keys")), 0600);

    // The connection that sets modes, turned away the same way, gets in on a later try.
    ASSERT_EQ(::chmod(QFile::encodeName(sshFolder).constData(), 0755), 0);
    RemoteModes modes(server->host(), server->port(), account->name(), station.knownHosts);
    modes.setPassword(account->password());
    QTcpSocket holder;
    ASSERT_TRUE(holdOnlyStartup(holder, *server));
    std::atomic<int> retries{0};
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread setter([&] {
        try {
            PreLoginRetry::runConnection(
                [&] {
                    modes.apply({{sshFolder, 0700}});
                },
                nullptr, [&] { ++retries; });
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    const bool turnedAway = waitFor([&] { return retries > 0 || done; }, 60000);
    holder.abort();
    setter.join();
    EXPECT_TRUE(turnedAway);
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(failure) << SSHError::describe(failure).toStdString();
    EXPECT_EQ(permissionBitsOf(sshFolder), 0700);
}

// Stations that choose the same folder all send into it, through the real login and helper: each
// check-in keeps the others' records, so the Backup Station lists every station; what no check-in
// writes (a link, a folder) still goes.
TEST_F(PairingTogether, StationsSendingIntoOneFolderAreAllListed) {
    if (!startServer())
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    const QString shared = destination + QStringLiteral("/Shared");
    const QString checkins = shared + QStringLiteral("/.kestrune-stations");
    std::vector<std::unique_ptr<Station>> stations;
    for (const QString &name :
         {QStringLiteral("Studio B"), QStringLiteral("Studio B-2"), QStringLiteral("Cam 3")}) {
        stations.push_back(std::make_unique<Station>());
        Station &station = *stations.back();
        ASSERT_TRUE(station.make(name, kRoomyConnectSeconds));
        ASSERT_NO_FATAL_FAILURE(pairInto(station, name, shared));
        const QString photos = station.dir.filePath(QStringLiteral("Photos"));
        const QString photo = photos + QLatin1Char('/') + name + QStringLiteral(".jpg");
        TestFiles::writeFile(photo, name.toUtf8());
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
        file.close();
        station.model->updateSettings([&](RemoteStationSettings &s) {
            SendFolder folder;
            folder.id = QUuid::createUuid();
            folder.path = photos;
            s.folders << folder;
        });
    }
    const auto sendAndWait = [](Station &station) {
        station.model->send(QStringLiteral("manual"));
        return waitFor(
            [&] { return station.model->phase().kind != RemoteStationModel::Phase::Kind::sending; }, 120000);
    };
    for (auto &station : stations) {
        ASSERT_TRUE(sendAndWait(*station)) << station->name.toStdString();
        EXPECT_EQ(station->model->phase().kind, RemoteStationModel::Phase::Kind::idle)
            << station->name.toStdString() << ": " << station->model->phase().text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(shared + QLatin1Char('/') + station->name + QStringLiteral(".jpg")));
    }
    const QStringList records{QStringLiteral("Cam 3.json"), QStringLiteral("Studio B-2.json"),
                              QStringLiteral("Studio B.json")};
    const auto recordsLeft = [&] {
        QStringList left =
            QDir(checkins).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        return left;
    };
    EXPECT_EQ(recordsLeft(), records);

    // Planted in the check-in folder: both go at the next check-in, and every record stays.
    const QString elsewhere = account->home() + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(checkins + QStringLiteral("/Planted.json")).constData()),
              0);
    TestFiles::writeFile(checkins + QStringLiteral("/Folder.json/inside.json"), "{}");
    ASSERT_TRUE(account->giveHomeToAccount());
    ASSERT_TRUE(sendAndWait(*stations.front()));
    EXPECT_EQ(recordsLeft(), records);
    EXPECT_TRUE(QFileInfo(elsewhere).isDir()) << "the link was taken away, not followed";

    const auto backupStation = account->sendingStations(destination, std::make_shared<FakeUserNotifier>());
    SendingStations &listed = *backupStation;
    QSignalSpy rescanned(&listed, &SendingStations::rescanned);
    listed.rescan();
    ASSERT_TRUE(waitFor([&] { return rescanned.count() == 1; }, 60000));
    QStringList keys;
    for (const SendingStations::Station &station : listed.stations()) {
        keys << station.key;
        EXPECT_EQ(station.folder, shared);
        EXPECT_FALSE(station.stale);
    }
    EXPECT_EQ(keys, (QStringList{"Cam 3", "Studio B", "Studio B-2"}));
}

// Two stations paired into one folder, both deleting what the Backup Station confirms, whose cameras
// number their photos alike: both photos are in the archive afterwards, the later one beside the
// earlier (never over it), and the station whose photo met the other's names it.
TEST_F(PairingTogether, StationsSendingIntoOneFolderNeverDestroyEachOthersPhotos) {
    if (!startServer())
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    const QString shared = destination + QStringLiteral("/Shared");
    const QString photo = QStringLiteral("IMG_0002.CR3");
    struct Sender {
        QString name;
        QByteArray bytes;
        int age;
    };
    const QList<Sender> senders{{QStringLiteral("Studio A"), QByteArray(22222, 'A'), 20},
                                {QStringLiteral("Studio B"), QByteArray(33333, 'B'), 19}};
    std::vector<std::unique_ptr<Station>> stations;
    std::vector<QUuid> folderIds;
    for (const Sender &sender : senders) {
        stations.push_back(std::make_unique<Station>());
        Station &station = *stations.back();
        ASSERT_TRUE(station.make(sender.name, kRoomyConnectSeconds));
        ASSERT_NO_FATAL_FAILURE(pairInto(station, sender.name, shared));
        const QString photos = station.dir.filePath(QStringLiteral("Photos"));
        TestFiles::writeFile(photos + QLatin1Char('/') + photo, sender.bytes);
        QFile file(photos + QLatin1Char('/') + photo);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-sender.age),
                                     QFileDevice::FileModificationTime));
        file.close();
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = photos;
        folderIds.push_back(folder.id);
        station.model->updateSettings([&](RemoteStationSettings &s) {
            s.folders << folder;
            s.deleteEnabled = true;
            s.deleteAfterDays = 14;
        });
    }
    for (std::size_t i = 0; i < stations.size(); ++i) {
        Station &station = *stations.at(i);
        station.model->send(QStringLiteral("manual"));
        ASSERT_TRUE(waitFor(
            [&] { return station.model->phase().kind != RemoteStationModel::Phase::Kind::sending; }, 120000))
            << station.name.toStdString();
        EXPECT_EQ(station.model->phase().kind, RemoteStationModel::Phase::Kind::idle)
            << station.name.toStdString() << ": " << station.model->phase().text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(station.dir.filePath(QStringLiteral("Photos/")) + photo))
            << station.name.toStdString() << ": confirmed, so deleted there";
    }

    EXPECT_EQ(TestFiles::readFile(shared + QLatin1Char('/') + photo), senders.at(0).bytes);
    EXPECT_EQ(TestFiles::readFile(shared + QStringLiteral("/Studio B/") + photo), senders.at(1).bytes);
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/.kestrune-replaced")))
        << "Studio A's photo was not replaced";

    const QString secondResult = stations.at(1)->model->folderResult().value(folderIds.at(1));
    EXPECT_TRUE(secondResult.contains(QStringLiteral(
                    "another station's photo has the same name there 1 (this one archived beside it in "
                    "Studio B): ")) &&
                secondResult.contains(photo))
        << secondResult.toStdString();
    EXPECT_FALSE(
        stations.at(0)->model->folderResult().value(folderIds.at(0)).contains(QStringLiteral("same name")));
}

// Two stations paired into one folder, deleting what the Backup Station confirms, and their photos as
// they go: every photo of either is there afterwards.
class StationsSharingAFolder : public PairingTogether {
protected:
    void SetUp() override {
        PairingTogether::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!startServer())
            GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
        shared = destination + QStringLiteral("/Shared");
        for (const QString &name : {QStringLiteral("Cam-Two"), QStringLiteral("studiob")})
            ASSERT_NO_FATAL_FAILURE(addStation(name));
    }

    void addStation(const QString &name) {
        stations.push_back(std::make_unique<Station>());
        Station &station = *stations.back();
        ASSERT_TRUE(station.make(name, kRoomyConnectSeconds));
        ASSERT_NO_FATAL_FAILURE(pairInto(station, name, shared));
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = station.dir.filePath(QStringLiteral("Photos"));
        ASSERT_TRUE(QDir().mkpath(folder.path));
        folderIds.push_back(folder.id);
        station.model->updateSettings([&](RemoteStationSettings &settings) {
            settings.folders << folder;
            settings.deleteEnabled = true;
            settings.deleteAfterDays = 14;
        });
    }

    QString photoPath(std::size_t station, const QString &photo) const {
        return stations.at(station)->dir.filePath(QStringLiteral("Photos/")) + photo;
    }
    void writePhoto(std::size_t station, const QString &photo, const QByteArray &bytes,
                    const QDateTime &when) {
        const QString path = photoPath(station, photo);
        TestFiles::writeFile(path, bytes);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    void startSend(std::size_t station) { stations.at(station)->model->send(QStringLiteral("manual")); }
    bool waitForSend(std::size_t station) {
        Station &s = *stations.at(station);
        return waitFor([&] { return s.model->phase().kind != RemoteStationModel::Phase::Kind::sending; },
                       120000);
    }
    QString result(std::size_t station) const {
        return stations.at(station)->model->folderResult().value(folderIds.at(station));
    }
    // Every file of that name anywhere in the shared folder, kept-aside copies included, with its bytes.
    QHash<QString, QByteArray> copiesOf(const QString &photo) const {
        QHash<QString, QByteArray> copies;
        QDirIterator it(shared, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).fileName() == photo)
                copies.insert(QDir(shared).relativeFilePath(path), TestFiles::readFile(path));
        }
        return copies;
    }

    QString shared;
    std::vector<std::unique_ptr<Station>> stations;
    std::vector<QUuid> folderIds;
};

// Cameras of one model shooting at the same moment, one on each station: one name, one size, the same
// second or one apart, sent one after the other and at the same moment.
TEST_F(StationsSharingAFolder, PhotosOfSameSizeSameSecondFromTwoStationsAreBothArchived) {
    struct Case {
        const char *label;
        int secondsApart;
        bool together;
    };
    const Case cases[] = {
        {"same second, one after the other", 0, false},
        {"1 s apart, one after the other", 1, false},
        {"same second, at the same moment", 0, true},
        {"1 s apart, at the same moment", 1, true},
    };
    const QDateTime shot = QDateTime::currentDateTimeUtc().addDays(-20);
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString photo = QStringLiteral("SYNC_%1.CR3").arg(++round, 4, 10, QLatin1Char('0'));
        const QByteArray first(30000, char('a' + round));
        const QByteArray second(30000, char('A' + round));
        writePhoto(0, photo, first, shot);
        writePhoto(1, photo, second, shot.addSecs(c.secondsApart));
        if (c.together) {
            startSend(0);
            startSend(1);
            ASSERT_TRUE(waitForSend(0));
            ASSERT_TRUE(waitForSend(1));
        } else {
            startSend(0);
            ASSERT_TRUE(waitForSend(0));
            startSend(1);
            ASSERT_TRUE(waitForSend(1));
        }
        for (std::size_t i = 0; i < stations.size(); ++i)
            EXPECT_EQ(stations.at(i)->model->phase().kind, RemoteStationModel::Phase::Kind::idle)
                << stations.at(i)->name.toStdString() << ": " << result(i).toStdString();

        const QHash<QString, QByteArray> copies = copiesOf(photo);
        const QList<QByteArray> contents = copies.values();
        EXPECT_TRUE(contents.contains(first)) << "Cam-Two's photo is on the Backup Station";
        EXPECT_TRUE(contents.contains(second)) << "studiob's photo is on the Backup Station";
        // Deleted on a station only once its own bytes were read back from the Backup Station.
        EXPECT_FALSE(QFileInfo::exists(photoPath(0, photo))) << result(0).toStdString();
        EXPECT_FALSE(QFileInfo::exists(photoPath(1, photo))) << result(1).toStdString();
        // The photo that came second under the name is archived beside the other, not over it.
        const bool apart = copies.value(QStringLiteral("Cam-Two/") + photo) == first ||
                           copies.value(QStringLiteral("studiob/") + photo) == second;
        EXPECT_TRUE(apart) << QStringList(copies.keys()).join(QStringLiteral(", ")).toStdString();
        // Whichever met the other's photo names it.
        const auto namesMeeting = [&](const QString &text) {
            return text.contains(photo) &&
                   (text.contains(QStringLiteral("another station's photo has the same "
                                                 "name there")) ||
                    text.contains(QStringLiteral("another station's photo, or a copy damaged there, has the "
                                                 "same name, size and time there")) ||
                    text.contains(QStringLiteral("same name as another file there")));
        };
        EXPECT_TRUE(namesMeeting(result(0)) || namesMeeting(result(1))) << result(0).toStdString() << "\n"
                                                                        << result(1).toStdString();
    }
}

// The record of which station placed which photo damaged between two stations' sends through sshd: the
// second station's result says so in the Backup Station's words, its photo goes beside the first's, and
// the record, begun anew, claims again.
TEST_F(StationsSharingAFolder, ABrokenRecordIsSaidOnTheStationThatSends) {
    const QDateTime shot = QDateTime::currentDateTimeUtc().addDays(-20);
    const QByteArray first(30000, 'a');
    const QByteArray second(30000, 'B');
    writePhoto(0, QStringLiteral("IMG_0001.CR3"), first, shot);
    startSend(0);
    ASSERT_TRUE(waitForSend(0));
    const QString database = shared + QStringLiteral("/.kestrune-receiving/writers.sqlite");
    QByteArray bytes = TestFiles::readFile(database);
    ASSERT_GT(bytes.size(), 16);
    bytes.replace(0, 16, "not a database!!");
    TestFiles::writeFile(database, bytes);

    writePhoto(1, QStringLiteral("IMG_0001.CR3"), second, shot);
    startSend(1);
    ASSERT_TRUE(waitForSend(1));
    EXPECT_TRUE(result(1).contains(QStringLiteral("on the Backup Station, the record of which station placed "
                                                  "which photo in this station folder was damaged")))
        << result(1).toStdString();
    EXPECT_EQ(TestFiles::readFile(shared + QStringLiteral("/IMG_0001.CR3")), first);
    EXPECT_EQ(TestFiles::readFile(shared + QStringLiteral("/studiob/IMG_0001.CR3")), second);

    writePhoto(0, QStringLiteral("IMG_0002.CR3"), first, shot);
    writePhoto(1, QStringLiteral("IMG_0002.CR3"), second, shot);
    startSend(0);
    ASSERT_TRUE(waitForSend(0));
    EXPECT_FALSE(result(0).contains(QStringLiteral("the record of which station")))
        << result(0).toStdString();
    startSend(1);
    ASSERT_TRUE(waitForSend(1));
    EXPECT_EQ(TestFiles::readFile(shared + QStringLiteral("/IMG_0002.CR3")), first)
        << result(1).toStdString();
    EXPECT_EQ(TestFiles::readFile(shared + QStringLiteral("/studiob/IMG_0002.CR3")), second);
}

// Three stations whose cameras number alike send the same 20 names into one folder at the same moment,
// deleting what the Backup Station confirms, two rounds: photos of one size and second, of one size and
// other seconds, of other sizes, and the same bytes on every station. Each station ends without a
// problem and without its photos; every photo is in the archive once, in the shared folder or beside it
// in its station's own folder; nothing was replaced, so nothing is kept.
TEST_F(StationsSharingAFolder, StationsSendingAtTheSameMomentEndWithoutAProblemAndKeepNothingTwice) {
    ASSERT_NO_FATAL_FAILURE(addStation(QStringLiteral("Third")));
    const QDateTime shot = QDateTime::currentDateTimeUtc().addDays(-20);
    constexpr int kNames = 20;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first round" : "second round");
        // Content → who wrote it, for every photo of this round.
        QHash<QByteArray, QString> written;
        for (std::size_t s = 0; s < stations.size(); ++s) {
            for (int i = 1; i <= kNames; ++i) {
                const QString photo =
                    QStringLiteral("IMG_%1.CR3").arg(round * 100 + i, 4, 10, QLatin1Char('0'));
                QByteArray bytes;
                int secondsLater = 0;
                if (i <= 4) {
                    // The same photo on every station (a copy handed round), once at other seconds.
                    bytes = QByteArray(20000 + 10 * round + i, char('0' + i));
                    secondsLater = i == 4 ? int(s) * 7 : 0;
                } else if (i <= 14) {
                    // One camera model, one moment: one size, the same second or a few apart.
                    bytes = QByteArray(30000, char('a' + s));
                    bytes[1] = char('A' + i);
                    bytes[2] = char('0' + round);
                    secondsLater = i <= 10 ? 0 : int(s);
                } else {
                    bytes = QByteArray(25000 + 1000 * int(s) + 100 * round + i, char('k' + s));
                    secondsLater = int(s) * 3;
                }
                ASSERT_NO_FATAL_FAILURE(writePhoto(s, photo, bytes, shot.addSecs(secondsLater)));
                written.insert(bytes, stations.at(s)->name);
            }
        }
        for (std::size_t s = 0; s < stations.size(); ++s)
            startSend(s);
        for (std::size_t s = 0; s < stations.size(); ++s)
            ASSERT_TRUE(waitForSend(s)) << stations.at(s)->name.toStdString();

        for (std::size_t s = 0; s < stations.size(); ++s) {
            EXPECT_EQ(stations.at(s)->model->phase().kind, RemoteStationModel::Phase::Kind::idle)
                << stations.at(s)->name.toStdString() << ": " << result(s).toStdString();
            EXPECT_TRUE(QDir(stations.at(s)->dir.filePath(QStringLiteral("Photos")))
                            .isEmpty(QDir::Files | QDir::Hidden))
                << stations.at(s)->name.toStdString() << " keeps photos: " << result(s).toStdString();
        }
        // Every content of the shared folder, where it is.
        QHash<QByteArray, QStringList> stored;
        QDirIterator it(shared, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(shared).relativeFilePath(path);
            if (!rel.startsWith(QStringLiteral(".kestrune-stations/")))
                stored[TestFiles::readFile(path)] << rel;
        }
        for (auto w = written.cbegin(); w != written.cend(); ++w) {
            const QStringList where = stored.value(w.key());
            ASSERT_EQ(where.size(), 1)
                << "a photo of " << w.value().toStdString() << " is stored " << where.size()
                << " times: " << where.join(QStringLiteral(", ")).toStdString();
            EXPECT_FALSE(where.first().startsWith(QStringLiteral(".kestrune-replaced/")))
                << where.first().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/.kestrune-replaced")))
            << "nothing was replaced, so nothing is kept";
    }
}

// Another station's photo of the same name is newer: the older one is archived beside it, in the
// station's own folder, and deleted only once it is confirmed there; while it can't go there, it stays
// and the station names it as a problem.
TEST_F(StationsSharingAFolder, NewerPhotoOfAnotherStationKeepsBothAndDeletesOnlyOnceConfirmed) {
    const QString photo = QStringLiteral("IMG_0007.CR3");
    const QByteArray newer(40000, 'N');
    const QByteArray older(35000, 'o');
    const QDateTime newerShot = QDateTime::currentDateTimeUtc().addDays(-19);
    writePhoto(0, photo, newer, newerShot);
    writePhoto(1, photo, older, QDateTime::currentDateTimeUtc().addDays(-20));
    startSend(0);
    ASSERT_TRUE(waitForSend(0));
    EXPECT_EQ(TestFiles::readFile(shared + QLatin1Char('/') + photo), newer);

    // A file where the station's own folder would be: nothing can be archived there.
    const QString own = shared + QStringLiteral("/studiob");
    TestFiles::writeFile(own, "in the way");
    ASSERT_TRUE(account->giveHomeToAccount());
    startSend(1);
    ASSERT_TRUE(waitForSend(1));
    EXPECT_NE(stations.at(1)->model->phase().kind, RemoteStationModel::Phase::Kind::idle)
        << "a photo that can't be archived is a problem";
    EXPECT_TRUE(result(1).contains(QStringLiteral("NOT ARCHIVED 1")) && result(1).contains(photo))
        << result(1).toStdString();
    EXPECT_EQ(TestFiles::readFile(photoPath(1, photo)), older) << "kept on the station";
    EXPECT_EQ(TestFiles::readFile(shared + QLatin1Char('/') + photo), newer) << "the newer one stays";

    ASSERT_TRUE(QFile::remove(own));
    startSend(1);
    ASSERT_TRUE(waitForSend(1));
    EXPECT_EQ(stations.at(1)->model->phase().kind, RemoteStationModel::Phase::Kind::idle)
        << result(1).toStdString();
    EXPECT_TRUE(
        result(1).contains(QStringLiteral("another station's photo has the same name there 1 (this one "
                                          "archived beside it in studiob): ") +
                           photo))
        << result(1).toStdString();
    EXPECT_EQ(TestFiles::readFile(shared + QLatin1Char('/') + photo), newer);
    EXPECT_EQ(TestFiles::readFile(own + QLatin1Char('/') + photo), older);
    EXPECT_FALSE(QFileInfo::exists(photoPath(1, photo))) << "confirmed where it went, so deleted";
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/.kestrune-replaced")))
        << "neither photo replaced the other";

    // Later sends leave both where they are.
    writePhoto(0, photo, newer, newerShot);
    startSend(0);
    ASSERT_TRUE(waitForSend(0));
    EXPECT_EQ(TestFiles::readFile(own + QLatin1Char('/') + photo), older);
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/.kestrune-replaced")));
}

// Two stations under one name (the computer's name, the default, made twice from one disk image): the
// second pairing asks before the first one's key goes, naming its last check-in and computer, also
// when the names differ only in letter case; declined, the first keeps sending.
TEST_F(PairingTogether, ASecondStationUnderAUsedNameAsksAndDeclinedLeavesTheFirstInPlace) {
    if (!startServer())
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    Station first;
    ASSERT_TRUE(first.make(QStringLiteral("StudioB"), kRoomyConnectSeconds));
    startPairing(first, slowYes(0));
    ASSERT_TRUE(waitFor([&] { return first.outcome.has_value(); }, 120000));
    ASSERT_EQ(*first.outcome, std::nullopt) << first.outcome->value_or(QString()).toStdString();
    const BackupStationTarget firstTarget = *first.model->settings().backupStation;
    SSHBackupStationLink firstLink(firstTarget, first.keyPath, first.knownHosts);
    PushCheckIn record;
    record.station = QStringLiteral("StudioB");
    record.stationHost = QStringLiteral("studio-b-one");
    record.started = QDateTime::currentDateTimeUtc().addSecs(-120);
    record.finished = QDateTime::currentDateTimeUtc().addSecs(-60);
    record.appVersion = QStringLiteral("Kestrune v1.0 (1)");
    ASSERT_NO_THROW(firstLink.writeCheckIn(record.encoded()));
    const QString keys = keysText();
    const QString firstBody = SSHKey::keyBody(
        QString::fromUtf8(TestFiles::readFile(first.keyPath + QStringLiteral(".pub"))).trimmed());
    ASSERT_TRUE(keys.contains(firstBody));

    const auto pairAs = [&](Station &station, const QString &name, bool replace,
                            QList<QList<BackupStationPairing::Namesake>> &asked) {
        station.outcome.reset();
        station.model->pair(
            target(name), account->password(),
            [&station](const std::optional<QString> &error) { station.outcome = error; }, slowYes(0), nullptr,
            [&asked, replace](const QList<BackupStationPairing::Namesake> &namesakes) {
                asked << namesakes;
                return replace;
            });
        return waitFor([&] { return station.outcome.has_value(); }, 120000);
    };
    for (const QString &name : {QStringLiteral("StudioB"), QStringLiteral("studiob")}) {
        Station second;
        ASSERT_TRUE(second.make(name, kRoomyConnectSeconds));
        QList<QList<BackupStationPairing::Namesake>> asked;
        ASSERT_TRUE(pairAs(second, name, false, asked)) << name.toStdString();
        ASSERT_TRUE(second.outcome->has_value()) << name.toStdString() << ": paired without asking";
        EXPECT_TRUE(second.outcome->value().startsWith(
            QStringLiteral("another station already sends to Backup Mac as “StudioB” (last check-in ")))
            << second.outcome->value().toStdString();
        EXPECT_TRUE(second.outcome->value().endsWith(QStringLiteral(
            ", from studio-b-one) with a key of its own — choose another name for this station")))
            << second.outcome->value().toStdString();
        ASSERT_EQ(asked.size(), 1) << name.toStdString();
        ASSERT_EQ(asked.first().size(), 1);
        EXPECT_EQ(asked.first().first().stationName, QStringLiteral("StudioB"));
        EXPECT_EQ(asked.first().first().folder, firstTarget.remoteRoot);
        EXPECT_EQ(asked.first().first().host, QStringLiteral("studio-b-one"));
        EXPECT_EQ(asked.first().first().lastCheckIn, record.finished);
        EXPECT_EQ(keysText(), keys) << name.toStdString()
                                    << ": the first station's line stays, nothing added";
        EXPECT_FALSE(second.model->settings().backupStation.has_value());
        const auto ping = firstLink.ping();
        ASSERT_TRUE(ping.has_value());
        EXPECT_EQ(ping->kind(), SSHStation::LoginResult::Kind::ok) << name.toStdString();
    }

    // Yes: the second station's key takes the first one's place, and the first is refused from then on.
    Station second;
    ASSERT_TRUE(second.make(QStringLiteral("studiob"), kRoomyConnectSeconds));
    QList<QList<BackupStationPairing::Namesake>> asked;
    ASSERT_TRUE(pairAs(second, QStringLiteral("studiob"), true, asked));
    ASSERT_EQ(*second.outcome, std::nullopt) << second.outcome->value_or(QString()).toStdString();
    EXPECT_EQ(asked.size(), 1);
    const QString after = keysText();
    EXPECT_FALSE(after.contains(firstBody));
    EXPECT_EQ(after.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(after.endsWith(QStringLiteral(" kestrune-station:studiob\n")));
    const auto refused = firstLink.ping();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), SSHStation::LoginResult::Kind::keyNotAccepted);
}

// A station paired again under a new name, with the same key: its record under the old name leaves the
// folder with it, so that the Backup Station no longer lists the old name as a station gone quiet; the
// other station's record in that folder stays.
TEST_F(PairingTogether, ARenamedStationTakesItsOldCheckInRecordWithIt) {
    if (!startServer())
        GTEST_SKIP() << "no test SSH server: " << server->reason().toStdString();
    const QString shared = destination + QStringLiteral("/Shared");
    const QString checkins = shared + QStringLiteral("/.kestrune-stations");
    const auto pairInto = [&](Station &station, const QString &name) {
        station.name = name;
        station.outcome.reset();
        BackupStationTarget into = target(name);
        into.remoteRoot = shared;
        station.model->pair(
            into, account->password(),
            [&station](const std::optional<QString> &error) { station.outcome = error; }, slowYes(0));
        return waitFor([&] { return station.outcome.has_value(); }, 120000) &&
               *station.outcome == std::nullopt;
    };
    const auto checkIn = [&](Station &station) {
        PushCheckIn record;
        record.station = station.name;
        record.stationHost = QStringLiteral("studio-") + station.name.toLower();
        // Four days ago: a station that stopped checking in long since.
        record.started = QDateTime::currentDateTimeUtc().addDays(-4);
        record.finished = record.started.addSecs(60);
        record.appVersion = QStringLiteral("Kestrune v1.0 (1)");
        SSHBackupStationLink link(*station.model->settings().backupStation, station.keyPath,
                                  station.knownHosts);
        link.writeCheckIn(record.encoded());
    };
    Station cam;
    Station other;
    ASSERT_TRUE(cam.make(QStringLiteral("Cam-Old"), kRoomyConnectSeconds));
    ASSERT_TRUE(other.make(QStringLiteral("Cam 2"), kRoomyConnectSeconds));
    ASSERT_TRUE(pairInto(cam, QStringLiteral("Cam-Old")));
    ASSERT_TRUE(pairInto(other, QStringLiteral("Cam 2")));
    ASSERT_NO_THROW(checkIn(cam));
    ASSERT_NO_THROW(checkIn(other));
    ASSERT_TRUE(QFileInfo::exists(checkins + QStringLiteral("/Cam-Old.json")));

    ASSERT_TRUE(pairInto(cam, QStringLiteral("Cam-New"))) << cam.outcome->value_or(QString()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(checkins + QStringLiteral("/Cam-Old.json")));
    EXPECT_TRUE(QFileInfo::exists(checkins + QStringLiteral("/Cam 2.json")));
    const QString keys = keysText();
    EXPECT_TRUE(keys.contains(QStringLiteral(" kestrune-station:Cam-New\n")));
    EXPECT_FALSE(keys.contains(QStringLiteral("kestrune-station:Cam-Old")));

    const auto backupStation = account->sendingStations(destination, std::make_shared<FakeUserNotifier>());
    SendingStations &listed = *backupStation;
    QSignalSpy rescanned(&listed, &SendingStations::rescanned);
    listed.rescan();
    ASSERT_TRUE(waitFor([&] { return rescanned.count() == 1; }, 60000));
    QStringList listedKeys;
    for (const SendingStations::Station &station : listed.stations())
        listedKeys << station.key;
    EXPECT_EQ(listedKeys, QStringList{QStringLiteral("Cam 2")}) << "the old name is listed no more";
}

} // namespace
