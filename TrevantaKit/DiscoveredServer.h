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

    // The name a login stores and uses: the resolved host name, else the DNS-safe service name
    // with ".local". Never an address: that changes, and StationAddresses resolves the name at
    // each use. Host keys are recorded and checked under this name.
    QString connectHost() const;
    // Where discovery knocks right after resolving: the address it gave, else the name.
    QString knockHost() const;
    int connectPort() const { return port.value_or(22); }
    bool isResolved() const { return hostname.has_value(); }

    static QString livenessRawValue(Liveness liveness);
    static std::optional<Liveness> livenessFromRawValue(const QString &text);
};

} // namespace TrevantaKit
