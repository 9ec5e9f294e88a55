#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

class HostNames {
public:
    virtual ~HostNames() = default;
    // The name people gave this computer; none when it cannot be read.
    virtual std::optional<QString> computerName() const = 0;
    // The bare local network name, without ".local" (callers append it); none when unknown.
    virtual std::optional<QString> localHostName() const = 0;
    // The addresses of this machine's own network interfaces; empty when they cannot be listed.
    virtual QList<QHostAddress> localAddresses() const { return {}; }
};
