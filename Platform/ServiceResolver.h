#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Where an announced service answers.
struct ResolvedService {
    QString hostName;
    // A numeric address when the resolver gave one.
    QString address;
    quint16 port = 0;
};

struct ServiceResolution {
    std::optional<ResolvedService> service;
    // Why it could not be resolved; empty on success.
    QString errorText;
};

struct HostNameResolution {
    // Every address the name has, IPv4 and IPv6, as a connection can use them.
    QStringList addresses;
    // Why it could not be resolved; empty on success.
    QString errorText;
};

// Resolves one announced service (name, type "_smb._tcp", domain "local") to its host and port.
// Blocks for at most the time limit; called on worker threads.
class ServiceResolver {
public:
    virtual ~ServiceResolver() = default;
    virtual ServiceResolution resolve(const QString &name, const QString &type, const QString &domain,
                                      std::chrono::milliseconds timeLimit) = 0;
    // Resolves a host name the discovery daemon announces ("studio-b.local") to its addresses.
    // Blocks for at most the time limit. A resolver that cannot resolve host names finds none.
    virtual HostNameResolution resolveHostName(const QString &hostName, std::chrono::milliseconds timeLimit) {
        (void)timeLimit;
        return {{}, QStringLiteral("cannot resolve ") + hostName};
    }
};
