/*
 * Answers from a public member instead of a keyring, with public switches that force failures.
 */
#include "Admin/MemoryAdminPasswordStore.h"

MemoryAdminPasswordStore::MemoryAdminPasswordStore(std::optional<AdminPasswordRecord> initial)
    : record(std::move(initial)) {}

AdminPasswordLoad MemoryAdminPasswordStore::load() {
    if (!loadError.isEmpty())
        return AdminPasswordLoad::failed(loadError);
    return record ? AdminPasswordLoad::found(*record) : AdminPasswordLoad::notFound();
}

bool MemoryAdminPasswordStore::save(const std::optional<AdminPasswordRecord> &newRecord) {
    // Counted before the failure check, so refused saves are included in saveCount.
    ++saveCount;
    if (failSaves)
        return false;
    record = newRecord;
    return true;
}
