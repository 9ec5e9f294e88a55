#pragma once

#include "Platform/PasswordStore.h"

// Generic passwords in the Secret Service (the desktop keyring) through libsecret. An item is found
// by the attributes "service" and "account"; its secret is the data as given.
//
// Reading tells "not there" apart from trouble: no session bus, no keyring service, a keyring
// that stays locked (a dismissed unlock prompt) or any other failure is an error, never "not
// found". Storing replaces a matching item in one step, so a failed store keeps the old item.
class SecretPasswordStore : public PasswordStore {
public:
    PasswordReadResult read(const QString &service, const QString &account) override;
    OperationResult store(const QString &service, const QString &account, const QByteArray &data) override;
    OperationResult storeWithLabel(const QString &service, const QString &account, const QByteArray &data,
                                   const QString &label) override;
    OperationResult remove(const QString &service, const QString &account) override;
};
