#pragma once

#include "Platform/ServiceResolver.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Resolves only the names a test scripts (letter case ignored); the rest fail. Records every name.
// A scripted service's host name resolves to its address too, as the discovery daemon's would;
// scriptHost gives a host name its own list of addresses (or changes it).
class FakeServiceResolver : public ServiceResolver {
public:
    ServiceResolution resolve(const QString &name, const QString &type, const QString &domain,
                              std::chrono::milliseconds) override {
        QMutexLocker lock(&mutex_);
        requests_.append(name + QLatin1Char('.') + type + QLatin1Char('.') + domain);
        const auto found = services_.constFind(name.toLower());
        if (found == services_.cend())
            return {std::nullopt, QStringLiteral("no such service")};
        return {found.value(), {}};
    }

    HostNameResolution resolveHostName(const QString &hostName, std::chrono::milliseconds) override {
        QMutexLocker lock(&mutex_);
        QString key = hostName.toLower();
        while (key.endsWith(QLatin1Char('.')))
            key.chop(1);
        hostRequests_.append(key);
        const auto found = hosts_.constFind(key);
        if (found == hosts_.cend() || found.value().isEmpty())
            return {{}, QStringLiteral("no such host")};
        return {found.value(), {}};
    }

    void script(const QString &name, const ResolvedService &service) {
        QMutexLocker lock(&mutex_);
        services_.insert(name.toLower(), service);
        if (!service.address.isEmpty()) {
            QString key = service.hostName.toLower();
            while (key.endsWith(QLatin1Char('.')))
                key.chop(1);
            hosts_.insert(key, {service.address});
        }
    }
    void scriptHost(const QString &hostName, const QStringList &addresses) {
        QMutexLocker lock(&mutex_);
        hosts_.insert(hostName.toLower(), addresses);
    }
    QStringList hostRequests() const {
        QMutexLocker lock(&mutex_);
        return hostRequests_;
    }
    QStringList requests() const {
        QMutexLocker lock(&mutex_);
        return requests_;
    }

private:
    mutable QMutex mutex_;
    QHash<QString, ResolvedService> services_;
    QHash<QString, QStringList> hosts_;
    QStringList requests_;
    QStringList hostRequests_;
};
