/*
 * Looks services up in a hash that script() fills, and keeps a log of what was asked; one mutex
 * guards both. Type, domain and time limit have no part in the match.
 */
#pragma once

#include "Platform/ServiceResolver.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Resolves only the names a test scripts (letter case ignored); the rest fail. Records every name.
class FakeServiceResolver : public ServiceResolver {
public:
    ServiceResolution resolve(const QString &name, const QString &type, const QString &domain,
                              std::chrono::milliseconds) override {
        QMutexLocker lock(&mutex_);
        // Logged before the lookup, so failed names appear too, in the letter case given: "Nas",
        // "_smb._tcp" and "local" become "Nas._smb._tcp.local".
        requests_.append(name + QLatin1Char('.') + type + QLatin1Char('.') + domain);
        const auto found = services_.constFind(name.toLower());
        if (found == services_.cend())
            return {std::nullopt, QStringLiteral("no such service")};
        return {found.value(), {}};
    }

    void script(const QString &name, const ResolvedService &service) {
        QMutexLocker lock(&mutex_);
        services_.insert(name.toLower(), service);
    }
    QStringList requests() const {
        QMutexLocker lock(&mutex_);
        return requests_;
    }

private:
    mutable QMutex mutex_;
    QHash<QString, ResolvedService> services_;
    QStringList requests_;
};
