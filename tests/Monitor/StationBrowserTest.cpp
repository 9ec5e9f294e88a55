// The list of file-sharing stations with its comings and goings, and the knock, against a real
// listener on 127.0.0.1 and a closed port.
#include "EventLoopWait.h"
#include "MonitorFixture.h"

#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/TcpPortProbe.h"
#include "TrevantaKit/StationAddresses.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Gives each station the service type and domain the browser asks for, so a publication differs
// from another only in its names.
QList<FoundService> stations(const QStringList &names) {
    QList<FoundService> list;
    for (const QString &name : names)
        list.append(FoundService{name, QStringLiteral("_smb._tcp"), QStringLiteral("local.")});
    return list;
}
} // namespace

// Drives a StationBrowser through a fake service browser and a fake clock. Tests publish lists or
// make the browse fail, then read the browser's state, its two callbacks and the captured log
// lines.
class StationBrowserTest : public TempHomeTest {
protected:
    // The order matters: the log capture and both callbacks are in place before start(), so
    // nothing the browse reports can go unrecorded. Every test therefore begins with a browse
    // already running and no results yet.
    void SetUp() override {
        clock = std::make_shared<FakeClock>();
        services = std::make_shared<FakeServiceBrowser>();
        logs = std::make_unique<LogCapture>();
        browser = std::make_unique<StationBrowser>(services, clock);
        browser->setOnAppear([this](const QString &name) { appeared.append(name); });
        browser->setOnDisappear([this](const QString &name) { left.append(name); });
        browser->start();
    }
    // Ends the log capture while the browser still exists; left to the members' reverse
    // destruction order, the browser would go first.
    void TearDown() override { logs.reset(); }
    // Each call hands over the whole list as it now stands, not a change to it: a station missing
    // from the next call counts as having left.
    void publish(const QStringList &names) {
        services->publish(QStringLiteral("_smb._tcp"), stations(names));
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeServiceBrowser> services;
    std::unique_ptr<LogCapture> logs;
    std::unique_ptr<StationBrowser> browser;
    // Both lists grow through the callbacks for the whole test and hold the lower-cased names. A
    // test that cares about one publication clears them before it.
    QStringList appeared;
    QStringList left;
};

TEST_F(StationBrowserTest, BrowsesFileSharingInTheLocalDomainOnce) {
    // SetUp has already started the browser, so this is the second start; it must not open a
    // second browse beside the first.
    browser->start();
    ASSERT_EQ(services->liveBrowses().size(), 1);
    EXPECT_EQ(services->liveBrowses().first()->type(), QStringLiteral("_smb._tcp"));
    EXPECT_EQ(services->liveBrowses().first()->domain(), QStringLiteral("local."));
    // A running browse is not enough to be ready: that takes a first answer, even an empty list.
    EXPECT_FALSE(browser->isReady());
}

TEST_F(StationBrowserTest, TheFirstResultsAreCountedInOneLineAndAllAppear) {
    publish({QStringLiteral("Studio Mac"), QStringLiteral("Capture-1"), QStringLiteral("NAS")});
    EXPECT_TRUE(browser->isReady());
    EXPECT_EQ(logs->messages(QStringLiteral("monitor")),
              QStringList{QStringLiteral("network discovery: 3 file-sharing computer(s) on the network")});
    EXPECT_EQ(browser->events().size(), 3);
    for (const auto &event : browser->events())
        EXPECT_TRUE(event.appeared);
    // The order in which the callbacks come is not part of the rule, so the names are sorted
    // before comparing.
    appeared.sort();
    EXPECT_EQ(appeared, (QStringList{QStringLiteral("capture-1"), QStringLiteral("nas"),
                                     QStringLiteral("studio mac")}));
    // Stations are keyed by lower-cased name; this map leads from the key back to the spelling the
    // station announced.
    EXPECT_EQ(browser->displayNames().value(QStringLiteral("studio mac")), QStringLiteral("Studio Mac"));
}

TEST_F(StationBrowserTest, LaterResultsReportComingsAndGoingsWithTheNamesAsAnnounced) {
    publish({QStringLiteral("Studio Mac"), QStringLiteral("NAS")});
    appeared.clear();
    logs->clear();
    // Moves the time away from the first publication, so the first-seen check below proves that
    // capture-1 was stamped when it appeared and not when browsing began.
    clock->advance(30s);

    // NAS is in both lists and must cause no callback and no log line; only the differences count.
    publish({QStringLiteral("NAS"), QStringLiteral("Capture-1")});
    EXPECT_EQ(appeared, QStringList{QStringLiteral("capture-1")});
    EXPECT_EQ(left, QStringList{QStringLiteral("studio mac")});
    EXPECT_EQ(logs->messages(QStringLiteral("monitor")),
              (QStringList{QStringLiteral("network discovery: capture-1 appeared"),
                           QStringLiteral("network discovery: studio mac left")}));
    ASSERT_GE(browser->events().size(), 2);
    // Events are kept newest first. Within one publication the appearance is recorded before the
    // departure, so Studio Mac's departure is at index 0 and Capture-1's appearance at index 1.
    EXPECT_FALSE(browser->events()[0].appeared);
    EXPECT_EQ(browser->events()[0].name, QStringLiteral("Studio Mac"));
    EXPECT_TRUE(browser->events()[1].appeared);
    EXPECT_EQ(browser->events()[1].name, QStringLiteral("Capture-1"));
    EXPECT_EQ(browser->firstSeen().value(QStringLiteral("capture-1")), clock->now());
    // Leaving drops the first-seen time, so a station that returns does not carry its old one.
    EXPECT_FALSE(browser->firstSeen().contains(QStringLiteral("studio mac")));
}

TEST_F(StationBrowserTest, NamesDifferingOnlyInCaseAreOneStation) {
    publish({QStringLiteral("Studio Mac"), QStringLiteral("studio mac")});
    EXPECT_EQ(browser->listed(), QSet<QString>{QStringLiteral("studio mac")});
}

TEST_F(StationBrowserTest, KeepsTheNewestTwoHundredEvents) {
    // Uses up the first results with an empty list. After it, Mac 0 adds one event, each of the
    // 104 names that follow adds two (itself appearing, the one before leaving), and the last
    // empty list adds one: 1 + 208 + 1 = 210, which is past the limit.
    publish({});
    for (int i = 0; i < 105; ++i) {
        publish({QStringLiteral("Mac %1").arg(i)});
    }
    publish({});
    ASSERT_EQ(browser->events().size(), StationBrowser::eventLimit);
    // The newest event, the departure of Mac 104, is still at the front, so the events dropped to
    // keep the limit were the oldest.
    EXPECT_EQ(browser->events().first().name, QStringLiteral("Mac 104"));
    EXPECT_FALSE(browser->events().first().appeared);
}

TEST_F(StationBrowserTest, AFailedBrowseIsNotReadyButKeepsItsLists) {
    publish({QStringLiteral("NAS")});
    Q_EMIT services->liveBrowses().first()->failed(QStringLiteral("Daemon not running"));
    EXPECT_FALSE(browser->isReady());
    EXPECT_FALSE(browser->isBrowsing());
    // A failed browse says nothing about the stations themselves, so the last known list stays and
    // no departure is assumed.
    EXPECT_EQ(browser->listed(), QSet<QString>{QStringLiteral("nas")});
    EXPECT_TRUE(
        logs->messages(QStringLiteral("monitor"))
            .contains(QStringLiteral(
                "network discovery (Avahi) failed: Daemon not running — falling back to timed mount tries")));
}

// Diagnostics shows this reason while the list is not ready, so each state must name its real cause.
TEST_F(StationBrowserTest, TheReasonForNotBrowsingFollowsTheBrowse) {
    const QString waiting = QStringLiteral("waiting for network discovery (Avahi) to answer");
    const QString noDaemon = QStringLiteral("network discovery (Avahi) isn't running on this computer");
    EXPECT_EQ(browser->notBrowsingReason(), waiting);

    int changes = 0;
    QObject::connect(browser.get(), &StationBrowser::notBrowsingReasonChanged, [&changes] { ++changes; });
    // The browse is still running here and only reports that it has no daemon to talk to; that
    // alone changes the reason, and the change is signalled once.
    services->liveBrowses().first()->setWaitingForDaemon(true);
    EXPECT_EQ(browser->notBrowsingReason(), noDaemon);
    EXPECT_EQ(changes, 1);
    services->liveBrowses().first()->setWaitingForDaemon(false);
    EXPECT_EQ(browser->notBrowsingReason(), waiting);

    // Unlike a plain failed() signal, this failure is marked as the daemon's absence. The browser
    // keeps that cause after the browse ends, so the reason does not fall back to waiting.
    services->failForWantOfDaemon(QStringLiteral("Daemon not running"));
    EXPECT_EQ(browser->notBrowsingReason(), noDaemon) << "kept after the browse is gone";

    // A new start clears the old failure; a failure of another kind names the library's reason.
    browser->start();
    EXPECT_EQ(browser->notBrowsingReason(), waiting);
    // last() picks the browse opened by the start just above.
    Q_EMIT services->liveBrowses().last()->failed(QStringLiteral("Bad state"));
    EXPECT_EQ(browser->notBrowsingReason(), QStringLiteral("network discovery (Avahi) failed: Bad state"));

    // Without a service browser there is nothing to start, which is a different reason from having
    // one and not having started it yet, as in the next case.
    EXPECT_EQ(StationBrowser().notBrowsingReason(), QStringLiteral("network discovery is not available"));
    StationBrowser unstarted(services, clock);
    EXPECT_EQ(unstarted.notBrowsingReason(), QStringLiteral("network discovery has not started yet"));
}

// The discovery daemon restarting (an upgrade does it) ends the browse; browsing starts again by itself
// after a growing wait, and the list is back once the daemon answers. The absence is logged once.
TEST_F(StationBrowserTest, BrowsesAgainOnceTheDaemonIsBack) {
    publish({QStringLiteral("NAS")});
    ASSERT_TRUE(browser->isReady());
    // Counts only browses still running, so one that has ended but is still in the list cannot
    // pass for a restart.
    const auto runningBrowses = [this] {
        int running = 0;
        for (FakeServiceBrowse *browse : services->liveBrowses())
            running += browse->isRunning() ? 1 : 0;
        return running;
    };
    const QString failedLine = QStringLiteral(
        "network discovery (Avahi) failed: Daemon connection failed — falling back to timed mount tries");
    // No results arrive between the two outages, so the second belongs to the same absence:
    // browsing starts again after it, yet the failure line is not logged again.
    for (int outage = 0; outage < 2; ++outage) {
        services->failForWantOfDaemon(QStringLiteral("Daemon connection failed"));
        EXPECT_FALSE(browser->isReady());
        EXPECT_EQ(browser->notBrowsingReason(),
                  QStringLiteral("network discovery (Avahi) isn't running on this computer"));
        // The retry runs on real time, not on the fake clock, so the wait has to serve the event
        // loop; its limit leaves room for the second, longer delay.
        ASSERT_TRUE(EventLoopWait::until([&] { return runningBrowses() == 1; }, 20000))
            << "browsing starts again";
    }
    EXPECT_EQ(logs->messages(QStringLiteral("monitor")).count(failedLine), 1) << "said once";
    EXPECT_EQ(browser->listed(), QSet<QString>{QStringLiteral("nas")}) << "kept meanwhile";

    appeared.clear();
    publish({QStringLiteral("NAS"), QStringLiteral("Studio")});
    EXPECT_TRUE(browser->isReady());
    EXPECT_TRUE(browser->isBrowsing());
    EXPECT_EQ(browser->listed(), (QSet<QString>{QStringLiteral("nas"), QStringLiteral("studio")}));
    // The first answer after an outage is reported like the very first one: nas appears again
    // although it stayed listed throughout. Sets are compared because the order is open.
    EXPECT_EQ(QSet<QString>(appeared.begin(), appeared.end()),
              (QSet<QString>{QStringLiteral("nas"), QStringLiteral("studio")}));
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor"))
                    .contains(QStringLiteral("network discovery (Avahi) answers again")));

    // A failure of another kind is not the daemon's absence: nothing starts again.
    Q_EMIT services->liveBrowses().last()->failed(QStringLiteral("Bad state"));
    // Three times the first retry delay, long enough for a wrongly scheduled restart to have
    // happened before the checks below.
    QTest::qWait(int(StationBrowser::firstRetryDelay.count()) * 3);
    EXPECT_FALSE(browser->isBrowsing());
    EXPECT_EQ(runningBrowses(), 0);
}

TEST_F(StationBrowserTest, NamesFromTheNetworkAreEscapedInLogLines) {
    // The first results are logged only as a count, without names. This empty list uses that line
    // up, so the next publication logs the station's name, the second of the two lines expected.
    publish({});
    publish({QStringLiteral("Evil\nMac")});
    ASSERT_EQ(logs->messages(QStringLiteral("monitor")).size(), 2);
    EXPECT_FALSE(logs->messages(QStringLiteral("monitor")).last().contains(QLatin1Char('\n')));
}

TEST(StationNameTest, ComesFromServiceNameHostsOnly) {
    // The host is percent-decoded and lower-cased, and the service suffix is recognised in any
    // case. A numeric address is no service name and gives no station.
    EXPECT_EQ(StationBrowser::stationName(QStringLiteral("smb://Studio%20Mac._SMB._TCP.local/Photos")),
              QStringLiteral("studio mac"));
    EXPECT_FALSE(StationBrowser::stationName(QStringLiteral("smb://192.168.1.20/Photos")));
}

// Where a knock goes, with scripted answers.
// A host name is resolved the way every connection resolves it (StationAddresses): a ".local" one
// through the discovery daemon, and each of its addresses knocked.
class StationKnockTest : public ::testing::Test {
protected:
    // The shared StationAddresses is global to the process, so TearDown has to clear it or later
    // tests would resolve host names through this fixture's script. It answers plain host names;
    // service names go to the resolver that each test passes to knock().
    void SetUp() override {
        TrevantaKit::StationAddresses::setShared(std::make_shared<TrevantaKit::StationAddresses>(names));
        names->scriptHost(QStringLiteral("nas.local"), {QStringLiteral("192.168.1.30")});
    }
    void TearDown() override { TrevantaKit::StationAddresses::setShared(nullptr); }
    std::shared_ptr<FakeServiceResolver> names = std::make_shared<FakeServiceResolver>();
};

TEST_F(StationKnockTest, ChoosesTheServiceOrTheHostAndPort) {
    FakePortProbe probe;
    FakeServiceResolver resolver;
    resolver.script(QStringLiteral("Studio-Mac"),
                    {QStringLiteral("Studio-Mac.local"), QStringLiteral("192.168.1.9"), 445});
    probe.setReachable(QStringLiteral("192.168.1.9"), 445, true);
    probe.setReachable(QStringLiteral("192.168.1.20"), 445, true);
    // Only port 1445 is reachable at this address, so a knock that ignored the URL's port and used
    // 445 would not be answered.
    probe.setReachable(QStringLiteral("192.168.1.30"), 1445, true);

    using Knock = StationBrowser::Knock;
    EXPECT_EQ(StationBrowser::knock(QStringLiteral("smb://studio-mac._smb._tcp.local/Photos"), 2.0, probe,
                                    resolver),
              Knock::answered());
    // The name is asked for in the URL's lower case with a closing dot, and still finds the
    // service scripted as Studio-Mac.
    EXPECT_EQ(resolver.requests(), QStringList{QStringLiteral("studio-mac._smb._tcp.local.")});
    EXPECT_EQ(StationBrowser::knock(QStringLiteral("smb://192.168.1.20/Photos"), 2.0, probe, resolver),
              Knock::answered());
    EXPECT_EQ(StationBrowser::knock(QStringLiteral("smb://me@nas.local:1445/Photos"), 2.0, probe, resolver),
              Knock::answered());
    // One call for each knock, in order: the resolved service's address, the literal address on
    // the default port 445, and the address found for nas.local with the URL's own port.
    const auto calls = probe.calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].host, QStringLiteral("192.168.1.9"));
    EXPECT_EQ(calls[1].port, 445);
    EXPECT_EQ(calls[2].host, QStringLiteral("192.168.1.30")) << "the name's address, resolved now";
    EXPECT_EQ(calls[2].port, 1445);
    // The limit in seconds becomes milliseconds, 2.0 to 2000, and is checked as an upper bound
    // only.
    EXPECT_LE(calls[1].timeLimit, 2000ms);

    EXPECT_EQ(StationBrowser::knock(QStringLiteral("smb:///Photos"), 2.0, probe, resolver),
              Knock::couldNotAsk(QStringLiteral("no host in share address")));
    // 99999 is beyond the highest port, 65535, so the URL is unusable. Only the kind is checked
    // here, not the wording.
    EXPECT_EQ(
        StationBrowser::knock(QStringLiteral("smb://nas.local:99999/Photos"), 2.0, probe, resolver).kind,
        Knock::Kind::couldNotAsk);
    EXPECT_EQ(probe.calls().size(), 3) << "nothing was knocked for a URL without a usable host";
    // Nothing is scripted for this service. A failed lookup counts as no answer from the station,
    // not as a question that could not be asked.
    EXPECT_EQ(
        StationBrowser::knock(QStringLiteral("smb://Gone._smb._tcp.local/Photos"), 2.0, probe, resolver),
        Knock::noAnswer(QStringLiteral("no such service")));
}

TEST_F(StationKnockTest, TranslatesWhatTheConnectionSaid) {
    FakePortProbe probe;
    FakeServiceResolver resolver;
    const QString host = QStringLiteral("192.168.1.30");
    using Knock = StationBrowser::Knock;
    struct Case {
        PortKnock answer;
        double timeout;
        Knock expected;
    };
    // The seconds in the text are cut, not rounded: 2.9 still reads "2 s". A refusal keeps the
    // system's words and counts as no answer, while a connection this computer did not allow says
    // nothing about the station and becomes couldNotAsk.
    const QList<Case> cases = {
        {{PortKnock::Outcome::timedOut, QStringLiteral("timed out")},
         2.0,
         Knock::noAnswer(QStringLiteral("no reply in 2 s"))},
        {{PortKnock::Outcome::timedOut, QStringLiteral("timed out")},
         2.9,
         Knock::noAnswer(QStringLiteral("no reply in 2 s"))},
        {{PortKnock::Outcome::refused, QStringLiteral("Connection refused")},
         2.0,
         Knock::noAnswer(QStringLiteral("Connection refused"))},
        {{PortKnock::Outcome::notAllowed, QStringLiteral("Operation not permitted")},
         2.0,
         Knock::couldNotAsk(QStringLiteral("Operation not permitted"))},
    };
    for (const Case &c : cases) {
        // Each round replaces the scripted answer at the same place: nas.local resolves to this
        // host through the fixture's names, and 445 is the default port.
        probe.scriptKnock(host, 445, c.answer);
        EXPECT_EQ(StationBrowser::knock(QStringLiteral("smb://nas.local/Photos"), c.timeout, probe, resolver),
                  c.expected)
            << c.expected.text.toStdString();
    }
}

TEST_F(StationKnockTest, ReachesAListenerOnLoopbackAndNotAClosedPort) {
    TcpPortProbe probe;
    FakeServiceResolver resolver;
    QTcpServer listener;
    // Port 0 lets the system choose a free port. The test need not accept anything: the system
    // completes connections to a listening socket by itself, so the knock is answered even while
    // it blocks this thread.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 open = listener.serverPort();
    // The service is given the listener's port, so the second knock succeeds only if the port
    // comes from the resolved service and not from the default.
    resolver.script(QStringLiteral("Loop Mac"),
                    {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), open});

    using Knock = StationBrowser::Knock;
    EXPECT_EQ(
        StationBrowser::knock(QStringLiteral("smb://127.0.0.1:%1/Photos").arg(open), 2.0, probe, resolver),
        Knock::answered());
    EXPECT_EQ(StationBrowser::knock(QStringLiteral("smb://Loop%20Mac._smb._tcp.local/Photos"), 2.0, probe,
                                    resolver),
              Knock::answered());

    // Listening and closing again yields a port number that was free a moment ago and now has no
    // listener, so the connection is refused.
    QTcpServer closing;
    ASSERT_TRUE(closing.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = closing.serverPort();
    closing.close();
    const Knock refused =
        StationBrowser::knock(QStringLiteral("smb://127.0.0.1:%1/Photos").arg(closed), 2.0, probe, resolver);
    EXPECT_EQ(refused.kind, Knock::Kind::noAnswer);
    // The wording comes from the system and may vary, so the test asks only that some reason is
    // given.
    EXPECT_FALSE(refused.text.isEmpty());
}
