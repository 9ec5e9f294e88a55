/*
 * Drives server discovery with a fake browser, resolver and port probe, so that no network or
 * daemon is needed. Published names are merged by id into one list, resolved to a host and port,
 * and then knocked at to decide whether they are alive or unreachable. Most of this happens in
 * queued work and on probe threads, so the tests publish first and then turn the event loop until
 * the list shows the expected state. The remaining tests cover the address and name helpers on
 * their own.
 */
#include "LogCapture.h"
#include "Platform/AvahiServiceResolver.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/NoServiceBrowser.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "TrevantaKit/StationAddresses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

// Discovery browses for this type first and for _ssh._tcp second, so index 0 of liveBrowses() is
// the SFTP browse and index 1 the SSH one. Several tests rely on that order.
const QString kSftp = QStringLiteral("_sftp-ssh._tcp");
const QString kSsh = QStringLiteral("_ssh._tcp");

// Lets queued work and probe threads run until the condition holds (at most five seconds).
template <class F> bool waitUntil(F &&condition) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event runs, so one that already holds returns at once. A
    // timeout only returns false, which leaves the caller to assert and add its own message.
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The pause gives probe threads time to finish and keeps the loop from spinning when no
        // events are waiting.
        QThread::msleep(2);
    }
    return true;
}

// For checks that something does not change, where there is no condition to wait for. Twenty
// rounds run queued events and sleep at least 40 ms in total.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Builds the full list that a browse reports for one type. A later publish replaces the earlier
// list, so publishing an empty one means that every server of that type has gone.
QList<FoundService> found(const QString &type, const QStringList &names) {
    QList<FoundService> list;
    for (const QString &name : names)
        list.append({name, type, QStringLiteral("local.")});
    return list;
}

// Each test creates its discovery inside the test body, so it is destroyed before the browser it
// refers to. The resolver is shared with StationAddresses, which lets one scripted host answer
// both discovery and the lookup before a knock.
class ServerDiscoveryTest : public ::testing::Test {
protected:
    // A knock at a name goes through the one resolution every login uses.
    void SetUp() override { StationAddresses::setShared(std::make_shared<StationAddresses>(resolver)); }
    // The shared instance outlives a single test, so it is reset here to keep this fixture's
    // resolver out of the next one.
    void TearDown() override { StationAddresses::setShared(nullptr); }
    // A name the discovery daemon resolves to an address whose port answers.
    void answering(const QString &name, quint16 port) {
        const QString address = QStringLiteral("192.0.2.%1").arg(++lastAddress);
        // The host is scripted in lower case: Studios-Mac-mini-2.local is entered as
        // studios-mac-mini-2.local.
        resolver->scriptHost(name.toLower(), {address});
        probe->setReachable(address, port, true);
    }
    int lastAddress = 0;

    // Scripts what resolving a service name yields. The address stays empty, so a knock has to
    // look the host up, and without answering() for that host the server ends as unreachable.
    void script(const QString &name, const QString &host, quint16 port) {
        resolver->script(name, ResolvedService{host, QString(), port});
    }

    QStringList ids(const ServerDiscovery &d) const {
        QStringList out;
        for (const DiscoveredServer &s : d.servers())
            out << s.id;
        return out;
    }

    // Returns a copy, so a result held by a test doesn't follow later updates. Waiting conditions
    // must call it again each time.
    std::optional<DiscoveredServer> server(const ServerDiscovery &d, const QString &id) const {
        for (const DiscoveredServer &s : d.servers())
            if (s.id == id)
                return s;
        return std::nullopt;
    }

    FakeServiceBrowser browser;
    std::shared_ptr<FakePortProbe> probe = std::make_shared<FakePortProbe>();
    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
};

TEST_F(ServerDiscoveryTest, StartsOneBrowsePerTypeOnce) {
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    // A second start while browsing must change nothing; without that rule four browses would be
    // live.
    discovery.start();
    ASSERT_EQ(browser.liveBrowses().size(), 2);
    EXPECT_EQ(browser.liveBrowses()[0]->type(), kSftp);
    EXPECT_EQ(browser.liveBrowses()[1]->type(), kSsh);
    EXPECT_EQ(browser.liveBrowses()[0]->domain(), QStringLiteral("local."));
    EXPECT_TRUE(discovery.isScanning());
    EXPECT_FALSE(discovery.isLocalNetworkDenied());
}

// Where the application has no way to browse, the list is empty and says why instead of scanning for ever.
TEST_F(ServerDiscoveryTest, WithNoBrowserItFindsNothingAndSaysWhy) {
    NoServiceBrowser none;
    ServerDiscovery discovery(none, probe, resolver);
    discovery.start();
    // The failure arrives through the event loop, not from within start(), hence the wait.
    ASSERT_TRUE(waitUntil([&] { return discovery.lastError().has_value(); }));
    EXPECT_FALSE(discovery.lastError()->isEmpty());
    EXPECT_FALSE(discovery.isScanning());
    EXPECT_TRUE(discovery.servers().isEmpty());
}

TEST_F(ServerDiscoveryTest, MergesBothTypesIntoOneRecordAndResolvesByTheFirstType) {
    script(QStringLiteral("Studio"), QStringLiteral("studio.local."), 22);
    answering(QStringLiteral("studio.local"), 22);
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    // The SSH type is published first, so the one resolution asks for that type. The SFTP record
    // that follows only sets the flag on the same entry and causes no second request.
    browser.publish(kSsh, found(kSsh, {QStringLiteral("Studio")}));
    browser.publish(kSftp, found(kSftp, {QStringLiteral("Studio")}));
    ASSERT_TRUE(waitUntil([&] {
        const auto s = server(discovery, QStringLiteral("Studio"));
        return s && s->liveness == DiscoveredServer::Liveness::alive;
    }));
    EXPECT_EQ(discovery.servers().size(), 1);
    const DiscoveredServer studio = *server(discovery, QStringLiteral("Studio"));
    EXPECT_TRUE(studio.advertisesSFTP);
    EXPECT_EQ(resolver->requests(), QStringList{QStringLiteral("Studio._ssh._tcp.local.")});
    // The resolver answered with the absolute form "studio.local."; the stored name has lost its
    // trailing dot.
    EXPECT_EQ(studio.hostname, QStringLiteral("studio.local"));
    EXPECT_EQ(studio.port, 22);
    ASSERT_FALSE(probe->calls().isEmpty());
    // The limit is checked as a window, above 2,000 ms and up to 3,000 ms, rather than as one
    // exact figure.
    EXPECT_LE(probe->calls().last().timeLimit, std::chrono::milliseconds(3000));
    EXPECT_GT(probe->calls().last().timeLimit, std::chrono::milliseconds(2000));
}

TEST_F(ServerDiscoveryTest, OrdersSftpFirstThenByNameWithoutCase) {
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    browser.publish(kSsh,
                    found(kSsh, {QStringLiteral("zeta"), QStringLiteral("Alpha"), QStringLiteral("beta")}));
    browser.publish(kSftp, found(kSftp, {QStringLiteral("Mac"), QStringLiteral("alpha")}));
    // Five entries, because ids are compared with case: "alpha" over SFTP and "Alpha" over SSH
    // stay two servers.
    ASSERT_TRUE(waitUntil([&] { return discovery.servers().size() == 5; }));
    const QStringList order = ids(discovery);
    // A comparison by character code would put "Mac" before "alpha", as capitals come first there.
    // This order shows that case is ignored, and that SFTP servers precede the rest whatever their
    // names.
    EXPECT_EQ(order.mid(0, 2).join(','), QStringLiteral("alpha,Mac"));
    EXPECT_EQ(order.mid(2), (QStringList{"Alpha", "beta", "zeta"}));
}

TEST_F(ServerDiscoveryTest, AServerLeavingBothBrowsersIsForgottenAndStartsAfreshWhenBack) {
    // The name resolves to host and port, but no address is scripted for nas.local, so the knock
    // fails. The resolved port 2222 is still kept for connecting.
    script(QStringLiteral("nas"), QStringLiteral("nas.local"), 2222);
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    browser.publish(kSftp, found(kSftp, {QStringLiteral("nas")}));
    browser.publish(kSsh, found(kSsh, {QStringLiteral("nas")}));
    ASSERT_TRUE(waitUntil([&] {
        const auto s = server(discovery, QStringLiteral("nas"));
        return s && s->liveness == DiscoveredServer::Liveness::unreachable;
    }));
    EXPECT_EQ(server(discovery, QStringLiteral("nas"))->connectPort(), 2222);

    // Gone from one type only: the entry has to stay while the other browse still lists it.
    browser.publish(kSftp, {});
    settle();
    EXPECT_TRUE(server(discovery, QStringLiteral("nas"))) << "still seen by the other browser";
    browser.publish(kSsh, {});
    ASSERT_TRUE(waitUntil([&] { return discovery.servers().isEmpty(); }));

    // The second resolution gives nothing, so a port seen afterwards could only be left over from
    // the forgotten entry. Back over SSH alone, the server must also have lost its SFTP flag.
    resolver->script(QStringLiteral("nas"), ResolvedService{});
    browser.publish(kSsh, found(kSsh, {QStringLiteral("nas")}));
    ASSERT_TRUE(waitUntil([&] { return discovery.servers().size() == 1; }));
    const DiscoveredServer again = discovery.servers().first();
    EXPECT_FALSE(again.advertisesSFTP);
    EXPECT_FALSE(again.port);
}

TEST_F(ServerDiscoveryTest, UnresolvedServersAreKnockedByTheirDnsSafeName) {
    // A resolved port of 0 counts as no port. The host name is kept, and connectPort() falls back
    // to 22.
    script(QStringLiteral("Zero Port"), QStringLiteral("zero.local"), 0);
    // The first service is never scripted, so its host is built from its own name: the apostrophe
    // and brackets go, spaces become hyphens, and ".local" is added. The knock then uses port 22.
    answering(QStringLiteral("Studios-Mac-mini-2.local"), 22);
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    browser.publish(
        kSftp, found(kSftp, {QStringLiteral("Studio\u2019s Mac mini (2)"), QStringLiteral("Zero Port")}));
    ASSERT_TRUE(waitUntil([&] {
        const auto s = server(discovery, QStringLiteral("Studio\u2019s Mac mini (2)"));
        const auto z = server(discovery, QStringLiteral("Zero Port"));
        return s && z && s->liveness == DiscoveredServer::Liveness::alive &&
               z->liveness == DiscoveredServer::Liveness::unreachable;
    }));
    const DiscoveredServer zero = *server(discovery, QStringLiteral("Zero Port"));
    EXPECT_FALSE(zero.port);
    EXPECT_EQ(zero.connectPort(), 22);
    EXPECT_EQ(zero.connectHost(), QStringLiteral("zero.local"));
}

TEST_F(ServerDiscoveryTest, StopKeepsTheListAndRestartForgetsIt) {
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    browser.publish(kSftp, found(kSftp, {QStringLiteral("a")}));
    ASSERT_TRUE(waitUntil([&] { return discovery.servers().size() == 1; }));
    // Stopping ends both browses but leaves the last list in place for whoever shows it.
    discovery.stop();
    EXPECT_FALSE(discovery.isScanning());
    EXPECT_TRUE(browser.liveBrowses().isEmpty());
    EXPECT_EQ(discovery.servers().size(), 1);
    // The checks that follow run no events, so the list must be cleared and both browses started
    // within restart() itself.
    discovery.restart();
    EXPECT_TRUE(discovery.servers().isEmpty());
    EXPECT_TRUE(discovery.isScanning());
    EXPECT_EQ(browser.liveBrowses().size(), 2);
}

TEST_F(ServerDiscoveryTest, AFailedBrowseStopsScanningButTheOtherStillMerges) {
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    ASSERT_EQ(browser.liveBrowses().size(), 2);
    // Only the SFTP browse fails. That alone ends the scanning state, yet the SSH browse stays
    // live and its servers are still added.
    emit browser.liveBrowses()[0]->failed(QStringLiteral("Daemon not running"));
    ASSERT_TRUE(waitUntil([&] { return discovery.lastError().has_value(); }));
    EXPECT_EQ(discovery.lastError(), QStringLiteral("Daemon not running"));
    EXPECT_FALSE(discovery.isScanning());
    browser.publish(kSsh, found(kSsh, {QStringLiteral("still")}));
    ASSERT_TRUE(waitUntil([&] { return discovery.servers().size() == 1; }));
    // A new start clears the error.
    discovery.stop();
    discovery.start();
    EXPECT_FALSE(discovery.lastError());
    EXPECT_TRUE(discovery.isScanning());
}

// Without the discovery daemon both browses fail: the discovery says so (it is what keeps this computer
// from browsing), logs it once however often browsing starts again, and browses again after growing
// waits; a station published once the daemon runs is listed, resolved and knocked.
TEST_F(ServerDiscoveryTest, AMissingDaemonIsShownLoggedOnceAndBrowsingStartsAgain) {
    script(QStringLiteral("Backup Station kbackup"), QStringLiteral("kbackup.local"), 22);
    answering(QStringLiteral("kbackup.local"), 22);
    // Created before the discovery, so that it is listening when the first refusal is logged.
    LogCapture log;
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    // Both browses have to be live and running again. The size is checked first, as the list may
    // hold fewer between two tries.
    auto running = [&] {
        const auto browses = browser.liveBrowses();
        return browses.size() == 2 && browses[0]->isRunning() && browses[1]->isRunning();
    };
    // Two outages in a row show that browsing resumes more than once. Each round waits for running
    // browses first, since only those can be made to fail.
    for (int outage = 0; outage < 2; ++outage) {
        ASSERT_TRUE(waitUntil(running)) << "browsing starts again after try " << outage;
        browser.failForWantOfDaemon(QStringLiteral("Daemon not running"));
        ASSERT_TRUE(waitUntil([&] { return discovery.isLocalNetworkDenied() && !discovery.isScanning(); }));
        // A missing daemon is reported through isLocalNetworkDenied() alone; lastError() is kept
        // for other failures.
        EXPECT_FALSE(discovery.lastError());
    }
    ASSERT_TRUE(waitUntil(running));
    // Two browses failing in two outages leave a single line in the error log, the one for the
    // SFTP type.
    EXPECT_EQ(log.messages(LogLevel::error),
              QStringList{"browse _sftp-ssh._tcp refused \u2014 network discovery (Avahi) isn't running: "
                          "Daemon not running"});

    browser.publish(kSsh, found(kSsh, {QStringLiteral("Backup Station kbackup")}));
    ASSERT_TRUE(waitUntil([&] {
        const auto s = server(discovery, QStringLiteral("Backup Station kbackup"));
        return s && s->liveness == DiscoveredServer::Liveness::alive;
    }));
    // Checked only once a server has been listed, when the notice must be gone and scanning back
    // on.
    EXPECT_FALSE(discovery.isLocalNetworkDenied());
    EXPECT_TRUE(discovery.isScanning());
    const DiscoveredServer station = *server(discovery, QStringLiteral("Backup Station kbackup"));
    EXPECT_EQ(station.hostname, QStringLiteral("kbackup.local"));
    EXPECT_EQ(station.port, 22);
}

// A browse that waits for the daemon (it connects once the daemon starts) shows the same notice until
// the daemon answers.
TEST_F(ServerDiscoveryTest, ABrowseWaitingForTheDaemonShowsTheNoticeUntilItAnswers) {
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    // One waiting browse out of two is enough to raise the notice. It isn't a failure: the same
    // browse carries on once the daemon answers.
    browser.liveBrowses()[1]->setWaitingForDaemon(true);
    ASSERT_TRUE(waitUntil([&] { return discovery.isLocalNetworkDenied(); }));
    browser.liveBrowses()[1]->setWaitingForDaemon(false);
    ASSERT_TRUE(waitUntil([&] { return !discovery.isLocalNetworkDenied(); }));
    EXPECT_TRUE(discovery.isScanning());
}

// A daemon that has just started may not resolve a name yet: it is asked again a little later, so the
// station is not left at the fallback name and port.
TEST_F(ServerDiscoveryTest, AResolutionThatFindsNoHostIsTriedAgain) {
    ServerDiscovery discovery(browser, probe, resolver);
    discovery.start();
    browser.publish(kSsh, found(kSsh, {QStringLiteral("Late")}));
    // The first request must have gone out before the answer is scripted below. Its result is then
    // empty, and only a repeated request can deliver late.local.
    ASSERT_TRUE(waitUntil([&] { return resolver->requests().size() == 1; }));
    script(QStringLiteral("Late"), QStringLiteral("late.local"), 2200);
    ASSERT_TRUE(waitUntil([&] {
        const auto s = server(discovery, QStringLiteral("Late"));
        return s && s->hostname == QStringLiteral("late.local");
    }));
    // 2200 differs from the fallback of 22, which proves that the port came from the second
    // answer.
    EXPECT_EQ(server(discovery, QStringLiteral("Late"))->port, 2200);
}

TEST_F(ServerDiscoveryTest, WorkArrivingAfterTheDiscoveryIsGoneIsDropped) {
    // Held by pointer so that it can be destroyed while the merge from publish is still queued, as
    // no events run between the two. Passing means that settle() returns without a crash.
    auto discovery = std::make_unique<ServerDiscovery>(browser, probe, resolver);
    discovery->start();
    browser.publish(kSftp, found(kSftp, {QStringLiteral("a")}));
    discovery.reset();
    settle(); // the queued merge finds nothing to work on
    SUCCEED();
}

// Logins use the name (resolved at each use by StationAddresses), never an address that changes;
// discovery's own knock right after resolving goes to the address it gave, and a name without one
// is resolved the way every login resolves it. Only a numeric address is knocked at.
TEST_F(ServerDiscoveryTest, StoresTheNameAndKnocksAtTheResolvedAddress) {
    // Each row gives the address the resolver returns along with vm.local, and the host the probe
    // should then be asked about. The last two rows have no numeric address, so the name is looked
    // up instead.
    const struct {
        const char *label;
        QString address;
        // Empty: the name resolves nowhere, and no knock reaches the probe.
        QString knockHost;
    } cases[] = {
        {"IPv4", QStringLiteral("192.168.7.20"), QStringLiteral("192.168.7.20")},
        {"IPv6", QStringLiteral("fd00::7"), QStringLiteral("fd00::7")},
        {"link-local with its interface", QStringLiteral("fe80::1%lo"), QStringLiteral("fe80::1%lo")},
        {"no address", QString(), QString()},
        {"not an address", QStringLiteral("-oProxyCommand=x"), QString()},
    };
    for (const auto &c : cases) {
        // Fresh fakes keep the recorded calls of one case out of the next. StationAddresses still
        // asks the fixture's resolver, which knows no vm.local, and that is why the rows without a
        // numeric address resolve nowhere.
        FakeServiceBrowser caseBrowser;
        auto caseProbe = std::make_shared<FakePortProbe>();
        auto caseResolver = std::make_shared<FakeServiceResolver>();
        caseResolver->script(QStringLiteral("vm"),
                             ResolvedService{QStringLiteral("vm.local."), c.address, 2222});
        ServerDiscovery discovery(caseBrowser, caseProbe, caseResolver);
        discovery.start();
        caseBrowser.publish(kSsh, found(kSsh, {QStringLiteral("vm")}));
        // No port is scripted as reachable, so every case ends as unreachable, whether the probe
        // refused or was never called. That makes one condition fit all rows.
        ASSERT_TRUE(waitUntil([&] {
            const auto s = server(discovery, QStringLiteral("vm"));
            return s && s->liveness == DiscoveredServer::Liveness::unreachable;
        })) << c.label;
        const DiscoveredServer vm = *server(discovery, QStringLiteral("vm"));
        // The address never replaces the name: host and port for connecting are the same in each
        // row.
        EXPECT_EQ(vm.hostname, QStringLiteral("vm.local")) << c.label;
        EXPECT_EQ(vm.connectHost(), QStringLiteral("vm.local")) << c.label;
        EXPECT_EQ(vm.connectPort(), 2222) << c.label;
        if (c.knockHost.isEmpty()) {
            EXPECT_TRUE(caseProbe->calls().isEmpty()) << c.label;
        } else {
            ASSERT_FALSE(caseProbe->calls().isEmpty()) << c.label;
            EXPECT_EQ(caseProbe->calls().last().host, c.knockHost) << c.label;
        }
    }
}

// A link-local address is valid only together with its interface, so the name for the given index
// is appended after a percent sign. An address that already has one keeps it, index -1 names no
// interface, and other kinds of address stay as they are.
TEST(AvahiAddressTest, ALinkLocalAddressGetsItsInterface) {
    // Index 1 is the loopback interface on Linux.
    EXPECT_EQ(AvahiServiceResolver::usableAddress(QStringLiteral("fe80::1"), 1),
              QStringLiteral("fe80::1%lo"));
    EXPECT_EQ(AvahiServiceResolver::usableAddress(QStringLiteral("fe80::1%eth0"), 1),
              QStringLiteral("fe80::1%eth0"));
    EXPECT_EQ(AvahiServiceResolver::usableAddress(QStringLiteral("fe80::1"), -1), QStringLiteral("fe80::1"));
    EXPECT_EQ(AvahiServiceResolver::usableAddress(QStringLiteral("fd00::7"), 1), QStringLiteral("fd00::7"));
    EXPECT_EQ(AvahiServiceResolver::usableAddress(QStringLiteral("192.168.7.20"), 1),
              QStringLiteral("192.168.7.20"));
}

// Spaces become hyphens, while quotes, brackets and letters outside ASCII are dropped, not
// replaced: "Café Mac" gives "Caf-Mac". A name made only of such characters ends up empty.
TEST(DnsSafeNameTest, KeepsLettersDigitsAndSingleHyphens) {
    EXPECT_EQ(ServerDiscovery::dnsSafeName(QStringLiteral("Studio\u2019s Mac mini (2)")),
              "Studios-Mac-mini-2");
    EXPECT_EQ(ServerDiscovery::dnsSafeName(QStringLiteral("()!?")), "");
    EXPECT_EQ(ServerDiscovery::dnsSafeName(QStringLiteral("Caf\u00E9 Mac")), "Caf-Mac");
    EXPECT_EQ(ServerDiscovery::dnsSafeName(QStringLiteral("\"Bob's\" `iMac`")), "Bobs-iMac");
    // With no host name set, the host comes from the id plus ".local". Nothing of "()" is left, so
    // only the suffix remains.
    DiscoveredServer punctuation;
    punctuation.id = QStringLiteral("()");
    EXPECT_EQ(punctuation.connectHost(), QStringLiteral(".local"));
    // An empty host name that has been set still counts as resolved. connectHost() then returns it
    // as it is and no longer falls back to the id.
    punctuation.hostname = QString();
    EXPECT_EQ(punctuation.connectHost(), QString());
    EXPECT_TRUE(punctuation.isResolved());
    EXPECT_EQ(DiscoveredServer::livenessFromRawValue(QStringLiteral("alive")),
              DiscoveredServer::Liveness::alive);
    // Raw values are matched with case, and an unknown one gives no value rather than a default.
    EXPECT_FALSE(DiscoveredServer::livenessFromRawValue(QStringLiteral("Alive")));
}

} // namespace
