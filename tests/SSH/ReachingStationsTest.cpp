#include "StationFixture.h"

#include "LogCapture.h"
#include "SilentAddress.h"

#include "Copy/CancelFlag.h"
#include "Copy/CopyRules.h"
#include "Monitor/StationBrowser.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/TcpPortProbe.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "SSH/SSHControlMaster.h"
#include "SSH/SSHError.h"
#include "SSH/SSHSourceRun.h"
#include "SSH/SSHStation.h"
#include "SSH/SSHStationSheetModel.h"
#include "SSH/StationKeyInstaller.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/StationReach.h"
#include "TrevantaKit/TransferSite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs queued work until the condition holds (at most three minutes: on a loaded machine a login to
// the test's sshd alone may take tens of seconds).
template <class F> bool waitUntil(F &&condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 180000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Real children; every ssh gets the known-hosts format the case asks for, as a user's or the
// system's ssh_config would give it (Debian's says "HashKnownHosts yes").
class HashingRunner : public RecordingRunner {
public:
    explicit HashingRunner(bool hash) : hash_(hash) {}
    ProcessResult run(const ProcessRequest &request) override {
        if (request.program != QLatin1String("/usr/bin/ssh"))
            return RecordingRunner::run(request);
        ProcessRequest changed = request;
        changed.arguments.prepend(hash_ ? QStringLiteral("HashKnownHosts=yes")
                                        : QStringLiteral("HashKnownHosts=no"));
        changed.arguments.prepend(QStringLiteral("-o"));
        return RecordingRunner::run(changed);
    }

private:
    bool hash_;
};

} // namespace

// ---- no password before the fingerprint ---------------------------------------------------------

struct PasswordCase {
    const char *label;
    bool hashed;
    // The discovered host name, with capitals.
    const char *hostName;
};

class NoPasswordBeforeFingerprint : public StationFixture,
                                    public ::testing::WithParamInterface<PasswordCase> {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        if (IsSkipped())
            return;
        hashing = std::make_shared<HashingRunner>(GetParam().hashed);
        SSHProcess::setRunner(hashing);
        defaults =
            std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
        discovery = std::make_unique<TrevantaKit::ServerDiscovery>(browser, probe, resolver);
    }

    std::shared_ptr<HashingRunner> hashing;
    FakeServiceBrowser browser;
    std::shared_ptr<FakePortProbe> probe = std::make_shared<FakePortProbe>();
    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
    std::unique_ptr<TrevantaKit::ServerDiscovery> discovery;
    std::shared_ptr<UserDefaults> defaults;
};

TEST_P(NoPasswordBeforeFingerprint, TheQuestionComesBeforeAnyPasswordAndNothingIsRecordedUnconfirmed) {
    // A new station: nothing known of it, and a master key it doesn't accept.
    QFile::remove(SSHKey::knownHostsURL());
    QFile::remove(SSHKey::masterKeyURL());
    QFile::remove(SSHKey::masterPublicKeyURL());
    const QString hostName = QString::fromLatin1(GetParam().hostName);
    resolver->script("Studio B", ResolvedService{hostName, QString(), server.port()});
    SSHStationSheetModel sheet(
        "Studio", FolderSlot(), [](const FolderSlot &) {}, *discovery, defaults);
    sheet.shown();
    browser.publish("_ssh._tcp", {{"Studio B", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitUntil([&] {
        return !discovery->servers().isEmpty() && discovery->servers().first().hostname.has_value();
    }));
    sheet.activate("Studio B");
    sheet.setUser(server.userName());
    sheet.setPassword("not-the-password");
    sheet.connect();
    ASSERT_TRUE(waitUntil([&] { return sheet.pendingHostKey().has_value() || !sheet.isBusy(); }));
    ASSERT_TRUE(sheet.pendingHostKey().has_value()) << "no fingerprint was shown before the password login: "
                                                    << sheet.message().value_or("").toStdString();
    EXPECT_TRUE(sheet.pendingHostKey()->fingerprint.startsWith("SHA256:"));
    EXPECT_FALSE(SSHKey::isKnownHost(hostName, server.port())) << "nothing recorded before the answer";
    sheet.answerHostKey(false);
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
    EXPECT_TRUE(sheet.message().value_or("").contains("wasn't trusted, so no password was sent"))
        << sheet.message().value_or("").toStdString();
    EXPECT_FALSE(SSHKey::isKnownHost(hostName, server.port()));
    sheet.closed();
}

INSTANTIATE_TEST_SUITE_P(KnownHostsFormats, NoPasswordBeforeFingerprint,
                         ::testing::Values(PasswordCase{"hashed", true, "LocalHost"},
                                           PasswordCase{"plain", false, "LocalHost"}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- one resolution at every use ----------------------------------------------------------------

// A station announced as "studio-b.local", which only the (in-memory) discovery daemon resolves:
// the system resolver has no multicast DNS here, as on a stock Debian.
class ReachingStations : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        if (IsSkipped())
            return;
        TrevantaKit::StationAddresses::setShared(std::make_shared<TrevantaKit::StationAddresses>(resolver));
        // The station's key on record under its name only.
        QFile::remove(SSHKey::knownHostsURL());
        recordHostKeys(QStringLiteral("studio-b.local"));
    }
    void TearDown() override {
        TrevantaKit::StationAddresses::setShared(nullptr);
        StationFixture::TearDown();
    }
    SSHTarget named() const {
        SSHTarget t = target();
        t.host = QStringLiteral("Studio-B.local");
        return t;
    }

    AmpleSSHTimeLimits ample;
    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
};

struct ReachCase {
    const char *label;
    // What the name resolves to when the station is first met (its key recorded then), and later.
    QStringList first;
    QStringList later;
    // The station's host key changes before the later uses.
    bool newHostKey;
    bool getsThrough;
};

class ReachingStationsTable : public ReachingStations, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(ReachingStationsTable, EveryUseResolvesTheNameAndChecksTheHostKeyUnderIt) {
    const ReachCase &row = GetParam();
    stationFile("a.JPG", 100, 3);
    resolver->scriptHost("studio-b.local", row.first);
    // First meeting, the sheet's: the host key is recorded under the name, not under any address.
    QFile::remove(SSHKey::knownHostsURL());
    StationKeyInstaller::confirmHostKey(named(),
                                        [](const TrevantaKit::SFTPSession::HostKeyPrompt &) { return true; });
    ASSERT_EQ(SSHStation::check(named()), SSHStation::LoginResult::ok());
    EXPECT_TRUE(SSHKey::isKnownHost("studio-b.local", server.port()));
    EXPECT_TRUE(SSHKey::isKnownHost("STUDIO-B.local", server.port()));
    EXPECT_FALSE(SSHKey::isKnownHost(server.host(), server.port())) << "no record under the address";

    resolver->scriptHost("studio-b.local", row.later);
    if (row.newHostKey) {
        ASSERT_TRUE(server.regenerateHostKeys());
        ASSERT_TRUE(server.restart());
    }
    const int asked = resolver->hostRequests().size();

    // The folder check's knock.
    const StationBrowser::Knock knock =
        StationBrowser::knock("ssh://studio-b.local:" + QString::number(server.port()), 60,
                              *std::make_shared<TcpPortProbe>(), *resolver);
    EXPECT_EQ(knock.kind, StationBrowser::Knock::Kind::answered) << knock.text.toStdString();

    // A sheet's check (records nothing), the run's check and its rsync pull.
    const SSHStation::LoginResult strict = SSHStation::check(named());
    const SSHStation::LoginResult run = SSHStation::check(named());
    const QString list = home.filePath("list");
    TestFiles::writeFile(list, QByteArray("a.JPG") + '\0');
    QDir().mkpath(archive + "/pulled");
    const SSHStation::RsyncResult pulled = SSHStation::rsync(named(), list, archive + "/pulled", nullptr, {});

    // The SSH source's whole run: its shared ssh connection, its SFTP listing and rsync.
    CancelFlag noStop;
    const CopySummary collected = SSHSourceRun::collect("Studio", named(), "Cam", archive,
                                                        CopyRules{0, std::nullopt, now}, noStop, {}, nullptr);

    // The SFTP library's session (pairing, sends, the sheet's browser): the name's record is checked.
    std::optional<QString> sftpFailure;
    try {
        StationKeyInstaller::confirmHostKey(named(), {});
    } catch (...) {
        sftpFailure = SSHError::describe(std::current_exception());
    }

    if (row.getsThrough) {
        EXPECT_EQ(strict, SSHStation::LoginResult::ok()) << strict.message().toStdString();
        EXPECT_EQ(run, SSHStation::LoginResult::ok()) << run.message().toStdString();
        EXPECT_EQ(pulled.status, 0) << pulled.error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(archive + "/pulled/a.JPG"));
        EXPECT_FALSE(sftpFailure.has_value()) << sftpFailure->toStdString();
        EXPECT_EQ(collected.failure, std::nullopt) << collected.failure->toStdString();
        EXPECT_EQ(collected.copied, 1);
    } else {
        EXPECT_EQ(strict, SSHStation::LoginResult::hostKeyChanged()) << strict.message().toStdString();
        EXPECT_EQ(run, SSHStation::LoginResult::hostKeyChanged()) << run.message().toStdString();
        EXPECT_NE(pulled.status, 0);
        EXPECT_FALSE(QFileInfo::exists(archive + "/pulled/a.JPG"));
        ASSERT_TRUE(sftpFailure.has_value());
        EXPECT_TRUE(sftpFailure->contains("host key verification failed")) << sftpFailure->toStdString();
        ASSERT_TRUE(collected.failure.has_value());
        EXPECT_EQ(collected.copied, 0);
    }
    EXPECT_GE(resolver->hostRequests().size() - asked, 4) << "resolved again at each use";
    EXPECT_FALSE(SSHKey::isKnownHost(server.host(), server.port()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReachingStationsTable,
    ::testing::Values(
        ReachCase{"discoveredName", {"127.0.0.1"}, {"127.0.0.1"}, false, true},
        // Nobody listens on ::1 at the station's port; the next address answers.
        ReachCase{"ipv6WithoutListenerThenIpv4", {"::1", "127.0.0.1"}, {"::1", "127.0.0.1"}, false, true},
        // Another address text for the same station: not a new host, its key still checked.
        ReachCase{"addressChangedSincePairing", {"127.0.0.1"}, {"::ffff:127.0.0.1"}, false, true},
        ReachCase{"changedHostKeyAtTheSameName", {"127.0.0.1"}, {"127.0.0.1"}, true, false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ReachingStations, AllAddressesFailingSaysWhichFailed) {
    // sshd listens on 127.0.0.1 only.
    resolver->scriptHost("studio-b.local", {"::1", "127.0.0.2"});
    const SSHStation::LoginResult result = SSHStation::check(named());
    EXPECT_EQ(result.kind(), SSHStation::LoginResult::Kind::unreachable) << result.message().toStdString();
    EXPECT_TRUE(result.message().contains("[::1]:" + QString::number(server.port())))
        << result.message().toStdString();
    EXPECT_TRUE(result.message().contains("127.0.0.2:" + QString::number(server.port())))
        << result.message().toStdString();
    resolver->scriptHost("studio-b.local", {});
    EXPECT_EQ(SSHStation::check(named()).kind(), SSHStation::LoginResult::Kind::unreachable);
}

// The first address of the name never answers: the run's shared ssh connection waits for it once, and
// its SFTP login and rsync go to the address that answered. The log names the silent address.
TEST_F(ReachingStations, ASilentFirstAddressIsWaitedForOncePerRun) {
    const SilentAddress silent(server.port());
    if (!silent.isSilent())
        GTEST_SKIP() << "no silent loopback address at the station's port";
    stationFile("a.JPG", 100, 3);
    resolver->scriptHost("studio-b.local", {"127.0.0.2", "127.0.0.1"});
    LogCapture log;
    CancelFlag noStop;
    const CopySummary collected = SSHSourceRun::collect("Studio", named(), "Cam", archive,
                                                        CopyRules{0, std::nullopt, now}, noStop, {}, nullptr);
    EXPECT_EQ(collected.failure, std::nullopt) << collected.failure->toStdString();
    EXPECT_EQ(collected.copied, 1);
    // The shared connection and the SFTP login start together, each waiting for the silent address at
    // most once; rsync, after them, goes straight to the one that answered.
    const QStringList silentOnes = log.messages("reach").filter("couldn't reach");
    ASSERT_GE(silentOnes.size(), 1);
    ASSERT_LE(silentOnes.size(), 2) << silentOnes.join('\n').toStdString();
    for (const QString &line : silentOnes)
        EXPECT_TRUE(line.startsWith(
            QStringLiteral("couldn't reach Studio-B.local at 127.0.0.2:%1 — ").arg(server.port())))
            << line.toStdString();
    EXPECT_EQ(resolver->hostRequests().count("studio-b.local"), 1) << "resolved once for the run";
}

// A loopback address where every connection is taken and closed at once, as sshd does to new
// connections past its MaxStartups: a server that is there, only busy. Closed with the object.
class ClosingAddress {
public:
    ClosingAddress(quint16 port, const char *address) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        const int reuse = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        listening_ = fd_ >= 0 && ::inet_pton(AF_INET, address, &where.sin_addr) == 1 &&
                     ::bind(fd_, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0 &&
                     ::listen(fd_, 16) == 0;
        if (listening_)
            closer_ = std::thread([this] {
                while (!stop_) {
                    pollfd waiting{fd_, POLLIN, 0};
                    if (::poll(&waiting, 1, 50) <= 0)
                        continue;
                    const int taken = ::accept(fd_, nullptr, nullptr);
                    if (taken >= 0) {
                        ++taken_;
                        ::close(taken);
                    }
                }
            });
    }
    ~ClosingAddress() {
        stop_ = true;
        if (closer_.joinable())
            closer_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isListening() const { return listening_; }
    int taken() const { return taken_; }

private:
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> taken_{0};
    std::thread closer_;
};

// Whichever way a step connects, a server that took the connection and closed it has answered: the
// step ends there (a busy sshd is tried again later, at the same address) rather than going on to the
// next address, nothing is logged as unreachable, and that address stays first for the later steps.
TEST_F(ReachingStations, AServerThatAcceptsAndClosesHasAnswered) {
    const ClosingAddress busy(server.port(), "127.0.0.3");
    if (!busy.isListening())
        GTEST_SKIP() << "no second loopback address at the station's port";
    resolver->scriptHost("studio-b.local", {"127.0.0.3", "127.0.0.1"});
    struct Use {
        const char *label;
        std::function<bool(const std::shared_ptr<TrevantaKit::StationReach> &)> getsThrough;
    };
    const QList<Use> uses{
        {"ssh",
         [&](const auto &reach) {
             return SSHStation::check(named(), reach) == SSHStation::LoginResult::ok();
         }},
        {"the run's shared ssh connection",
         [&](const auto &reach) {
             SSHControlMaster master;
             if (!master.start(named(), reach))
                 return false;
             return master.check(nullptr) == SSHStation::LoginResult::ok();
         }},
        {"the SFTP library's socket",
         [&](const auto &reach) {
             const SSHTarget t = named();
             TrevantaKit::SFTPSession session(TrevantaKit::TransferSite(
                 QUuid::createUuid(), t.host, TrevantaKit::TransferProtocolKind::sftp, t.host, int(*t.port),
                 t.user, TrevantaKit::TransferSite::AuthMethod::privateKey, SSHKey::masterKeyURL(), QString(),
                 60));
             session.setKnownHostsPath(SSHKey::knownHostsURL());
             session.setHostKeyConfirmation([](const auto &) { return true; });
             session.setStationReach(reach);
             try {
                 session.connect(std::nullopt);
             } catch (...) {
                 return false;
             }
             session.disconnect();
             return true;
         }},
    };
    for (const Use &use : uses) {
        LogCapture log;
        const int takenBefore = busy.taken();
        const auto reach = SSHStation::reachOf(named().host, named().port);
        EXPECT_FALSE(use.getsThrough(reach)) << use.label << ": went on to the next address";
        EXPECT_EQ(busy.taken(), takenBefore + 1) << use.label;
        EXPECT_EQ(log.messages("reach").filter("couldn't reach"), QStringList()) << use.label;
        EXPECT_EQ(reach->firstAddress(std::chrono::seconds(5)), "127.0.0.3") << use.label;
    }
}

// While other addresses wait, an address that never answers holds the SFTP library's socket no longer
// than ssh's own connect limit would, whether or not the step shares a send's or run's addresses;
// the log says what it cost.
TEST_F(ReachingStations, ASilentAddressHoldsTheSFTPLibrarysSocketNoLongerThanSsh) {
    const SilentAddress silent(server.port());
    if (!silent.isSilent())
        GTEST_SKIP() << "no silent loopback address at the station's port";
    resolver->scriptHost("studio-b.local", {"127.0.0.2", "127.0.0.1"});
    const QString waited =
        QStringLiteral("couldn't reach Studio-B.local at 127.0.0.2:%1 — timed out after %2 s "
                       "— trying 127.0.0.1 next")
            .arg(server.port())
            .arg(TrevantaKit::StationReach::addressWait.count() / 1000);
    for (const bool shared : {false, true}) {
        LogCapture log;
        const SSHTarget t = named();
        // A 20 s step: an even share would give the silent address 10 s.
        TrevantaKit::SFTPSession session(TrevantaKit::TransferSite(
            QUuid::createUuid(), t.host, TrevantaKit::TransferProtocolKind::sftp, t.host, int(*t.port),
            t.user, TrevantaKit::TransferSite::AuthMethod::privateKey, SSHKey::masterKeyURL(), QString(),
            20));
        session.setKnownHostsPath(SSHKey::knownHostsURL());
        session.setHostKeyConfirmation([](const auto &) { return true; });
        if (shared)
            session.setStationReach(SSHStation::reachOf(t.host, t.port));
        try {
            session.connect(std::nullopt);
            session.disconnect();
        } catch (...) {
            ADD_FAILURE() << SSHError::describe(std::current_exception()).toStdString();
        }
        EXPECT_EQ(log.messages("reach").filter("couldn't reach"), QStringList{waited})
            << (shared ? "a send's addresses" : "the session's own");
    }
}

// The sheet: a discovered station is stored by its name, resolved when the sheet logs in, and its
// key is recorded under the name only after "Trust".
TEST_F(ReachingStations, TheSheetStoresTheNameAndReachesItThroughDiscovery) {
    FakeServiceBrowser browser;
    auto probe = std::make_shared<FakePortProbe>();
    TrevantaKit::ServerDiscovery discovery(browser, probe, resolver);
    auto defaults =
        std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
    resolver->script("Studio B", ResolvedService{"Studio-B.local.", "127.0.0.1", server.port()});
    resolver->scriptHost("studio-b.local", {"::1", "127.0.0.1"});
    QFile::remove(SSHKey::knownHostsURL());
    std::optional<FolderSlot> chosen;
    SSHStationSheetModel sheet(
        "Studio", FolderSlot(), [&](const FolderSlot &slot) { chosen = slot; }, discovery, defaults);
    sheet.shown();
    browser.publish("_ssh._tcp", {{"Studio B", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitUntil(
        [&] { return !discovery.servers().isEmpty() && discovery.servers().first().hostname.has_value(); }));
    EXPECT_EQ(discovery.servers().first().connectHost(), "Studio-B.local");
    sheet.activate("Studio B");
    sheet.setUser(server.userName());
    sheet.connect();
    ASSERT_TRUE(waitUntil([&] { return sheet.pendingHostKey().has_value() || !sheet.isBusy(); }));
    ASSERT_TRUE(sheet.pendingHostKey().has_value()) << sheet.message().value_or("").toStdString();
    EXPECT_FALSE(SSHKey::isKnownHost("studio-b.local", server.port()));
    sheet.answerHostKey(true);
    ASSERT_TRUE(waitUntil([&] {
        return sheet.step() == SSHStationSheetModel::Step::browse && sheet.browser() &&
               sheet.browser()->path().has_value();
    })) << sheet.message().value_or("").toStdString();
    EXPECT_TRUE(SSHKey::isKnownHost("studio-b.local", server.port()));
    EXPECT_FALSE(SSHKey::isKnownHost(server.host(), server.port()));
    sheet.setBrowserSelection(station);
    sheet.choose();
    ASSERT_TRUE(chosen && chosen->ssh);
    EXPECT_EQ(chosen->ssh->host, "Studio-B.local") << "the name is stored, never an address";
    sheet.closed();
}

// The socket opened for the SFTP library is the session's: it goes when the session does.
TEST_F(ReachingStations, TheSFTPLibrarysSocketGoesWithItsSession) {
    resolver->scriptHost("studio-b.local", {"127.0.0.1"});
    ASSERT_EQ(SSHStation::check(named()), SSHStation::LoginResult::ok());
    // Sockets only: the session's worker thread has descriptors of its own that Qt keeps.
    const auto openFiles = [] {
        qsizetype sockets = 0;
        for (const QFileInfo &entry :
             QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (entry.symLinkTarget().contains("socket:") ||
                QFile::symLinkTarget(entry.filePath()).contains("socket:"))
                ++sockets;
        return sockets;
    };
    StationKeyInstaller::confirmHostKey(named(), {});
    const qsizetype before = openFiles();
    for (int i = 0; i < 5; ++i)
        StationKeyInstaller::confirmHostKey(named(), {});
    EXPECT_LE(openFiles(), before + 1);
}

// The pairing sheet's list knocks an unreachable computer again while it is shown, and the first
// step says why a computer that didn't answer may not be reached.
TEST(PairingList, AnUnreachableComputerIsKnockedAgainAndSaysSo) {
    FakeServiceBrowser browser;
    auto probe = std::make_shared<FakePortProbe>();
    auto resolver = std::make_shared<FakeServiceResolver>();
    resolver->script("Backup Mac", ResolvedService{"backup-mac.local.", "192.0.2.9", 22});
    TrevantaKit::ServerDiscovery discovery(browser, probe, resolver);
    RemoteStationModel station(
        std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>()));
    RemoteStationPairSheetModel sheet(station, discovery);
    sheet.shown();
    browser.publish("_ssh._tcp", {{"Backup Mac", "_ssh._tcp", "local."}});
    const auto liveness = [&] {
        const auto servers = discovery.servers();
        return servers.isEmpty() ? TrevantaKit::DiscoveredServer::Liveness::unknown
                                 : servers.first().liveness;
    };
    ASSERT_TRUE(
        waitUntil([&] { return liveness() == TrevantaKit::DiscoveredServer::Liveness::unreachable; }));
    sheet.setSelection("Backup Mac");
    ASSERT_TRUE(sheet.pickNote().has_value());
    EXPECT_TRUE(sheet.pickNote()->startsWith("Backup Mac isn’t answering on SSH"))
        << sheet.pickNote()->toStdString();

    // Its SSH server is started with the sheet open.
    probe->setReachable("192.0.2.9", 22, true);
    ASSERT_TRUE(waitUntil([&] { return liveness() == TrevantaKit::DiscoveredServer::Liveness::alive; }));
    EXPECT_FALSE(sheet.pickNote().has_value());
    EXPECT_TRUE(sheet.canLeavePick());
    sheet.closed();
}
