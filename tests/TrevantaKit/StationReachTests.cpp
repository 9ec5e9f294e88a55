#include "LogCapture.h"
#include "SilentAddress.h"

#include "Platform/FakeServiceResolver.h"
#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/StationReach.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <future>

#include <netdb.h>

namespace {

using namespace std::chrono_literals;
using TrevantaKit::StationAddresses;
using TrevantaKit::StationReach;

// A socket listening on 127.0.0.1 at the port: the kernel takes connections for it.
class Listening {
public:
    explicit Listening(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int reuse = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~Listening() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isListening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// A name whose first address never answers and whose second does. The silent one gets only its share
// of the step's limit, so the second is still reached within it; the log names the silent one; and the
// later steps of the same send or run go to the address that answered first, without asking the
// resolver again.
TEST(StationReach, ASilentAddressCostsItsShareOnceAndTheOneThatAnsweredGoesFirst) {
    const SilentAddress silent;
    if (!silent.isSilent())
        GTEST_SKIP() << "no silent loopback address here";
    const Listening station(silent.port());
    if (!station.isListening())
        GTEST_SKIP() << "the port is taken on 127.0.0.1";
    auto resolver = std::make_shared<FakeServiceResolver>();
    resolver->scriptHost(QStringLiteral("studio.local"),
                         {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")});
    LogCapture log;
    StationReach reach(QStringLiteral("studio.local"), silent.port(),
                       std::make_shared<StationAddresses>(resolver));
    for (int step = 0; step < 3; ++step) {
        const StationAddresses::Connection connection = reach.connect(3s);
        ASSERT_GE(connection.fd, 0) << "step " << step << ": " << connection.failure.toStdString();
        EXPECT_EQ(connection.address, QStringLiteral("127.0.0.1"));
        ::close(connection.fd);
    }
    const QStringList named = log.messages(QStringLiteral("reach")).filter(QStringLiteral("couldn't reach"));
    ASSERT_EQ(named.size(), 1) << named.join('\n').toStdString();
    // The silent address gets half of what the lookup left of the 3 s: 1.5 s on a quiet machine, a
    // little less where the lookup itself took a moment.
    const QRegularExpression said(
        QStringLiteral(
            "^couldn't reach studio\\.local at 127\\.0\\.0\\.2:%1 — timed out after (\\d(?:\\.\\d)?) s — "
            "trying 127\\.0\\.0\\.1 next$")
            .arg(silent.port()));
    const QRegularExpressionMatch match = said.match(named.first());
    ASSERT_TRUE(match.hasMatch()) << named.first().toStdString();
    const double share = match.captured(1).toDouble();
    EXPECT_GE(share, 1.0) << named.first().toStdString();
    EXPECT_LE(share, 1.5) << named.first().toStdString();
    EXPECT_EQ(resolver->hostRequests().size(), 1) << "resolved once";

    // Another send resolves anew and starts from the resolver's order.
    StationReach next(QStringLiteral("studio.local"), silent.port(),
                      std::make_shared<StationAddresses>(resolver));
    const StationAddresses::Connection again = next.connect(3s);
    ASSERT_GE(again.fd, 0) << again.failure.toStdString();
    ::close(again.fd);
    EXPECT_EQ(log.messages(QStringLiteral("reach")).filter(QStringLiteral("couldn't reach")).size(), 2);
}

// A system resolver whose name server never answers holds getaddrinfo for as long as it likes: the step
// gives up on it at its own limit, also for a discovery name that discovery did not know.
TEST(StationReach, ANameServiceThatNeverAnswersIsGivenUpOnAtTheLimit) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    const auto silentNameServer = [released](const QString &) {
        released.wait_for(120s);
        return StationAddresses::SystemAnswer{EAI_AGAIN, {}};
    };
    auto discovery = std::make_shared<FakeServiceResolver>();
    const auto addresses = std::make_shared<StationAddresses>(discovery, silentNameServer);
    struct Case {
        const char *name;
        std::function<QString()> ask;
        QString says =
            QStringLiteral("could not resolve studio.example: the name service didn't answer within 1 s");
    };
    const QList<Case> cases{
        {"lookup", [&] { return addresses->addresses(QStringLiteral("studio.example"), 300ms).failure; }},
        {"discovery name",
         [&] { return addresses->addresses(QStringLiteral("studio.local"), 300ms).failure; },
         QStringLiteral("could not resolve studio.local: no such host")},
        {"connection",
         [&] {
             const auto connection = addresses->connect(QStringLiteral("studio.example"), 22, 300ms);
             EXPECT_TRUE(connection.timedOut);
             EXPECT_LT(connection.fd, 0);
             return connection.failure;
         }},
        {"a send's step",
         [&] {
             StationReach reach(QStringLiteral("studio.example"), 22, addresses);
             const auto result = reach.tryInTurn({300ms, 300ms, std::nullopt}, [](const QString &, auto) {
                 ADD_FAILURE() << "no address to try";
                 return StationReach::Try{};
             });
             EXPECT_TRUE(result.timedOut);
             return result.failure;
         }},
    };
    for (const Case &c : cases) {
        auto asked = std::async(std::launch::async, c.ask);
        // Far beyond the limit: only a lookup that was never given up on waits this long.
        ASSERT_EQ(asked.wait_for(60s), std::future_status::ready) << c.name;
        EXPECT_EQ(asked.get(), c.says) << c.name;
    }
    release.set_value();
}

} // namespace
