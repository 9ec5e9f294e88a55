#pragma once

#include <QString>

#include <optional>

namespace TrevantaKit {

// One SSH server found on the local network.
struct DiscoveredServer {
    enum class Liveness { unknown, probing, alive, unreachable };

    // The Bonjour service instance name; the identity of the record.
    QString id;
    std::optional<QString> hostname;
    std::optional<int> port;
    bool advertisesSFTP = false;
    Liveness liveness = Liveness::unknown;
    // The numeric address the resolution gave, where it gave one. A ".local" host name resolves only
    // where the system's resolver speaks multicast DNS (a stock Debian's doesn't); the address
    // reaches the computer everywhere.
    std::optional<QString> address;

    bool operator==(const DiscoveredServer &other) const = default;

    // The resolved address, else the resolved host name, else the DNS-safe service name with
    // ".local". Logins record and check the host key under this same text.
    QString connectHost() const;
    int connectPort() const { return port.value_or(22); }
    bool isResolved() const { return hostname.has_value(); }

    static QString livenessRawValue(Liveness liveness);
    static std::optional<Liveness> livenessFromRawValue(const QString &text);
};

} // namespace TrevantaKit
