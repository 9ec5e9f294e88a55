#pragma once

#include "Admin/AdminPasswordStore.h"

// Keeps the record in memory. Tests can make it fail the way a broken keychain does.
class MemoryAdminPasswordStore : public AdminPasswordStore {
public:
    explicit MemoryAdminPasswordStore(std::optional<AdminPasswordRecord> initial = std::nullopt);

    AdminPasswordLoad load() override;
    bool save(const std::optional<AdminPasswordRecord> &record) override;

    std::optional<AdminPasswordRecord> record;
    // A non-empty text makes every load answer an error with it.
    QString loadError;
    // Makes every save answer false and change nothing.
    bool failSaves = false;
    int saveCount = 0;
};
