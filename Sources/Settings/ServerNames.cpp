/*
 * Turns a host as written in a share address into a set of names, so that two hosts are one server
 * when their sets overlap. A blocking lookup stores a name's addresses in a mutex-guarded cache,
 * and the query reads only that cache, so until a lookup has succeeded a name stands for nothing
 * but itself. Both sides reduce the host to the same bare form first, which keeps the cache keys
 * equal across spellings.
 */
#include "Settings/ServerNames.h"

#include "Settings/HostIdentity.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

namespace {
const QString kThisComputer = QStringLiteral("this computer");
constexpr auto kLookupAge = std::chrono::minutes(10);

// "[FE80::1]" becomes "fe80::1" and "Nas.local." becomes "nas.local". The result is empty for
// blank text or dots alone, so callers check for that.
QString bareHost(QString host) {
    host = host.trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host.toLower();
}

// The address written one way only (an IPv4 address mapped into IPv6 as IPv4); nothing for a name.
std::optional<QString> addressText(const QString &host) {
    QString bare = bareHost(host);
    // A zone names the interface a link-local address is reached through, not another server.
    if (const qsizetype zone = bare.indexOf(QLatin1Char('%')); zone > 0)
        bare.truncate(zone);
    // toLatin1 replaces characters it can't hold, so converting back and comparing rejects such
    // names before inet_pton sees altered text.
    const QByteArray text = bare.toLatin1();
    if (bare.isEmpty() || QString::fromLatin1(text) != bare)
        return std::nullopt;
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    // Parsing and printing again gives each address a single spelling, so "0:0:0:0:0:0:0:1" and
    // "::1" compare equal as text.
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1 && ::inet_ntop(AF_INET, &v4, out, sizeof out))
        return QString::fromLatin1(out);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        if (::inet_ntop(AF_INET, &v4, out, sizeof out))
            return QString::fromLatin1(out);
        return std::nullopt;
    }
    if (::inet_ntop(AF_INET6, &v6, out, sizeof out))
        return QString::fromLatin1(out);
    return std::nullopt;
}

// Goes through addressText as well, so an address from a lookup is spelled exactly like one typed
// as a host.
std::optional<QString> socketAddressText(const sockaddr *address) {
    if (!address)
        return std::nullopt;
    char out[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET &&
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, out, sizeof out))
        return addressText(QString::fromLatin1(out));
    if (address->sa_family == AF_INET6 &&
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, out, sizeof out))
        return addressText(QString::fromLatin1(out));
    return std::nullopt;
}

struct ServerNameCache {
    QMutex mutex;
    // Per host name, the addresses of its last lookup and when that started.
    QHash<QString, QSet<QString>> resolved;
    QHash<QString, std::chrono::steady_clock::time_point> lookedUp;
};
ServerNameCache &serverNameCache() {
    // Allocated once and never deleted, so the reference stays valid for a worker thread still
    // running while the process exits.
    static auto *cache = new ServerNameCache;
    return *cache;
}

bool isThisComputer(const QString &host) {
    return HostIdentity::isThisMachine(host, *HostIdentity::shared());
}
} // namespace

QSet<QString> ServerNames::of(const QString &host) {
    const QString bare = bareHost(host);
    if (bare.isEmpty())
        return {};
    const std::optional<QString> address = addressText(bare);
    if (isThisComputer(address.value_or(bare)))
        return {kThisComputer};
    if (address)
        return {*address};
    QSet<QString> names{bare};
    QSet<QString> addresses;
    {
        ServerNameCache &cache = serverNameCache();
        QMutexLocker lock(&cache.mutex);
        // Copies the set out, so the checks against this computer below run without the mutex
        // held.
        addresses = cache.resolved.value(bare);
    }
    // A name that resolved to one of this computer's addresses also gets the shared name, and so
    // matches "localhost" and the rest.
    for (const QString &found : addresses)
        names.insert(isThisComputer(found) ? kThisComputer : found);
    return names;
}

bool ServerNames::lookupDue(const QString &host) {
    const QString bare = bareHost(host);
    // A host with this text in it is a service name rather than a host name, so it is never passed
    // to getaddrinfo.
    if (bare.isEmpty() || bare.contains(QLatin1String("._smb._tcp.")))
        return false;
    const std::optional<QString> address = addressText(bare);
    if (address || isThisComputer(bare))
        return false;
    ServerNameCache &cache = serverNameCache();
    QMutexLocker lock(&cache.mutex);
    const auto last = cache.lookedUp.constFind(bare);
    return last == cache.lookedUp.cend() || std::chrono::steady_clock::now() - *last >= kLookupAge;
}

void ServerNames::lookUp(const QString &host) {
    if (!lookupDue(host))
        return;
    const QString bare = bareHost(host);
    ServerNameCache &cache = serverNameCache();
    {
        QMutexLocker lock(&cache.mutex);
        // Stamped before the blocking call: checks made meanwhile find the lookup not due, and a
        // failed one also waits ten minutes before the next try.
        cache.lookedUp.insert(bare, std::chrono::steady_clock::now());
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    QSet<QString> addresses;
    // toAce gives the ASCII form of an international name, which is what the resolver is asked
    // for; the cache key stays the name as written.
    if (::getaddrinfo(QUrl::toAce(bare).constData(), nullptr, &hints, &found) == 0) {
        for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
            if (const std::optional<QString> address = socketAddressText(entry->ai_addr))
                addresses.insert(*address);
        }
        ::freeaddrinfo(found);
    }
    // Taken again only now, so a slow resolver never makes `of` wait.
    QMutexLocker lock(&cache.mutex);
    // A failed lookup keeps what the last one found: a server that stopped answering is the same server.
    if (!addresses.isEmpty())
        cache.resolved.insert(bare, addresses);
}
