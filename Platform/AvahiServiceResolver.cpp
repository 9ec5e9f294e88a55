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
    call << kAnyInterface << kAnyProtocol << name << type << bareDomain << kAnyProtocol << 0u;
    const int limit = int(std::clamp<qint64>(timeLimit.count(), 1, 60'000));
    const QDBusMessage reply = bus.call(call, QDBus::Block, limit);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {std::nullopt, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()};
    // interface, protocol, name, type, domain, host, aprotocol, address, port, txt, flags
    const QVariantList values = reply.arguments();
    if (values.size() < 9)
        return {std::nullopt, QStringLiteral("the resolver gave an incomplete answer")};
    ResolvedService service;
    service.hostName = values.at(5).toString();
    service.address = usableAddress(values.at(7).toString(), values.at(0).toInt());
    service.port = quint16(values.at(8).toUInt());
    if (service.hostName.isEmpty() && service.address.isEmpty())
        return {std::nullopt, QStringLiteral("the resolver gave no host")};
    return {service, {}};
}

QString AvahiServiceResolver::usableAddress(const QString &address, int interfaceIndex) {
    const QHostAddress parsed(address);
    if (parsed.protocol() != QAbstractSocket::IPv6Protocol || !parsed.isLinkLocal() ||
        !parsed.scopeId().isEmpty() || interfaceIndex <= 0)
        return address;
    char name[IF_NAMESIZE] = {};
    if (!::if_indextoname(static_cast<unsigned>(interfaceIndex), name))
        return address;
    return address + QLatin1Char('%') + QString::fromLocal8Bit(name);
}
