/*
 * Follows imported sites from the incoming list to the stored one, and their secrets into the
 * keyring. importPlan separates fresh sites from conflicts without changing the store, apply
 * carries a plan out with one resolution, and importSites takes the incoming list in a single
 * call. The idMapping in the result leads from incoming ids to stored ids; secretRecipients and
 * storeImportedSecrets need it to find where a secret belongs, so they come after the import. The
 * tests share a fixture with a fake keyring and inspect counts, names, log lines and stored
 * secrets.
 */
#include "LogCapture.h"
#include "PasswordSites.h"
#include "Platform/FakePasswordStore.h"
#include "TempHome.h"
#include "TrevantaKit/CredentialStore.h"
#include "TrevantaKit/SiteStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace TrevantaKit;
namespace CS = TrevantaKit::CredentialStore;
using Resolution = SiteStore::ConflictResolution;
using PasswordSites::names;
using PasswordSites::site;

namespace {

// GoogleTest builds a new fixture object for each test, so neither the keyring contents nor the
// store object carries over.
class SiteImportTest : public TempHomeTest {
protected:
    void SetUp() override {
        // Installed before the store is created, so credential lookups made on behalf of the store
        // reach the fake.
        CS::setPasswordStore(keyring);
        store = std::make_unique<SiteStore>(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    }
    void TearDown() override { CS::setPasswordStore(nullptr); }

    // The fixture holds on to the same object that the credential code uses, which lets a test
    // count its entries or make it fail.
    std::shared_ptr<FakePasswordStore> keyring = std::make_shared<FakePasswordStore>();
    std::unique_ptr<SiteStore> store;
};

TEST_F(SiteImportTest, IntoAnEmptyStoreEverySiteIsFresh) {
    const TransferSite a = site("A", "a.example");
    const TransferSite b = site("B", "b.example", "u", 22, TransferSite::AuthMethod::privateKey);
    // Stored under b's id before the import. Fresh sites keep their ids, so b finds its passphrase
    // and the one site awaiting credentials is a.
    CS::setSecret(QStringLiteral("kp"), b.id, CS::Purpose::keyPassphrase);
    LogCapture log;
    const SiteStore::ImportResult result = store->importSites({a, b});
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.importedCount(), 2);
    EXPECT_EQ(result.needingCredentials, 1);
    EXPECT_EQ(result.idMapping.value(a.id), a.id);
    EXPECT_EQ(result.idMapping.value(b.id), b.id);
    EXPECT_EQ(store->sites(), QList<TransferSite>({a, b}));
    EXPECT_EQ(log.messages(QStringLiteral("transmit")).last(),
              "Imported sites: 2 added, 0 replaced, 0 duplicated, 0 skipped, 1 awaiting credentials.");
}

TEST_F(SiteImportTest, PlanningFindsConflictsByIdThenByEndpoint) {
    const TransferSite stored = site("Stored", "Host.Example", "Me");
    const TransferSite other = site("Other", "other.example");
    store->add(stored);
    store->add(other);

    TransferSite sameId = stored;
    sameId.name = QStringLiteral("Renamed");
    // Endpoints are compared without regard to case or surrounding blanks in host and username, so
    // " host.example\t" with "ME " meets "Host.Example" with "Me". The port must be equal, which
    // is why 2222 below makes a fresh site.
    TransferSite sameEndpoint = site("Fresh name", " host.example\t", "ME ", 22);
    TransferSite otherPort = site("Port", "host.example", "me", 2222);
    const SiteStore::ImportPlan plan = store->importPlan({sameId, sameEndpoint, otherPort});
    EXPECT_EQ(plan.fresh, QList<TransferSite>{otherPort});
    ASSERT_EQ(plan.conflicts.size(), 2);
    // The last field is true for a match by id and false for a match by endpoint. sameId fits in
    // both ways and is reported once, as an id match.
    EXPECT_EQ(plan.conflicts[0], (SiteStore::Conflict{sameId, stored, true}));
    EXPECT_EQ(plan.conflicts[1], (SiteStore::Conflict{sameEndpoint, stored, false}));
    // A conflict is identified by the incoming site's id, not by that of the stored one.
    EXPECT_EQ(plan.conflicts[1].id(), sameEndpoint.id);
    EXPECT_TRUE(store->importPlan({}).isEmpty());
    EXPECT_EQ(store->sites().size(), 2) << "planning changes nothing";
}

TEST_F(SiteImportTest, ReplaceKeepsIdAndPlaceAndDropsSecretsOnlyWhenTheAccountChanged) {
    const TransferSite first = site("First", "first.example");
    const TransferSite stored = site("Stored", "s.example");
    store->add(first);
    store->add(stored);
    CS::setSecret(QStringLiteral("pw"), stored.id, CS::Purpose::password);

    TransferSite renamed = stored;
    renamed.name = QStringLiteral("Renamed");
    // Only the name differs, so the record still means the same account and its password stays
    // valid.
    SiteStore::ImportResult result = store->apply(store->importPlan({renamed}), Resolution::replace);
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.needingCredentials, 0);
    EXPECT_EQ(names(store->sites()), QStringList({"First", "Renamed"}));
    EXPECT_EQ(CS::secret(stored.id, CS::Purpose::password), "pw");

    TransferSite moved = renamed;
    // A new host means a different account, so the password saved for s.example is removed and the
    // site is counted as needing credentials, even though its id is unchanged.
    moved.host = QStringLiteral("elsewhere.example");
    result = store->apply(store->importPlan({moved}), Resolution::replace);
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.needingCredentials, 1);
    EXPECT_EQ(store->sites().at(1), moved);
    EXPECT_FALSE(CS::hasSecret(stored.id, CS::Purpose::password));

    // Matched by endpoint: the stored id stays and the incoming id maps to it.
    TransferSite newcomer = site("Newcomer", "ELSEWHERE.example");
    // This match relies on the previous step, which moved the stored site to elsewhere.example;
    // the host differs in case alone.
    result = store->apply(store->importPlan({newcomer}), Resolution::replace);
    EXPECT_EQ(result.idMapping.value(newcomer.id), stored.id);
    EXPECT_EQ(store->sites().at(1).id, stored.id);
    EXPECT_EQ(store->sites().at(1).name, "Newcomer");
}

TEST_F(SiteImportTest, DuplicatesGetNewIdsAndNumberedCopyNames) {
    TransferSite work = site("Work", "w.example");
    store->add(work);
    TransferSite workCopy = site("Work copy", "elsewhere.example");
    store->add(workCopy);
    CS::setSecret(QStringLiteral("pw"), work.id, CS::Purpose::password);

    TransferSite again = work;
    TransferSite sameEndpoint = site("  Work\t", "w.example");
    TransferSite blank = site(" ", "blank.example");
    // Gives the blank-named site an endpoint conflict. Without it that site would be fresh and no
    // copy name would be formed.
    store->add(site("x", "blank.example"));
    const SiteStore::ImportResult result =
        store->apply(store->importPlan({again, sameEndpoint, blank}), Resolution::duplicate);
    EXPECT_EQ(result.duplicated, 3);
    // The copies have new ids, under which the keyring holds nothing; the password saved for
    // work.id is not carried over.
    EXPECT_EQ(result.needingCredentials, 3);
    // "Work copy" is taken, so the first duplicate becomes "Work copy 2". That name then counts as
    // taken as well and the second becomes 3, its own name having been trimmed to "Work". The
    // blank name falls back to the host.
    EXPECT_EQ(names(store->sites()).mid(3),
              QStringList({"Work copy 2", "Work copy 3", "blank.example copy"}));
    EXPECT_NE(result.idMapping.value(work.id), work.id);
    EXPECT_EQ(store->site(*result.idMapping.value(work.id))->name, "Work copy 2");
    EXPECT_EQ(SiteStore::duplicateName({site("", ""), work, true}, {}), "New Site copy");
}

TEST_F(SiteImportTest, SkipLeavesTheListButRewritesTheFile) {
    const TransferSite stored = site("Stored", "s.example");
    store->add(stored);
    // Removed so that its presence after the import proves that a save took place.
    QFile::remove(store->storePath());
    LogCapture log;
    const SiteStore::ImportResult result = store->apply(store->importPlan({stored}), Resolution::skip);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_TRUE(result.idMapping.isEmpty());
    EXPECT_TRUE(QFile::exists(store->storePath()));
    EXPECT_EQ(log.messages(QStringLiteral("transmit")).last(),
              "Imported sites: 0 added, 0 replaced, 0 duplicated, 1 skipped, 0 awaiting credentials.");
    // Its secrets go nowhere.
    const SiteSecrets secrets{{stored.id, {{"password", "pw"}}}};
    EXPECT_TRUE(store->secretRecipients(secrets, result.idMapping).isEmpty());
    // The id is among the chosen ones and still nothing is stored, because a skipped site has no
    // entry in idMapping.
    EXPECT_EQ(SiteStore::storeImportedSecrets(secrets, result.idMapping, {stored.id}), 0);
    EXPECT_EQ(keyring->count(), 0);

    log.clear();
    // An empty plan still logs its summary, with zeros throughout.
    store->apply({}, Resolution::replace);
    EXPECT_EQ(log.messages(QStringLiteral("transmit")).last(),
              "Imported sites: 0 added, 0 replaced, 0 duplicated, 0 skipped, 0 awaiting credentials.");
}

TEST_F(SiteImportTest, SameIdTwiceIsStoredTwiceAndTwoReplacementsLetTheLaterWin) {
    const TransferSite twin = site("Twin", "t.example");
    TransferSite twin2 = twin;
    twin2.name = QStringLiteral("Twin 2");
    // Conflicts are sought against the stored list and not among the incoming records, so two
    // records with one id are both fresh in an empty store.
    SiteStore::ImportResult result = store->importSites({twin, twin2});
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(names(store->sites()), QStringList({"Twin", "Twin 2"}));

    const TransferSite stored = site("Stored", "s.example");
    store->add(stored);
    TransferSite one = site("One", "s.example");
    TransferSite two = site("Two", "S.example");
    // Both records match the stored site by endpoint and are applied in list order: "One" replaces
    // "Stored", then "Two" replaces "One".
    result = store->importSites({one, two});
    EXPECT_EQ(result.updated, 2);
    EXPECT_EQ(store->site(stored.id)->name, "Two");

    // The secrets follow the records: the later site's secret is the one kept.
    const SiteSecrets secrets{{one.id, {{"password", "first"}}}, {two.id, {{"password", "second"}}}};
    // The second round starts with "second" already in the keyring and must end the same way, so
    // the outcome does not depend on an earlier import.
    for (int round = 0; round < 2; ++round) {
        const QList<SiteStore::SecretRecipient> recipients =
            store->secretRecipients(secrets, result.idMapping);
        ASSERT_EQ(recipients.size(), 2);
        EXPECT_EQ(recipients[0].incomingId, one.id);
        EXPECT_EQ(recipients[1].incomingId, two.id);
        // The result counts incoming sites, not keyring entries: two are handled although both
        // write to stored.id.
        EXPECT_EQ(SiteStore::storeImportedSecrets(secrets, result.idMapping, {one.id, two.id}), 2);
        EXPECT_EQ(CS::secret(stored.id, CS::Purpose::password), "second");
    }
}

TEST_F(SiteImportTest, TheUserSeesEveryRecipientAndOnlyTheChosenOnesGetSecrets) {
    const TransferSite a = site("Alpha", "a.example", "alice", 2222);
    const TransferSite b = site("", "b.example", "bob", 22, TransferSite::AuthMethod::privateKey);
    const TransferSite c = site("Gamma", "c.example");
    const SiteStore::ImportResult result = store->importSites({a, b, c});
    const QUuid notImported = QUuid::createUuid();
    // The four entries differ on purpose: Alpha mixes a known and an unknown purpose, the second
    // site has an empty password beside its passphrase, Gamma has an unknown purpose alone, and
    // the last id belongs to no imported site.
    const SiteSecrets secrets{{a.id, {{"password", "pa"}, {"future", "?"}}},
                              {b.id, {{"keyPassphrase", "kb"}, {"password", ""}}},
                              {c.id, {{"future", "only"}}},
                              {notImported, {{"password", "x"}}}};

    const QList<SiteStore::SecretRecipient> recipients = store->secretRecipients(secrets, result.idMapping);
    // Gamma has no purpose that can be stored and notImported has no mapping, so neither is
    // offered.
    ASSERT_EQ(recipients.size(), 2);
    EXPECT_EQ(recipients[0],
              (SiteStore::SecretRecipient{a.id, a.id, "Alpha", "alice@a.example:2222", {"password"}}));
    // The unnamed site is shown by its host, and its empty password is still listed among the
    // purposes.
    EXPECT_EQ(recipients[1],
              (SiteStore::SecretRecipient{
                  b.id, b.id, "b.example", "bob@b.example:22", {"keyPassphrase", "password"}}));

    LogCapture log;
    // Alpha was unticked.
    EXPECT_EQ(SiteStore::storeImportedSecrets(secrets, result.idMapping, {b.id, c.id, notImported}), 1);
    EXPECT_FALSE(CS::hasSecret(a.id, CS::Purpose::password));
    EXPECT_EQ(CS::secret(b.id, CS::Purpose::keyPassphrase), "kb");
    EXPECT_FALSE(CS::hasSecret(notImported, CS::Purpose::password));
    EXPECT_EQ(log.messages(QStringLiteral("transmit")),
              QStringList({"Ignoring secret with unknown purpose 'future' (newer sender?)",
                           "Stored imported passwords for 1 site(s)."}));
    EXPECT_FALSE(log.allText().contains("kb"));

    // The mapping stays usable after the first call, so a site left out earlier can still receive
    // its secret.
    EXPECT_EQ(SiteStore::storeImportedSecrets(secrets, result.idMapping, {a.id}), 1);
    EXPECT_EQ(CS::secret(a.id, CS::Purpose::password), "pa");
}

TEST_F(SiteImportTest, SecretsForExport) {
    const QUuid id = QUuid::createUuid();
    // Purposes without a stored secret are absent from the map instead of appearing with empty
    // text.
    EXPECT_TRUE(SiteStore::secrets(id).isEmpty());
    CS::setSecret(QStringLiteral("kp"), id, CS::Purpose::keyPassphrase);
    EXPECT_EQ(SiteStore::secrets(id), (QMap<QString, QString>{{"keyPassphrase", "kp"}}));
    CS::setSecret(QStringLiteral("pw"), id, CS::Purpose::password);
    EXPECT_EQ(SiteStore::secrets(id), (QMap<QString, QString>{{"keyPassphrase", "kp"}, {"password", "pw"}}));
}

TEST_F(SiteImportTest, AKeyringFailureCountsTheSiteAsAwaitingCredentials) {
    // From here on keyring reads fail. The import must still finish, treating the unknown state as
    // a missing credential and logging the cause.
    keyring->setFailure(QStringLiteral("the keyring is locked"));
    LogCapture log;
    const SiteStore::ImportResult result = store->importSites({site("A", "a.example")});
    EXPECT_EQ(result.needingCredentials, 1);
    EXPECT_TRUE(log.contains(LogLevel::error, "Keyring read failed for "));
}

} // namespace
