/*
 * Keeps secrets in a hash keyed by service and account together. Reading, storing and removing
 * first check the scripted failure, so while one is set they leave the items untouched; clearing
 * it with an empty text makes the earlier items readable again.
 */
#pragma once

#include "Platform/PasswordStore.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

// An in-memory keyring; a scripted failure makes every call report an error.
class FakePasswordStore : public PasswordStore {
public:
    PasswordReadResult read(const QString &service, const QString &account) override {
        QMutexLocker lock(&mutex_);
        if (!failure_.isEmpty())
            return {PasswordReadResult::Status::error, {}, failure_};
        const auto it = items_.constFind(key(service, account));
        if (it == items_.cend())
            return {PasswordReadResult::Status::notFound, {}, {}};
        return {PasswordReadResult::Status::found, it.value(), {}};
    }
    OperationResult store(const QString &service, const QString &account, const QByteArray &data) override {
        QMutexLocker lock(&mutex_);
        if (!failure_.isEmpty())
            return OperationResult::failure(failure_);
        items_.insert(key(service, account), data);
        return OperationResult::success();
    }
    OperationResult remove(const QString &service, const QString &account) override {
        QMutexLocker lock(&mutex_);
        if (!failure_.isEmpty())
            return OperationResult::failure(failure_);
        // Removing an item that does not exist also reports success.
        items_.remove(key(service, account));
        return OperationResult::success();
    }

    void setFailure(const QString &text) {
        QMutexLocker lock(&mutex_);
        failure_ = text;
    }
    // Ignores a scripted failure, so a test can check that a failed store or remove changed
    // nothing.
    int count() const {
        QMutexLocker lock(&mutex_);
        return int(items_.size());
    }

private:
    static QString key(const QString &service, const QString &account) {
        // The null character keeps the pair unambiguous: "ab" with "c" and "a" with "bc" would
        // both become "abc" if simply joined.
        return service + QChar(0) + account;
    }

    mutable QMutex mutex_;
    QHash<QString, QByteArray> items_;
    QString failure_;
};
