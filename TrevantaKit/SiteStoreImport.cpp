// The import half of SiteStore: planning, applying and the secrets that come with a sites file.
#include "TrevantaKit/SiteStore.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/CredentialStore.h"

#include <algorithm>

namespace TrevantaKit {

namespace {

const QString kSiteImportCategory = QStringLiteral("transmit");

// Looks only for the secret that belongs to the given method, so a secret kept for another purpose
// doesn't count and the site is still reported as needing credentials.
bool hasUsableSecret(const QUuid &id, TransferSite::AuthMethod method) {
    return CredentialStore::hasSecret(id, CredentialStore::purposeFor(method));
}

} // namespace

// Changes nothing: it compares each incoming site with the stored list and leaves the decisions to
// apply(). Incoming sites aren't compared with each other, so two of them for one new endpoint
// both end up in `fresh`.
SiteStore::ImportPlan SiteStore::importPlan(const QList<TransferSite> &incoming) const {
    ImportPlan plan;
    for (const TransferSite &site : incoming) {
        const auto sameId = std::find_if(sites_.cbegin(), sites_.cend(),
                                         [&](const TransferSite &stored) { return stored.id == site.id; });
        // The id is tried before the endpoint. A site that has the id of stored site A and the
        // endpoint of stored site B therefore conflicts with A, and the `continue` keeps it from
        // being listed a second time.
        if (sameId != sites_.cend()) {
            plan.conflicts.append({site, *sameId, true});
            continue;
        }
        const QString key = site.endpointKey();
        const auto sameEndpoint =
            std::find_if(sites_.cbegin(), sites_.cend(),
                         [&](const TransferSite &stored) { return stored.endpointKey() == key; });
        if (sameEndpoint != sites_.cend())
            plan.conflicts.append({site, *sameEndpoint, false});
        else
            plan.fresh.append(site);
    }
    return plan;
}

// Works on a copy of the list and hands it over once at the end, so nobody sees a half-applied
// import. The returned idMapping leads from each incoming id to the id it was stored under;
// secretRecipients() and storeImportedSecrets() need it to find the right site.
SiteStore::ImportResult SiteStore::apply(const ImportPlan &plan, ConflictResolution resolution) {
    ImportResult result;
    QList<TransferSite> list = sites_;
    for (const TransferSite &site : plan.fresh) {
        list.append(site);
        // A fresh site keeps its own id, so the mapping leads to itself. Secrets still in the
        // keyring under that id count as usable.
        result.idMapping.insert(site.id, site.id);
        if (!hasUsableSecret(site.id, site.authMethod))
            ++result.needingCredentials;
    }
    result.added = int(plan.fresh.size());

    for (const Conflict &conflict : plan.conflicts) {
        switch (resolution) {
        case ConflictResolution::replace: {
            TransferSite replacement = conflict.incoming;
            // The stored id stays because the keyring files secrets by it; with the incoming id,
            // the secrets already held would no longer be found.
            replacement.id = conflict.existing.id;
            // Overwriting in place keeps the site's position in the user's order. When two
            // incoming sites match the same stored one, the later record stays and both count as
            // updated.
            const auto it = std::find_if(list.begin(), list.end(),
                                         [&](const TransferSite &s) { return s.id == replacement.id; });
            if (it != list.end())
                *it = replacement;
            // The secrets belonged to another account.
            if (replacement.endpointKey() != conflict.existing.endpointKey())
                CredentialStore::deleteAllSecrets(conflict.existing.id);
            ++result.updated;
            result.idMapping.insert(conflict.incoming.id, conflict.existing.id);
            // Asked after the possible deletion above, and with the incoming auth method, so a
            // site whose endpoint or method changed is counted if no fitting secret is left.
            if (!hasUsableSecret(conflict.existing.id, replacement.authMethod))
                ++result.needingCredentials;
            break;
        }
        case ConflictResolution::duplicate: {
            TransferSite copy = conflict.incoming;
            // The new id lets both records stand side by side, and the mapping sends the incoming
            // secrets to the copy, not to the existing site.
            copy.id = QUuid::createUuid();
            // Checked against the growing `list`, not `sites_`, so sites added earlier in this
            // import count as well: a second copy of "Web" becomes "Web copy 2".
            copy.name = duplicateName(conflict, list);
            list.append(copy);
            ++result.duplicated;
            result.idMapping.insert(conflict.incoming.id, copy.id);
            // A new id has no secrets yet.
            ++result.needingCredentials;
            break;
        }
        // Adds no mapping entry for this conflict, so the later secret step has no target for it.
        case ConflictResolution::skip:
            ++result.skipped;
            break;
        }
    }
    // One hand-over and one save cover the whole import, and both run even when the plan was empty
    // or everything was skipped.
    setSites(list);
    save();
    Log::shared().info(kSiteImportCategory,
                       QStringLiteral("Imported sites: %1 added, %2 replaced, %3 duplicated, %4 skipped, "
                                      "%5 awaiting credentials.")
                           .arg(result.added)
                           .arg(result.updated)
                           .arg(result.duplicated)
                           .arg(result.skipped)
                           .arg(result.needingCredentials));
    return result;
}

// Asks nothing and lets the incoming record win each conflict, so importing a file whose sites are
// all stored already updates them and adds none.
SiteStore::ImportResult SiteStore::importSites(const QList<TransferSite> &incoming) {
    return apply(importPlan(incoming), ConflictResolution::replace);
}

// With "Web copy" and "Web copy 2" taken, a conflict on "Web" gives "Web copy 3". The comparison
// is exact, so "web copy" in lower case doesn't block "Web copy".
QString SiteStore::duplicateName(const Conflict &conflict, const QList<TransferSite> &among) {
    QSet<QString> taken;
    for (const TransferSite &site : among)
        taken.insert(site.name);
    const QString base = conflict.incoming.displayName() + QStringLiteral(" copy");
    if (!taken.contains(base))
        return base;
    // Each taken name rules out at most one candidate, so this ends within size + 2 tries.
    for (qsizetype n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

// A preview that writes nothing. It walks the mapping in the same order and drops the same unknown
// purposes as storeImportedSecrets(), so a change to either rule belongs in both methods.
QList<SiteStore::SecretRecipient> SiteStore::secretRecipients(const SiteSecrets &secrets,
                                                              const IdMapping &idMapping) const {
    QList<SecretRecipient> recipients;
    for (const IdMapping::Entry &entry : idMapping.entries()) {
        // Secrets are filed under the incoming id, the first of the pair; the second is the id in
        // this store.
        const auto found = secrets.constFind(entry.first);
        if (found == secrets.cend())
            continue;
        QStringList purposes;
        for (auto it = found.value().cbegin(); it != found.value().cend(); ++it) {
            if (CredentialStore::purposeFromRawValue(it.key()))
                purposes.append(it.key());
        }
        if (purposes.isEmpty())
            continue;
        // The id's text serves as the name, with an empty account, when the mapped site isn't in
        // the list; otherwise both are filled in below.
        SecretRecipient recipient{entry.first, entry.second, uuidText(entry.second), {}, purposes};
        if (const std::optional<TransferSite> stored = site(entry.second)) {
            recipient.name = stored->displayName();
            recipient.account =
                QStringLiteral("%1@%2:%3").arg(stored->username, stored->host).arg(stored->port);
        }
        recipients.append(recipient);
    }
    return recipients;
}

// Touches only the keyring, never the site list, and expects the mapping that apply() returned. An
// id without secrets or outside the chosen set is passed over.
int SiteStore::storeImportedSecrets(const SiteSecrets &secrets, const IdMapping &idMapping,
                                    const QSet<QUuid> &chosenIncomingIds) {
    int count = 0;
    // Mapping order is the order the records were written, so a later site's secret wins like its
    // record did.
    for (const IdMapping::Entry &entry : idMapping.entries()) {
        const auto found = secrets.constFind(entry.first);
        if (found == secrets.cend() || !chosenIncomingIds.contains(entry.first))
            continue;
        // Counts the site once however many purposes it has, and not at all when each write
        // failed.
        bool stored = false;
        for (auto it = found.value().cbegin(); it != found.value().cend(); ++it) {
            const std::optional<CredentialStore::Purpose> purpose =
                CredentialStore::purposeFromRawValue(it.key());
            if (!purpose) {
                // Logs the purpose but not the secret. The purpose is text from the imported file,
                // hence the escaping, and the site's other secrets are still stored.
                Log::shared().info(kSiteImportCategory,
                                   QStringLiteral("Ignoring secret with unknown purpose '%1' (newer sender?)")
                                       .arg(LogEscape::escaped(it.key())));
                continue;
            }
            if (CredentialStore::setSecret(it.value(), entry.second, *purpose))
                stored = true;
        }
        if (stored)
            ++count;
    }
    if (count > 0)
        Log::shared().info(kSiteImportCategory,
                           QStringLiteral("Stored imported passwords for %1 site(s).").arg(count));
    return count;
}

// Holds only the purposes that have a secret, so the map may be empty. Its keys are raw purpose
// values, the form in which storeImportedSecrets() reads them.
QMap<QString, QString> SiteStore::secrets(const QUuid &siteId) {
    QMap<QString, QString> found;
    for (CredentialStore::Purpose purpose : CredentialStore::allPurposes()) {
        if (const std::optional<QString> secret = CredentialStore::secret(siteId, purpose))
            found.insert(CredentialStore::rawValue(purpose), *secret);
    }
    return found;
}

} // namespace TrevantaKit
