#pragma once

#include "Platform/OperationResult.h"

#include <QByteArray>
#include <QString>

struct PasswordReadResult {
    enum class Status { found, notFound, error };
    Status status = Status::notFound;
    QByteArray data;
    QString errorText;
};

// Generic passwords in the user's keyring, keyed by service and account.
class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    virtual PasswordReadResult read(const QString &service, const QString &account) = 0;
    // Adds the password or replaces the one stored under the same service and account.
    virtual OperationResult store(const QString &service, const QString &account, const QByteArray &data) = 0;
    // The same, with the name a keyring manager shows for the item.
    virtual OperationResult storeWithLabel(const QString &service, const QString &account,
                                           const QByteArray &data, const QString &label) {
        (void)label;
        return store(service, account, data);
    }
    // Removing what is not there succeeds.
    virtual OperationResult remove(const QString &service, const QString &account) = 0;
};
