#pragma once

#include "TrevantaKit/TransferSite.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace TrevantaKit {

// The values of merging a sites file into the site store: what collides, what the user chose, and
// where each incoming site ended up.

struct SiteImportConflict {
    TransferSite incoming;
    // As it was when the plan was made.
    TransferSite existing;
    // Same id: the incoming record is a version of the stored site; otherwise matched by endpoint.
    bool sameLineage = false;

    QUuid id() const { return incoming.id; }
    bool operator==(const SiteImportConflict &other) const = default;
};

struct SiteImportPlan {
    QList<TransferSite> fresh;
    QList<SiteImportConflict> conflicts;

    bool isEmpty() const { return fresh.isEmpty() && conflicts.isEmpty(); }
    bool operator==(const SiteImportPlan &other) const = default;
};

enum class SiteConflictResolution { replace, duplicate, skip };

// Incoming id → id in the store, in the order the import wrote the records, so that secrets can
// follow the same order and the later site's secret wins like its record.
class SiteIdMapping {
public:
    using Entry = QPair<QUuid, QUuid>;

    // A known incoming id keeps its place and takes the new store id.
    void insert(const QUuid &incoming, const QUuid &stored);
    std::optional<QUuid> value(const QUuid &incoming) const;
    bool contains(const QUuid &incoming) const { return value(incoming).has_value(); }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const QList<Entry> &entries() const { return entries_; }

    bool operator==(const SiteIdMapping &other) const = default;

private:
    QList<Entry> entries_;
};

struct SiteImportResult {
    int added = 0;
    int updated = 0;
    int duplicated = 0;
    int skipped = 0;
    int needingCredentials = 0;
    SiteIdMapping idMapping;

    int importedCount() const { return added + updated + duplicated; }
    bool operator==(const SiteImportResult &other) const = default;
};

// One site that an import is about to give secrets to, shown to the user before anything is
// stored so that each one can be left out.
struct SiteSecretRecipient {
    QUuid incomingId;
    QUuid siteId;
    // The stored site's display name and "user@host:port".
    QString name;
    QString account;
    // The known purposes ("password", "keyPassphrase") the file carries for it.
    QStringList purposes;

    bool operator==(const SiteSecretRecipient &other) const = default;
};

} // namespace TrevantaKit
