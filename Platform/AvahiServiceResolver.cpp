/*
 * Turns service and host names into addresses through blocking calls to the Avahi daemon on the
 * system bus. Both lookups check the bus first, drop trailing dots from the domain or host name,
 * bound the wait by the caller's time limit, and pass every address through usableAddress together
 * with the interface index from the same reply. Nothing is kept between calls, and a failure comes
 * back as text inside the result.
 */
#include "Platform/AvahiServiceResolver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHostAddress>
#include <QVariantList>

#include <algorithm>

#include <net/if.h>

namespace {
// AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC.
constexpr int kAnyInterface = -1;
constexpr int kAnyProtocol = -1;
} // namespace

ServiceResolution AvahiServiceResolver::resolve(const QString &name, const QString &type,
                                                const QString &domain, std::chrono::milliseconds timeLimit) {
    // Qt's bus connection may be used from any thread.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {std::nullopt, QStringLiteral("the system bus is not available")};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.Avahi.Server"), QStringLiteral("ResolveService"));
    QString bareDomain = domain;
    while (bareDomain.endsWith(QLatin1Char('.')))
        bareDomain.chop(1);
    // D-Bus matches arguments by type as well as by order: the plain ints travel as signed 32-bit
    // values, while the closing flags must be unsigned, hence 0u and not 0.
    call << kAnyInterface << kAnyProtocol << name << type << bareDomain << kAnyProtocol << 0u;
    // A negative timeout would make Qt use its own default, so a zero or negative limit becomes 1
    // ms; the upper bound of one minute also keeps the cast to int in range.
    const int limit = int(std::clamp<qint64>(timeLimit.count(), 1, 60'000));
    const QDBusMessage reply = bus.call(call, QDBus::Block, limit);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {std::nullopt, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()};
    // interface, protocol, name, type, domain, host, aprotocol, address, port, txt, flags
    const QVariantList values = reply.arguments();
    // The port at index 8 is the last value read, so nine are enough; the txt records and flags
    // after it are ignored.
    if (values.size() < 9)
        return {std::nullopt, QStringLiteral("the resolver gave an incomplete answer")};
    ResolvedService service;
    service.hostName = values.at(5).toString();
    service.address = usableAddress(values.at(7).toString(), values.at(0).toInt());
    service.port = quint16(values.at(8).toUInt());
    // Either a host name or an address is enough for success; only a reply with neither is turned
    // into an error.
    if (service.hostName.isEmpty() && service.address.isEmpty())
        return {std::nullopt, QStringLiteral("the resolver gave no host")};
    return {service, {}};
}

HostNameResolution AvahiServiceResolver::resolveHostName(const QString &hostName,
                                                         std::chrono::milliseconds timeLimit) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {{}, QStringLiteral("the system bus is not available")};
    QString bareName = hostName;
    while (bareName.endsWith(QLatin1Char('.')))
        bareName.chop(1);
    const auto started = std::chrono::steady_clock::now();
    HostNameResolution result;
    // AVAHI_PROTO_INET, AVAHI_PROTO_INET6: one answer each.
    for (const int addressProtocol : {0, 1}) {
        const auto used =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // Both questions share one time limit: with 5000 ms allowed and 3000 ms spent on IPv4,
        // IPv6 gets 2000 ms. Once nothing is left, the second question is skipped and what was
        // found so far is returned.
        if (used >= timeLimit)
            break;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
            QStringLiteral("org.freedesktop.Avahi.Server"), QStringLiteral("ResolveHostName"));
        call << kAnyInterface << kAnyProtocol << bareName << addressProtocol << 0u;
        const int limit = int(std::clamp<qint64>((timeLimit - used).count(), 1, 60'000));
        const QDBusMessage reply = bus.call(call, QDBus::Block, limit);
        // An error for one protocol does not end the lookup, since a host may well have an address
        // of the other kind only.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            result.errorText = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
            continue;
        }
        // interface, protocol, name, aprotocol, address, flags
        const QVariantList values = reply.arguments();
        if (values.size() < 5)
            continue;
        const QString address = usableAddress(values.at(4).toString(), values.at(0).toInt());
        if (!address.isEmpty() && !result.addresses.contains(address))
            result.addresses.append(address);
    }
    // One address makes the whole lookup a success, so an error left by the other protocol is
    // wiped. The general text is used only when neither question left an error of its own.
    if (!result.addresses.isEmpty())
        result.errorText.clear();
    else if (result.errorText.isEmpty())
        result.errorText = QStringLiteral("the resolver gave no address");
    return result;
}

QString AvahiServiceResolver::usableAddress(const QString &address, int interfaceIndex) {
    const QHostAddress parsed(address);
    // Text that does not parse as an IPv6 address, the empty string included, falls out here
    // unchanged, which lets the callers test for emptiness afterwards. An address that already
    // names its scope does not get a second one.
    if (parsed.protocol() != QAbstractSocket::IPv6Protocol || !parsed.isLinkLocal() ||
        !parsed.scopeId().isEmpty() || interfaceIndex <= 0)
        return address;
    char name[IF_NAMESIZE] = {};
    if (!::if_indextoname(static_cast<unsigned>(interfaceIndex), name))
        return address;
    return address + QLatin1Char('%') + QString::fromLocal8Bit(name);
}
