/*
 * Reads, writes and deletes site secrets through whichever PasswordStore is currently set. Each
 * operation takes its own reference to the store, addresses the item by service() and account(),
 * and turns a failure into an empty or false result plus a log line. The mutex guards only the
 * store pointer, not the keyring calls, so a read followed by a write is not one atomic step.
 */
#include "TrevantaKit/CredentialStore.h"

#include "Platform/PasswordStore.h"
#include "QuorLog/Log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>

namespace TrevantaKit::CredentialStore {

namespace {

const QString category = QStringLiteral("transmit");

QMutex storeMutex;
std::shared_ptr<PasswordStore> currentStore;

const QString noKeyring = QStringLiteral("no keyring service is set up");

} // namespace

QList<Purpose> allPurposes() {
    return {Purpose::password, Purpose::keyPassphrase};
}

// These texts are part of the keyring account name, so changing one would leave the items already
// stored under it unfound.
QString rawValue(Purpose purpose) {
    switch (purpose) {
    case Purpose::password:
        return QStringLiteral("password");
    case Purpose::keyPassphrase:
        return QStringLiteral("keyPassphrase");
    }
    return {};
}

// The match is exact, case included; any other text gives nothing.
std::optional<Purpose> purposeFromRawValue(const QString &text) {
    for (Purpose purpose : allPurposes()) {
        if (rawValue(purpose) == text)
            return purpose;
    }
    return std::nullopt;
}

Purpose purposeFor(TransferSite::AuthMethod method) {
    return method == TransferSite::AuthMethod::privateKey ? Purpose::keyPassphrase : Purpose::password;
}

QString service() {
    return QStringLiteral("com.orlenza.TrevantaKit");
}

QString account(const QUuid &siteId, Purpose purpose) {
    return uuidText(siteId) + QLatin1Char('|') + rawValue(purpose);
}

void setPasswordStore(std::shared_ptr<PasswordStore> store) {
    QMutexLocker lock(&storeMutex);
    currentStore = std::move(store);
}

// Returns a copy of the pointer, so a store replaced meanwhile stays alive until the operation
// using it ends, and no lock is held while the keyring blocks.
std::shared_ptr<PasswordStore> passwordStore() {
    QMutexLocker lock(&storeMutex);
    return currentStore;
}

std::optional<QString> secret(const QUuid &siteId, Purpose purpose) {
    const std::shared_ptr<PasswordStore> store = passwordStore();
    PasswordReadResult result;
    if (store)
        result = store->read(service(), account(siteId, purpose));
    else
        result = {PasswordReadResult::Status::error, {}, noKeyring};

    switch (result.status) {
    case PasswordReadResult::Status::notFound:
        return std::nullopt;
    case PasswordReadResult::Status::found: {
        // Stateless makes a sequence cut off at the end count as an error too. Bytes that aren't
        // valid UTF-8 give no secret rather than a text with replacement characters, which would
        // be sent as a wrong password.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(result.data);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    case PasswordReadResult::Status::error:
        break;
    }
    Log::shared().error(category, QStringLiteral("Keyring read failed for %1 (%2): %3")
                                      .arg(uuidText(siteId), rawValue(purpose), result.errorText));
    return std::nullopt;
}

// Reads the whole secret to answer, so it costs a full keyring call, and false can also mean that
// the read failed.
bool hasSecret(const QUuid &siteId, Purpose purpose) {
    return secret(siteId, purpose).has_value();
}

bool setSecret(const std::optional<QString> &secret, const QUuid &siteId, Purpose purpose) {
    // An empty secret is never stored, so a caller clearing a field removes the item; the result
    // is then that of the deletion.
    if (!secret || secret->isEmpty())
        return deleteSecret(siteId, purpose);

    const std::shared_ptr<PasswordStore> store = passwordStore();
    const QString id = uuidText(siteId);
    if (!store) {
        Log::shared().error(category, QStringLiteral("Keyring update failed for %1: %2").arg(id, noKeyring));
        return false;
    }
    // The keyring replaces in one step; looking first tells an update from an add for the log, and
    // a keyring that cannot even be read is not written to.
    const QString itemAccount = account(siteId, purpose);
    const PasswordReadResult existing = store->read(service(), itemAccount);
    if (existing.status == PasswordReadResult::Status::error) {
        Log::shared().error(category,
                            QStringLiteral("Keyring update failed for %1: %2").arg(id, existing.errorText));
        return false;
    }
    const OperationResult written = store->store(service(), itemAccount, secret->toUtf8());
    if (written.ok)
        return true;
    // The earlier read only picks the wording here: a found item makes this a failed update, a
    // missing one a failed add.
    const QString line = existing.status == PasswordReadResult::Status::found
                             ? QStringLiteral("Keyring update failed for %1: %2")
                             : QStringLiteral("Keyring add failed for %1: %2");
    Log::shared().error(category, line.arg(id, written.errorText));
    return false;
}

bool deleteSecret(const QUuid &siteId, Purpose purpose) {
    const std::shared_ptr<PasswordStore> store = passwordStore();
    // Without a store this counts as a failure, since nothing can tell whether an item is left.
    const OperationResult removed =
        store ? store->remove(service(), account(siteId, purpose)) : OperationResult::failure(noKeyring);
    if (removed.ok)
        return true;
    // A secret left behind in the keyring is worth knowing about.
    Log::shared().error(category, QStringLiteral("Keyring delete failed for %1 (%2): %3")
                                      .arg(uuidText(siteId), rawValue(purpose), removed.errorText));
    return false;
}

// Goes on to the next purpose when one deletion fails; the failure shows only in the log.
void deleteAllSecrets(const QUuid &siteId) {
    for (Purpose purpose : allPurposes())
        deleteSecret(siteId, purpose);
}

} // namespace TrevantaKit::CredentialStore
