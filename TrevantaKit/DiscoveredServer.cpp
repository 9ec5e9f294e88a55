/*
 * Picks the name or address a found server is reached by, and turns its liveness into text and
 * back.
 */
#include "TrevantaKit/DiscoveredServer.h"

#include "TrevantaKit/ServerDiscovery.h"

namespace TrevantaKit {

QString DiscoveredServer::knockHost() const {
    // An empty address counts as none.
    if (address && !address->isEmpty())
        return *address;
    return connectHost();
}

QString DiscoveredServer::connectHost() const {
    if (hostname)
        return *hostname;
    // Before resolution, only the service name is there to build a host name from.
    return ServerDiscovery::dnsSafeName(id) + QStringLiteral(".local");
}

QString DiscoveredServer::livenessRawValue(Liveness liveness) {
    switch (liveness) {
    case Liveness::unknown:
        return QStringLiteral("unknown");
    case Liveness::probing:
        return QStringLiteral("probing");
    case Liveness::alive:
        return QStringLiteral("alive");
    case Liveness::unreachable:
        return QStringLiteral("unreachable");
    }
    return QString();
}

std::optional<DiscoveredServer::Liveness> DiscoveredServer::livenessFromRawValue(const QString &text) {
    // A new liveness value must be added to this list too, or its text won't read back.
    for (Liveness l : {Liveness::unknown, Liveness::probing, Liveness::alive, Liveness::unreachable})
        if (livenessRawValue(l) == text)
            return l;
    return std::nullopt;
}

} // namespace TrevantaKit
