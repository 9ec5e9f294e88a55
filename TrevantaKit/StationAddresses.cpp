/*
 * Turns a host name into numeric addresses and opens or probes TCP connections to them, within a
 * time limit given by the caller. Literals pass straight through, ".local" names go to the
 * discovery resolver first, and the system resolver answers the rest and serves as fallback. The
 * addresses then go to a StationReach turn for a connection or to a port probe for a knock, while
 * connectTo() makes the single attempt at one address. Failures come back as text in the result.
 * The shared instance sits behind a mutex, and lookups and connections keep no results between
 * calls.
 */
#include "TrevantaKit/StationAddresses.h"

#include "Platform/PortProbe.h"
#include "Platform/ServiceResolver.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/StationReach.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TrevantaKit {

namespace {

const QString kReachCategory = QStringLiteral("reach");

QMutex stationAddressesMutex;
// Built at first use. Callers hold stationAddressesMutex for as long as they use the reference.
std::shared_ptr<StationAddresses> &sharedSlot() {
    static std::shared_ptr<StationAddresses> slot;
    return slot;
}

using ReachClock = std::chrono::steady_clock;

std::chrono::milliseconds timeLeft(ReachClock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ReachClock::now()));
}

QString withoutRootDot(const QString &name) {
    QString text = name;
    // Removes every trailing dot, so "host.." becomes "host" and a lone "." becomes empty.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// One numeric address (with a scope for link-local IPv6) to a socket address; false when it is none.
bool numericSocketAddress(const QString &address, quint16 port, sockaddr_storage &storage,
                          socklen_t &length) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With the numeric flags getaddrinfo only parses and asks no name service, so this step can't
    // use up the caller's time.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray host = address.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (::getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0 || !found)
        return false;
    // sockaddr_storage has room for IPv4 and IPv6 alike, and the copy outlives the list freed
    // below.
    std::memcpy(&storage, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    ::freeaddrinfo(found);
    return true;
}

// A non-blocking connect bounded by the time limit; the socket (blocking again) or -1 and the reason.
int connectOneAddress(const QString &address, quint16 port, std::chrono::milliseconds limit, QString *reason,
                      bool *timedOut) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!numericSocketAddress(address, port, storage, length)) {
        *reason = QStringLiteral("not an address");
        return -1;
    }
    // SOCK_NONBLOCK makes connect return at once so that poll can bound the wait; SOCK_CLOEXEC
    // keeps programs started meanwhile from inheriting the socket.
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&storage), length);
    // EINPROGRESS is the normal answer of a non-blocking connect. An attempt that succeeds at once
    // skips both branches.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        // A negative timeout would make poll wait forever, so it becomes 0, a single look. The
        // upper bound of ten minutes keeps the value within an int.
        const int ms = int(std::clamp<qint64>(limit.count(), 0, 600'000));
        do {
            rc = ::poll(&waiting, 1, ms);
        } while (rc < 0 && errno == EINTR);
        // Zero means that the wait ran out, the one case that sets `timedOut`. The text rounds to
        // tenths: 2340 ms reads "2.3 s".
        if (rc == 0) {
            ::close(fd);
            *timedOut = true;
            // The wait it was given, so that the log tells what an address that never answered cost.
            *reason = QStringLiteral("timed out after ") + QString::number(std::round(ms / 100.0) / 10.0) +
                      QStringLiteral(" s");
            return -1;
        }
        // A writable socket only says that the attempt has ended. SO_ERROR says how: 0 for
        // connected, otherwise the error, such as a refusal.
        int error = 0;
        socklen_t size = sizeof error;
        // When poll itself failed, getsockopt isn't called, so errno still holds poll's error.
        if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            ::close(fd);
            *reason = QString::fromLocal8Bit(std::strerror(error));
            return -1;
        }
    } else if (rc != 0) {
        // Copied first, because close may change errno.
        const int error = errno;
        ::close(fd);
        *reason = QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    // Clears only the non-blocking flag and keeps the others.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Sends small packets without waiting to gather more. A failure is ignored, since the
    // connection works without it.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return fd;
}

} // namespace

StationAddresses::StationAddresses(std::shared_ptr<ServiceResolver> discoveryResolver,
                                   SystemResolver systemResolver)
    : discoveryResolver_(std::move(discoveryResolver)), systemResolver_(std::move(systemResolver)) {}

std::shared_ptr<StationAddresses> StationAddresses::shared() {
    QMutexLocker lock(&stationAddressesMutex);
    if (!sharedSlot())
        sharedSlot() = std::make_shared<StationAddresses>();
    return sharedSlot();
}

// Callers that already hold the earlier instance keep it alive through their own pointer. After a
// null pointer is set, the next shared() builds a default instance.
void StationAddresses::setShared(std::shared_ptr<StationAddresses> addresses) {
    QMutexLocker lock(&stationAddressesMutex);
    sharedSlot() = std::move(addresses);
}

// Tests the text without brackets and without the scope after "%", so a bracketed link-local
// address ending in "%eth0" counts. The scope itself isn't checked.
bool StationAddresses::isAddressLiteral(const QString &name) {
    QString text = name;
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    const QString withoutScope = text.section(QLatin1Char('%'), 0, 0);
    QHostAddress parsed;
    return parsed.setAddress(withoutScope);
}

// Root dots and case don't matter: "Studio.LOCAL." counts, but "local" without a dot before it
// doesn't.
bool StationAddresses::isDiscoveryName(const QString &name) {
    return withoutRootDot(name).endsWith(QLatin1String(".local"), Qt::CaseInsensitive);
}

QString StationAddresses::hostKeyName(const QString &name) {
    return withoutRootDot(name).toLower();
}

// "Studio.local." on port 2222 gives "[studio.local]:2222"; on port 22 or without a port it gives
// "studio.local".
QString StationAddresses::hostKeyAlias(const QString &name, std::optional<qint64> port) {
    const QString lower = hostKeyName(name);
    if (!port || *port == 22)
        return lower;
    return QLatin1Char('[') + lower + QStringLiteral("]:") + QString::number(*port);
}

// Device and inode together tell one open socket from another. Anything that isn't an open socket
// gives fd -1, which closeIfStillOpen() ignores.
StationAddresses::SocketIdentity StationAddresses::identify(int fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    return {fd, quint64(info.st_dev), quint64(info.st_ino)};
}

void StationAddresses::closeIfStillOpen(const SocketIdentity &socket) {
    if (socket.fd < 0)
        return;
    struct stat info {};
    // The system reuses descriptor numbers: if 7 was closed and now belongs to another file, the
    // inode differs and that file stays open. A failing fstat means the number is already closed.
    if (::fstat(socket.fd, &info) == 0 && quint64(info.st_dev) == socket.device &&
        quint64(info.st_ino) == socket.inode)
        ::close(socket.fd);
}

// Only a colon calls for brackets, so names and IPv4 addresses stay as they are, and a second call
// adds nothing.
QString StationAddresses::bracketed(const QString &address) {
    if (address.contains(QLatin1Char(':')) && !address.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + address + QLatin1Char(']');
    return address;
}

namespace {

// What a lookup on the resolver's own thread hands back; shared, so that a lookup given up on can still
// finish into it.
struct SystemLookup {
    std::mutex lock;
    std::condition_variable finished;
    // Guarded by `lock`, like `answer`. It lets the waiter tell a real result from a chance
    // wake-up, and notice an answer that came before it began to wait.
    bool done = false;
    StationAddresses::SystemAnswer answer;
};

StationAddresses::SystemAnswer askGetaddrinfo(const QString &name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    // Leaves out address families for which this machine has no address configured.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    const QByteArray host = name.toUtf8();
    StationAddresses::SystemAnswer answer;
    answer.result = ::getaddrinfo(host.constData(), nullptr, &hints, &found);
    for (addrinfo *entry = answer.result == 0 ? found : nullptr; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        // NI_NUMERICHOST keeps the interface scope of link-local addresses, which a later connect
        // needs. An entry that can't be written as text is skipped and the rest still count.
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
            0)
            continue;
        const QString address = QString::fromLatin1(text);
        if (!answer.addresses.contains(address))
            answer.addresses.append(address);
    }
    if (found)
        ::freeaddrinfo(found);
    return answer;
}

} // namespace

StationAddresses::Lookup StationAddresses::systemAddresses(const QString &name,
                                                           std::chrono::milliseconds timeLimit) const {
    // getaddrinfo has no time limit of its own (a silent DNS server holds it for many seconds), so it runs on
    // a thread of its own and is given up on at the step's limit.
    auto pending = std::make_shared<SystemLookup>();
    // Only the question loses the root dot; the failure texts show the name as the caller gave it.
    const QString host = withoutRootDot(name);
    SystemResolver resolve = systemResolver_ ? systemResolver_ : SystemResolver(askGetaddrinfo);
    // The thread owns copies of all it uses and never touches `this`, because it may still be
    // running after the caller has given up and the object is gone.
    std::thread([pending, host, resolve = std::move(resolve)] {
        SystemAnswer answer = resolve(host);
        // Locked only after the slow call. The waiter must get the lock back to return at its
        // limit, so holding it during the lookup would undo the time limit.
        const std::lock_guard<std::mutex> locked(pending->lock);
        pending->answer = std::move(answer);
        pending->done = true;
        pending->finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> locked(pending->lock);
    // At least 1 ms, so a used-up limit still gives the thread a brief chance.
    const auto limit = std::max(timeLimit, std::chrono::milliseconds(1));
    // On a timeout the thread's later answer goes into `pending`, which it keeps alive, and is
    // dropped. The seconds in the text are rounded up: 1500 ms reads "2 s".
    if (!pending->finished.wait_for(locked, limit, [&] { return pending->done; }))
        return {{},
                QStringLiteral("could not resolve ") + name +
                    QStringLiteral(": the name service didn't answer within %1 s")
                        .arg(std::max<qint64>(1, (limit.count() + 999) / 1000))};
    if (pending->answer.result != 0)
        return {{},
                QStringLiteral("could not resolve ") + name + QStringLiteral(": ") +
                    QString::fromLocal8Bit(::gai_strerror(pending->answer.result))};
    Lookup lookup;
    lookup.addresses = pending->answer.addresses;
    // A resolver passed to the constructor may repeat addresses, unlike askGetaddrinfo().
    lookup.addresses.removeDuplicates();
    if (lookup.addresses.isEmpty())
        lookup.failure = QStringLiteral("could not resolve ") + name + QStringLiteral(": no address");
    return lookup;
}

StationAddresses::Lookup StationAddresses::addresses(const QString &name,
                                                     std::chrono::milliseconds timeLimit) const {
    if (name.isEmpty())
        return {{}, QStringLiteral("no host name")};
    // Literals are settled before any resolver is asked. The brackets go, but a scope stays, since
    // connecting to a link-local address depends on it.
    if (isAddressLiteral(name)) {
        QString text = name;
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
            text = text.mid(1, text.size() - 2);
        return {{text}, {}};
    }
    if (isDiscoveryName(name) && discoveryResolver_) {
        // Set before discovery starts, so that both lookups share one limit: after 3 s of a 5 s
        // limit, the fallback gets 2 s.
        const auto deadline = ReachClock::now() + timeLimit;
        const HostNameResolution found = discoveryResolver_->resolveHostName(withoutRootDot(name), timeLimit);
        if (!found.addresses.isEmpty()) {
            Log::shared().info(kReachCategory,
                               LogEscape::escaped(name) + QStringLiteral(" → ") +
                                   LogEscape::escaped(found.addresses.join(QStringLiteral(", "))) +
                                   QStringLiteral(" (network discovery)"));
            return {found.addresses, {}};
        }
        // Where multicast DNS is in the system's resolver, it may know the name still, within what is
        // left of the limit.
        Lookup fallback = systemAddresses(name, timeLeft(deadline));
        // When both ways fail, discovery's reason replaces the system resolver's.
        if (fallback.addresses.isEmpty())
            fallback.failure =
                QStringLiteral("could not resolve ") + name + QStringLiteral(": ") + found.errorText;
        return fallback;
    }
    return systemAddresses(name, timeLimit);
}

StationAddresses::Connection StationAddresses::connectTo(const QString &address, quint16 port,
                                                         std::chrono::milliseconds timeLimit) {
    Connection connection;
    const int fd = connectOneAddress(address, port, timeLimit, &connection.failure, &connection.timedOut);
    // `address` is filled in only on success, together with a descriptor that the caller must
    // close.
    if (fd >= 0) {
        connection.fd = fd;
        connection.address = address;
        connection.failure.clear();
    }
    return connection;
}

StationAddresses::Connection StationAddresses::connect(const QString &name, quint16 port,
                                                       std::chrono::milliseconds timeLimit) const {
    // Taken before the lookup and handed to the turn, so the time spent on the name can be counted
    // as well. An empty lookup is passed on too, with its failure text.
    const auto started = ReachClock::now();
    const Lookup lookup = addresses(name, timeLimit);
    // An address that never answers holds the connection no longer than ssh's own would wait there
    // while others are still to be tried.
    StationReach::Turn turn(name, port, lookup, {timeLimit, timeLimit, StationReach::addressWait}, started);
    return StationReach::connect(turn);
}

PortKnock StationAddresses::knock(const QString &name, quint16 port, std::chrono::milliseconds timeLimit,
                                  PortProbe &probe) const {
    const auto deadline = ReachClock::now() + timeLimit;
    const Lookup lookup = addresses(name, timeLimit);
    // Without addresses the probe is never asked. A limit used up by the lookup counts as timed
    // out, anything else as name not found.
    if (lookup.addresses.isEmpty())
        return {timeLeft(deadline).count() == 0 ? PortKnock::Outcome::timedOut
                                                : PortKnock::Outcome::nameNotFound,
                lookup.failure};
    PortKnock last{PortKnock::Outcome::refused, lookup.failure};
    for (qsizetype i = 0; i < lookup.addresses.size(); ++i) {
        // Splits what is left evenly among the addresses still to try. With 9000 ms and three
        // addresses the first gets 3000; if it refuses after 100 ms, the second gets 8900 / 2 =
        // 4450. Past the deadline each still gets 1 ms.
        const auto share = std::chrono::milliseconds(
            std::max<qint64>(1, timeLeft(deadline).count() / (lookup.addresses.size() - i)));
        last = probe.knock(lookup.addresses.at(i), port, share);
        if (last.outcome == PortKnock::Outcome::answered)
            return last;
    }
    // When none answered, this is the outcome of the last address tried; earlier ones are not
    // reported.
    return last;
}

} // namespace TrevantaKit
