#pragma once

#include "TrevantaKit/TransferSite.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class PasswordStore;

namespace TrevantaKit {

// The secrets of transfer sites, one keyring item per site and purpose, apart from the site
// records. Nothing is cached: every call goes to the keyring, blocks its thread for that long and
// may come from any thread. Failures never throw; they show as an absent or false result and an
// error line in the log, which never carries a secret.
namespace CredentialStore {

enum class Purpose { password, keyPassphrase };

QList<Purpose> allPurposes();
QString rawValue(Purpose purpose);
std::optional<Purpose> purposeFromRawValue(const QString &text);
// The item a site logs in with: the key passphrase for a key login, else the password.
Purpose purposeFor(TransferSite::AuthMethod method);

// The keyring service every item is filed under.
QString service();
// "<site id in upper case>|<purpose>".
QString account(const QUuid &siteId, Purpose purpose);

std::optional<QString> secret(const QUuid &siteId, Purpose purpose);
bool hasSecret(const QUuid &siteId, Purpose purpose);
// An absent or empty secret deletes the item. A text of blanks is stored as it is.
bool setSecret(const std::optional<QString> &secret, const QUuid &siteId, Purpose purpose);
// True when the item is gone afterwards, also when there was none.
bool deleteSecret(const QUuid &siteId, Purpose purpose);
void deleteAllSecrets(const QUuid &siteId);

// The keyring the operations use, set once by the embedding application (the platform's Secret
// Service store) and by tests (a fake). Without one every read and write fails as a keyring failure
// would: secrets are never kept anywhere else.
void setPasswordStore(std::shared_ptr<PasswordStore> store);
std::shared_ptr<PasswordStore> passwordStore();

} // namespace CredentialStore

} // namespace TrevantaKit
