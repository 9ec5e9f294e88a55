/*
 * Checks how secrets for a site are saved, read back and deleted through a replaceable password
 * store, and what is logged when that store fails. The functions under test work on one
 * process-wide store, so the fixture installs a fresh in-memory keyring before each test and
 * clears it afterwards. Tests then call the credential functions and compare their results with
 * the keyring's own contents and with captured log lines. For failures, a wrapper keyring with
 * switchable faults takes the place of the fixture's one.
 */
#include "LogCapture.h"
#include "Platform/FakePasswordStore.h"
#include "TrevantaKit/CredentialStore.h"

#include <gtest/gtest.h>

using namespace TrevantaKit;
namespace CS = TrevantaKit::CredentialStore;
using Purpose = CredentialStore::Purpose;

namespace {

// A keyring that answers reads and writes but cannot remove, or the other way round.
class SplitFailureStore : public PasswordStore {
public:
    // Public so that a test can seed or clear items directly, bypassing the fail flags below.
    FakePasswordStore inner;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    PasswordReadResult read(const QString &service, const QString &account) override {
        // A failed read carries its own status and a message, which keeps a locked keyring
        // distinct from one that has no such item.
        if (failReads)
            return {PasswordReadResult::Status::error, {}, QStringLiteral("the keyring is locked")};
        return inner.read(service, account);
    }
    OperationResult store(const QString &service, const QString &account, const QByteArray &data) override {
        if (failWrites)
            return OperationResult::failure(QStringLiteral("write refused"));
        return inner.store(service, account, data);
    }
    OperationResult remove(const QString &service, const QString &account) override {
        if (failRemoves)
            return OperationResult::failure(QStringLiteral("remove refused"));
        return inner.remove(service, account);
    }
};

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override { CS::setPasswordStore(keyring); }
    // The store is global, so without this reset the next test in the process would start with
    // this test's keyring.
    void TearDown() override { CS::setPasswordStore(nullptr); }

    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // keyring and the item counts can be exact.
    std::shared_ptr<FakePasswordStore> keyring = std::make_shared<FakePasswordStore>();
    const QUuid site = QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8a9b-acbdcedf0011}"));
    const QUuid other = QUuid::createUuid();
};

TEST(CredentialStorePurposeTest, RawValuesAndTheItemIdentity) {
    EXPECT_EQ(CS::rawValue(Purpose::password), "password");
    EXPECT_EQ(CS::rawValue(Purpose::keyPassphrase), "keyPassphrase");
    EXPECT_EQ(CS::purposeFromRawValue("password"), Purpose::password);
    EXPECT_EQ(CS::purposeFromRawValue("keyPassphrase"), Purpose::keyPassphrase);
    // Matching is case-sensitive, and unknown or empty text gives no purpose instead of a default.
    EXPECT_FALSE(CS::purposeFromRawValue("Password"));
    EXPECT_FALSE(CS::purposeFromRawValue(""));
    EXPECT_EQ(CS::purposeFor(TransferSite::AuthMethod::privateKey), Purpose::keyPassphrase);
    EXPECT_EQ(CS::purposeFor(TransferSite::AuthMethod::password), Purpose::password);
    EXPECT_EQ(CS::service(), "com.orlenza.TrevantaKit");
    // The account key is the UUID in upper case without braces, then "|" and the raw purpose.
    // Saved items are looked up by this exact text, so changing the format would orphan them.
    EXPECT_EQ(CS::account(QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8a9b-acbdcedf0011")),
                          Purpose::keyPassphrase),
              "0F1E2D3C-4B5A-6978-8A9B-ACBDCEDF0011|keyPassphrase");
}

TEST_F(CredentialStoreTest, SecretsAreStoredAsTheirUtf8BytesUnderServiceAndAccount) {
    // Outer spaces and non-ASCII letters show that nothing is trimmed or re-encoded: the 13
    // characters must come back from 17 UTF-8 bytes.
    const QString secret = QStringLiteral("  pässwörd ✓ ");
    EXPECT_TRUE(CS::setSecret(secret, site, Purpose::password));
    const PasswordReadResult raw = keyring->read(CS::service(), CS::account(site, Purpose::password));
    ASSERT_EQ(raw.status, PasswordReadResult::Status::found);
    EXPECT_EQ(raw.data, secret.toUtf8());
    EXPECT_EQ(CS::secret(site, Purpose::password), secret);
    EXPECT_TRUE(CS::hasSecret(site, Purpose::password));
}

TEST_F(CredentialStoreTest, WritingTwiceKeepsOneItemWithTheSecondValue) {
    EXPECT_TRUE(CS::setSecret(QStringLiteral("one"), site, Purpose::password));
    EXPECT_TRUE(CS::setSecret(QStringLiteral("two"), site, Purpose::password));
    EXPECT_EQ(keyring->count(), 1);
    EXPECT_EQ(CS::secret(site, Purpose::password), "two");
}

TEST_F(CredentialStoreTest, AnEmptyOrAbsentSecretDeletesTheItem) {
    // Captures from the start, because neither clearing a secret nor deleting a missing one may
    // log anything.
    LogCapture log;
    EXPECT_TRUE(CS::setSecret(QStringLiteral("one"), site, Purpose::password));
    EXPECT_TRUE(CS::setSecret(QString(), site, Purpose::password));
    EXPECT_FALSE(CS::secret(site, Purpose::password));
    EXPECT_FALSE(CS::hasSecret(site, Purpose::password));
    // Nothing there to delete is success.
    EXPECT_TRUE(CS::setSecret(std::nullopt, site, Purpose::password));
    EXPECT_TRUE(CS::deleteSecret(site, Purpose::keyPassphrase));
    EXPECT_EQ(keyring->count(), 0);
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(CredentialStoreTest, PurposesAndSitesNeverShareAnItem) {
    EXPECT_TRUE(CS::setSecret(QStringLiteral("pw"), site, Purpose::password));
    EXPECT_TRUE(CS::setSecret(QStringLiteral("kp"), site, Purpose::keyPassphrase));
    EXPECT_TRUE(CS::setSecret(QStringLiteral("other"), other, Purpose::password));
    // Removes one of three items; the same site's passphrase and the other site's password must
    // both survive.
    EXPECT_TRUE(CS::deleteSecret(site, Purpose::password));
    EXPECT_EQ(CS::secret(site, Purpose::keyPassphrase), "kp");
    EXPECT_EQ(CS::secret(other, Purpose::password), "other");

    CS::deleteAllSecrets(site);
    EXPECT_FALSE(CS::hasSecret(site, Purpose::keyPassphrase));
    EXPECT_EQ(CS::secret(other, Purpose::password), "other");
    // Capture begins after the first sweep, so it covers only the repeat on a site with nothing
    // left.
    LogCapture log;
    CS::deleteAllSecrets(site);
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(CredentialStoreTest, BytesThatAreNotUtf8ReadAsNothingWithoutALogLine) {
    // Written straight to the keyring, since setSecret takes a QString and encodes it as UTF-8.
    // The byte 0xff never occurs in valid UTF-8.
    keyring->store(CS::service(), CS::account(site, Purpose::password), QByteArray("\xff\xfe", 2));
    LogCapture log;
    EXPECT_FALSE(CS::secret(site, Purpose::password));
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(CredentialStoreTest, KeyringFailuresAreLoggedWithoutTheSecret) {
    auto split = std::make_shared<SplitFailureStore>();
    CS::setPasswordStore(split);
    const QString id = uuidText(site);
    struct Case {
        const char *what;
        bool failReads, failWrites, failRemoves;
        bool existing;
        std::function<bool()> call;
        bool expected;
        QString line;
    };
    const QString secret = QStringLiteral("hunter2-secret");
    // setSecret reads before it writes, and that decides the wording: no existing item gives
    // "add", an existing one gives "update", and a failed read is also reported as "update" with
    // the read's error.
    const std::vector<Case> cases = {
        {"locked read", true, false, false, false,
         [&] { return CS::secret(site, Purpose::keyPassphrase).has_value(); }, false,
         QStringLiteral("Keyring read failed for %1 (keyPassphrase): the keyring is locked").arg(id)},
        {"write over a locked keyring", true, false, false, false,
         [&] { return CS::setSecret(secret, site, Purpose::password); }, false,
         QStringLiteral("Keyring update failed for %1: the keyring is locked").arg(id)},
        {"refused add", false, true, false, false,
         [&] { return CS::setSecret(secret, site, Purpose::password); }, false,
         QStringLiteral("Keyring add failed for %1: write refused").arg(id)},
        {"refused update", false, true, false, true,
         [&] { return CS::setSecret(secret, site, Purpose::password); }, false,
         QStringLiteral("Keyring update failed for %1: write refused").arg(id)},
        {"refused delete", false, false, true, true,
         [&] { return CS::deleteSecret(site, Purpose::password); }, false,
         QStringLiteral("Keyring delete failed for %1 (password): remove refused").arg(id)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Goes through inner because the flags of the previous case are still set; a refused
        // removal there would leave "old" behind and turn an add into an update.
        split->inner.remove(CS::service(), CS::account(site, Purpose::password));
        if (c.existing)
            split->inner.store(CS::service(), CS::account(site, Purpose::password), "old");
        split->failReads = c.failReads;
        split->failWrites = c.failWrites;
        split->failRemoves = c.failRemoves;
        // Created anew for each case, so the checks below see exactly one error line from one
        // call.
        LogCapture log;
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(log.messages(LogLevel::error), QStringList{c.line});
        EXPECT_EQ(log.messages(QStringLiteral("transmit")).size(), 1);
        EXPECT_FALSE(log.allText().contains(secret));
    }
}

TEST_F(CredentialStoreTest, WithoutAKeyringNothingIsKeptAnywhere) {
    CS::setPasswordStore(nullptr);
    LogCapture log;
    EXPECT_FALSE(CS::setSecret(QStringLiteral("pw"), site, Purpose::password));
    EXPECT_FALSE(CS::secret(site, Purpose::password));
    EXPECT_FALSE(CS::deleteSecret(site, Purpose::password));
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("Keyring read failed for ") + uuidText(site)));
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("Keyring update failed for ")));
    // The fixture's keyring is detached but still alive, so its zero count shows that the refused
    // write did not reach it.
    EXPECT_EQ(keyring->count(), 0);
}

} // namespace
