/*
 * Keeps one admin password record as JSON in a single keyring item, addressed by service() and
 * account(). load() turns the keyring's three read results into found, not found or failed, and
 * save() writes the item or, when given no record, removes it. Both answer with a failure at once
 * when the store was built without a keyring.
 */
#include "Admin/KeychainAdminPasswordStore.h"

#include "Platform/PasswordStore.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <BuildInfo.h>

QString KeychainAdminPasswordStore::service() {
    return QString::fromUtf8(BuildInfo::bundleIdentifier) + QStringLiteral(".adminPassword");
}

QString KeychainAdminPasswordStore::account() {
    return QStringLiteral("admin");
}

QString KeychainAdminPasswordStore::label() {
    return QStringLiteral("Kestrune admin password (hash only)");
}

KeychainAdminPasswordStore::KeychainAdminPasswordStore(std::shared_ptr<PasswordStore> keyring)
    : keyring_(std::move(keyring)) {}

AdminPasswordLoad KeychainAdminPasswordStore::load() {
    if (!keyring_)
        return AdminPasswordLoad::failed(QStringLiteral("no keyring"));
    const PasswordReadResult read = keyring_->read(service(), account());
    switch (read.status) {
    case PasswordReadResult::Status::notFound:
        return AdminPasswordLoad::notFound();
    case PasswordReadResult::Status::error:
        // A failure must carry a text, so a fixed one stands in when the keyring gives none.
        return AdminPasswordLoad::failed(read.errorText.isEmpty() ? QStringLiteral("keyring error")
                                                                  : read.errorText);
    case PasswordReadResult::Status::found:
        break;
    }
    const auto record = AdminPasswordRecord::fromJson(read.data);
    if (!record)
        return AdminPasswordLoad::failed(QStringLiteral("the stored admin password record is unreadable"));
    return AdminPasswordLoad::found(*record);
}

bool KeychainAdminPasswordStore::save(const std::optional<AdminPasswordRecord> &record) {
    if (!keyring_)
        return false;
    // No record means no password is set: the item itself goes, rather than being overwritten with
    // empty data, so that load() can answer notFound.
    if (!record) {
        const OperationResult removed = keyring_->remove(service(), account());
        if (!removed.ok)
            Log::shared().error(
                "admin",
                QStringLiteral("Keyring removal failed: %1").arg(LogEscape::escaped(removed.errorText)));
        return removed.ok;
    }
    // The label travels with each save but takes no part in finding the item again.
    const OperationResult stored = keyring_->storeWithLabel(service(), account(), record->toJson(), label());
    if (!stored.ok)
        Log::shared().error(
            "admin", QStringLiteral("Keyring save failed: %1").arg(LogEscape::escaped(stored.errorText)));
    return stored.ok;
}
