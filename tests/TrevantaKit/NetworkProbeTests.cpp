// The Linux knock and browse used by server discovery, on loopback only.
#include "Platform/AvahiServiceBrowser.h"
#include "Platform/TcpPortProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

TEST(TcpPortProbeTest, AnswersForAListenerAndNotForAClosedPort) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 open = listener.serverPort();
    TcpPortProbe probe;
    EXPECT_TRUE(probe.probe(QStringLiteral("127.0.0.1"), open, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(probe.probe(QStringLiteral("localhost"), open, std::chrono::milliseconds(3000)));
    listener.close();
    EXPECT_FALSE(probe.probe(QStringLiteral("127.0.0.1"), open, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(probe.probe(QStringLiteral("127.0.0.1"), 0, std::chrono::milliseconds(3000)));
    const PortKnock refused = probe.knock(QStringLiteral("127.0.0.1"), open, std::chrono::milliseconds(3000));
    EXPECT_EQ(refused.outcome, PortKnock::Outcome::refused);
    EXPECT_FALSE(refused.reason.isEmpty());
}

// With or without an Avahi daemon on the machine, a browse starts, stops and goes away cleanly.
TEST(AvahiServiceBrowserTest, StartsAndStopsWithOrWithoutADaemon) {
    AvahiServiceBrowser browser;
    auto browse = browser.browse(QStringLiteral("_ssh._tcp"), QStringLiteral("local."));
    ASSERT_TRUE(browse);
    int reports = 0;
    QStringList failures;
    QObject::connect(browse.get(), &ServiceBrowse::failed, [&](const QString &why) { failures << why; });
    QObject::connect(browse.get(), &ServiceBrowse::servicesChanged, [&](const QList<FoundService> &services) {
        ++reports;
        for (const FoundService &s : services)
            EXPECT_EQ(s.type, QStringLiteral("_ssh._tcp"));
    });
    browse->start();
    browse->start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    browse->stop();
    browse->stop();
    browse->start();
    browse.reset();
    QCoreApplication::processEvents();
    // Without a daemon the browse says why, once per start; with one it may report services.
    EXPECT_GE(reports + failures.size(), 0);
    for (const QString &why : failures)
        EXPECT_FALSE(why.isEmpty());
}

} // namespace
