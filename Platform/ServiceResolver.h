#pragma once

#include <QString>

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

// Resolves one announced service (name, type "_smb._tcp", domain "local") to its host and port.
// Blocks for at most the time limit; called on worker threads.
class ServiceResolver {
public:
    virtual ~ServiceResolver() = default;
    virtual ServiceResolution resolve(const QString &name, const QString &type, const QString &domain,
                                      std::chrono::milliseconds timeLimit) = 0;
};
