#pragma once

#include "Admin/AdminPasswordStore.h"

#include <memory>

class PasswordStore;

// Keeps the record as JSON in one generic password of the user's keyring: service
// "<bundle identifier>.adminPassword", account "admin".
class KeychainAdminPasswordStore : public AdminPasswordStore {
public:
    static QString service();
    static QString account();
    static QString label();

    explicit KeychainAdminPasswordStore(std::shared_ptr<PasswordStore> keyring);

    // An item whose data is not a record answers an error, not "none": the lock must stay shut
    // rather than open on a damaged item.
    AdminPasswordLoad load() override;
    bool save(const std::optional<AdminPasswordRecord> &record) override;

private:
    std::shared_ptr<PasswordStore> keyring_;
};
