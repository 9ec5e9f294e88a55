#pragma once

#include "Platform/ServiceResolver.h"

// Resolves services through the Avahi daemon's D-Bus interface on the system bus.
class AvahiServiceResolver : public ServiceResolver {
public:
    ServiceResolution resolve(const QString &name, const QString &type, const QString &domain,
                              std::chrono::milliseconds timeLimit) override;
    // Asks the daemon once for an IPv4 and once for an IPv6 address of the name.
    HostNameResolution resolveHostName(const QString &hostName, std::chrono::milliseconds timeLimit) override;

    // The address as a connection can use it: an IPv6 link-local address means something only on
    // the interface it was found on, so it gets that interface's name ("fe80::1%eth0"); every other
    // address stays as it is.
    static QString usableAddress(const QString &address, int interfaceIndex);
};
