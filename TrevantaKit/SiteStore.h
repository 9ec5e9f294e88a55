#pragma once

#include "TrevantaKit/SiteImport.h"
#include "TrevantaKit/SiteSecrets.h"
#include "TrevantaKit/TransferSite.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace TrevantaKit {

// The saved transfer sites, in the user's order, kept in one JSON file (a bare array of site
// records, pretty-printed with sorted keys, 0600) under the user's Application Support folder.
// Every change is written at once; the secrets live in the keyring (CredentialStore) and go with
// their site. Confined to one thread; sitesChanged is emitted on it.
class SiteStore : public QObject {
    Q_OBJECT

public:
    using Conflict = SiteImportConflict;
    using ImportPlan = SiteImportPlan;
    using ConflictResolution = SiteConflictResolution;
    using ImportResult = SiteImportResult;
    using IdMapping = SiteIdMapping;
    using SecretRecipient = SiteSecretRecipient;

    // Reads "<Application Support>/<folderName>/<fileName>" at once.
    SiteStore(const QString &folderName, const QString &fileName, QObject *parent = nullptr);

    const QList<TransferSite> &sites() const { return sites_; }
    QUrl storeURL() const { return QUrl::fromLocalFile(storePath_); }
    QString storePath() const { return storePath_; }

    std::optional<TransferSite> site(const QUuid &id) const;
    void add(const TransferSite &site);
    // Replaces the first record with the same id in place, or appends.
    void update(const TransferSite &site);
    // Removes every record with the id and the id's secrets.
    void deleteSite(const QUuid &id);
    // Moves the records at the given positions, as a block in their order, to the destination.
    // Positions outside the list are ignored.
    void move(const QSet<int> &fromOffsets, int toOffset);
    void load();
    void save();
    // The sites of a sites file's bytes, or nothing with the reason in `reason`.
    static std::optional<QList<TransferSite>> decodeSitesFile(const QByteArray &bytes,
                                                              QString *reason = nullptr);

    // Importing a sites file: plan, apply one resolution, then store the secrets the user kept.
    ImportPlan importPlan(const QList<TransferSite> &incoming) const;
    ImportResult apply(const ImportPlan &plan, ConflictResolution resolution);
    ImportResult importSites(const QList<TransferSite> &incoming);
    static QString duplicateName(const Conflict &conflict, const QList<TransferSite> &among);
    // Every site that the file's secrets would go to, in the order they would be written.
    QList<SecretRecipient> secretRecipients(const SiteSecrets &secrets, const IdMapping &idMapping) const;
    // Stores the secrets of the chosen incoming ids only, in mapping order, and returns how many
    // sites got at least one.
    static int storeImportedSecrets(const SiteSecrets &secrets, const IdMapping &idMapping,
                                    const QSet<QUuid> &chosenIncomingIds);
    static QMap<QString, QString> secrets(const QUuid &siteId);

signals:
    void sitesChanged();

private:
    void setSites(const QList<TransferSite> &sites);
    bool keepUnreadableFileAside();

    QList<TransferSite> sites_;
    QString storePath_;
    // Why the file could not be read at load; its bytes are kept aside before the first save.
    std::optional<QString> unreadableReason_;
};

} // namespace TrevantaKit
