/*
 * Serves a computer name, a local host name and a list of addresses from memory, each replaceable
 * while other threads read them. Getters return copies taken under the mutex, so a later setter
 * does not alter a value already handed out.
 */
#pragma once

#include "Platform/HostNames.h"

#include <QMutex>
#include <QMutexLocker>

class FakeHostNames : public HostNames {
public:
    /* Without arguments both names are present; pass std::nullopt to start with a name that cannot
       be determined. */
    FakeHostNames(std::optional<QString> computerName = QStringLiteral("Test Computer"),
                  std::optional<QString> localHostName = QStringLiteral("test-computer"))
        : computerName_(std::move(computerName)), localHostName_(std::move(localHostName)) {}

    std::optional<QString> computerName() const override {
        QMutexLocker lock(&mutex_);
        return computerName_;
    }
    std::optional<QString> localHostName() const override {
        QMutexLocker lock(&mutex_);
        return localHostName_;
    }
    QList<QHostAddress> localAddresses() const override {
        QMutexLocker lock(&mutex_);
        return localAddresses_;
    }
    void setLocalAddresses(QList<QHostAddress> addresses) {
        QMutexLocker lock(&mutex_);
        localAddresses_ = std::move(addresses);
    }
    void setComputerName(std::optional<QString> name) {
        QMutexLocker lock(&mutex_);
        computerName_ = std::move(name);
    }
    void setLocalHostName(std::optional<QString> name) {
        QMutexLocker lock(&mutex_);
        localHostName_ = std::move(name);
    }

private:
    mutable QMutex mutex_;
    std::optional<QString> computerName_;
    std::optional<QString> localHostName_;
    /* Starts empty, so there are no local addresses until setLocalAddresses() supplies some. */
    QList<QHostAddress> localAddresses_;
};
