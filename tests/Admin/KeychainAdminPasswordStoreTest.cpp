// The admin password record in the keyring: over the in-memory keyring, and over a real Secret
// Service (gnome-keyring on a private session bus) where one can be started.
#include "Admin/KeychainAdminPasswordStore.h"
#include "LogCapture.h"
#include "SecretServiceSession.h"

#include "Platform/FakePasswordStore.h"
#include "Platform/SecretPasswordStore.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>

namespace {

// Checks that the keyring-backed store keeps three answers apart: a record was found, there is
// none, or the keyring could not say. Mixing up the last two would make a locked or damaged
// keyring look like a computer without an admin password. The first tests put the store over an
// in-memory keyring whose failures can be set. The later ones use a real service that is started
// once for the suite and shared, so what one test leaves in it is visible to the next.
constexpr qint64 kKeychainTestRounds = 1000;

// Records what was stored under which label, and can fail stores while reads still work.
class LabelRecordingKeyring : public FakePasswordStore {
public:
    OperationResult storeWithLabel(const QString &service, const QString &account, const QByteArray &data,
                                   const QString &label) override {
        // The label is noted before the failure check, so it is recorded even for a refused write.
        // The call below passes on the data without it.
        lastLabel = label;
        if (failStores)
            return OperationResult::failure(QStringLiteral("write refused"));
        return store(service, account, data);
    }
    QString lastLabel;
    bool failStores = false;
};

// Service and account together find the item again. Changing either one would leave records
// already saved out of reach, so the exact strings are fixed here.
TEST(KeychainAdminPasswordStore, namesTheItemByServiceAndAccount) {
    EXPECT_EQ(KeychainAdminPasswordStore::service(), "com.orlenza.Kestrune.adminPassword");
    EXPECT_EQ(KeychainAdminPasswordStore::account(), "admin");
    EXPECT_EQ(KeychainAdminPasswordStore::label(), "Kestrune admin password (hash only)");
}

TEST(KeychainAdminPasswordStore, roundTripsAndReplacesInPlace) {
    auto keyring = std::make_shared<LabelRecordingKeyring>();
    KeychainAdminPasswordStore store(keyring);
    EXPECT_EQ(store.load().status, AdminPasswordLoad::Status::notFound);
    EXPECT_TRUE(store.save(std::nullopt)) << "removing what is not there counts as removed";

    const auto first = AdminPasswordRecord::make(QStringLiteral("one"), kKeychainTestRounds);
    ASSERT_TRUE(store.save(first));
    EXPECT_EQ(keyring->lastLabel, "Kestrune admin password (hash only)");
    // Reads the item directly from the keyring, past the store, to show that what is kept there is
    // the record's JSON.
    const auto readBack = keyring->read(KeychainAdminPasswordStore::service(), "admin");
    EXPECT_EQ(AdminPasswordRecord::fromJson(readBack.data), first);
    EXPECT_EQ(store.load().record, first);

    // A failed replacement keeps the earlier record.
    keyring->failStores = true;
    // Created only now, so the log holds nothing but the lines of the refused save.
    LogCapture log;
    EXPECT_FALSE(store.save(AdminPasswordRecord::make(QStringLiteral("two"), kKeychainTestRounds)));
    // The old record has to survive, which rules out replacing it by removing it first and then
    // writing.
    EXPECT_EQ(store.load().record, first);
    EXPECT_EQ(log.lines(), QStringList{"admin|Keyring save failed: write refused"});
}

TEST(KeychainAdminPasswordStore, troubleAndDamagedItemsAreErrorsNotAbsence) {
    auto keyring = std::make_shared<FakePasswordStore>();
    KeychainAdminPasswordStore store(keyring);
    // Valid JSON with only one of the three required keys, so it cannot be decoded. An item
    // exists, so the answer must not be that none was found.
    keyring->store(KeychainAdminPasswordStore::service(), "admin", "{\"salt\":\"AAAA\"}");
    EXPECT_EQ(store.load().status, AdminPasswordLoad::Status::error);

    keyring->setFailure(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
    const AdminPasswordLoad load = store.load();
    EXPECT_EQ(load.status, AdminPasswordLoad::Status::error);
    // The keyring's own error text comes through unchanged, so the cause is not lost on the way
    // up.
    EXPECT_EQ(load.errorText, "org.freedesktop.DBus.Error.ServiceUnknown");
    LogCapture log;
    EXPECT_FALSE(store.save(std::nullopt)) << "a removal the keyring refused is not reported as done";
    EXPECT_EQ(log.entries().size(), 1);
}

// Real Secret Service.
class SecretServiceTest : public ::testing::Test {
protected:
    // Starting the service once per suite avoids the cost of doing so for each test. The pointer
    // is static because these functions run without a test object, and the suite owns it until the
    // teardown deletes it.
    static void SetUpTestSuite() { session = new SecretServiceSession; }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a computer without the service
        // reports skipped tests instead of failures.
        if (!session->unavailableReason().isEmpty())
            GTEST_SKIP() << "no Secret Service here: " << session->unavailableReason().toStdString();
    }
    static SecretServiceSession *session;
};

SecretServiceSession *SecretServiceTest::session = nullptr;

TEST_F(SecretServiceTest, storesReadsReplacesAndRemovesGenericPasswords) {
    SecretPasswordStore keyring;
    const QString service = QStringLiteral("com.orlenza.Kestrune.test");
    EXPECT_EQ(keyring.read(service, "admin").status, PasswordReadResult::Status::notFound);

    // The length is given because the data begins with a zero byte: 4 raw bytes plus the 5
    // characters of " json" make 9. Taken as a C string it would be empty.
    const QByteArray binary("\x00\x01\xfe\xff json", 9);
    ASSERT_TRUE(keyring.storeWithLabel(service, "admin", binary, "label").ok);
    PasswordReadResult read = keyring.read(service, "admin");
    ASSERT_EQ(read.status, PasswordReadResult::Status::found) << read.errorText.toStdString();
    EXPECT_EQ(read.data, binary);
    // Changing only the account, or only the service as on the next line, finds nothing: both must
    // match exactly.
    EXPECT_EQ(keyring.read(service, "other").status, PasswordReadResult::Status::notFound);
    EXPECT_EQ(keyring.read(service + ".x", "admin").status, PasswordReadResult::Status::notFound);

    // Stored without a label this time. It still replaces the first item, because the label is not
    // part of what identifies it.
    ASSERT_TRUE(keyring.store(service, "admin", "second").ok);
    read = keyring.read(service, "admin");
    EXPECT_EQ(read.data, "second");

    EXPECT_TRUE(keyring.remove(service, "admin").ok);
    EXPECT_EQ(keyring.read(service, "admin").status, PasswordReadResult::Status::notFound);
    // Removal can be repeated, so a caller need not check first whether the item is there.
    EXPECT_TRUE(keyring.remove(service, "admin").ok) << "removing what is not there succeeds";
}

TEST_F(SecretServiceTest, keepsTheAdminRecordInTheKeyring) {
    KeychainAdminPasswordStore store(std::make_shared<SecretPasswordStore>());
    // The umlauts make the password more than plain ASCII, so the check after loading covers the
    // text encoding as well.
    const auto record = AdminPasswordRecord::make(QStringLiteral("pässwörd"), kKeychainTestRounds);
    ASSERT_TRUE(store.save(record));
    const AdminPasswordLoad load = store.load();
    ASSERT_EQ(load.status, AdminPasswordLoad::Status::found) << load.errorText.toStdString();
    EXPECT_EQ(load.record, record);
    EXPECT_TRUE(load.record->matches(QStringLiteral("pässwörd")));

    const auto replacement = AdminPasswordRecord::make(QStringLiteral("new"), kKeychainTestRounds);
    ASSERT_TRUE(store.save(replacement));
    EXPECT_EQ(store.load().record, replacement);

    ASSERT_TRUE(store.save(std::nullopt));
    EXPECT_EQ(store.load().status, AdminPasswordLoad::Status::notFound);
}

// Run in a fresh process, so no bus connection is cached yet.
TEST(SecretServiceDeathTest, noSessionBusIsAnErrorNotAbsence) {
    // In this style the child runs the test binary anew instead of continuing from a fork, so it
    // does not inherit a connection opened by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child points the bus address at a socket that does not exist and removes DISPLAY, so
    // that no bus can be found by way of the X display. Its exit code carries the result back: 0
    // for an error status, 1 for anything else, including an answer that the item was not found.
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrune-test-bus");
            qunsetenv("DISPLAY");
            const PasswordReadResult read = SecretPasswordStore().read("com.orlenza.Kestrune.test", "admin");
            std::_Exit(read.status == PasswordReadResult::Status::error ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A keyring locked after the item was stored: reading must not pass for "no password".
TEST_F(SecretServiceTest, aLockedKeyringIsAnErrorNotAbsence) {
    SecretPasswordStore keyring;
    // A service name of its own keeps this item apart from those of the other tests in the shared
    // session.
    const QString service = QStringLiteral("com.orlenza.Kestrune.locktest");
    ASSERT_TRUE(keyring.store(service, "admin", "data").ok);
    QProcess lock;
    // Locks the login collection from outside, through the service's own bus interface. Nothing
    // here unlocks it again, so tests added after this one in the suite would meet a locked
    // keyring.
    lock.start(QStringLiteral("/usr/bin/dbus-send"),
               {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.freedesktop.Secret.Service.Lock",
                "array:objpath:/org/freedesktop/secrets/collection/login"});
    // Waits up to ten seconds. Printing the reply makes the tool wait for the service's answer, so
    // the lock request has been handled before the read below.
    ASSERT_TRUE(lock.waitForFinished(10000));
    ASSERT_EQ(lock.exitCode(), 0) << lock.readAllStandardError().toStdString();
    const PasswordReadResult read = keyring.read(service, "admin");
    EXPECT_EQ(read.status, PasswordReadResult::Status::error);
    // An error must not carry data that a caller could take for a record.
    EXPECT_TRUE(read.data.isEmpty());
}

} // namespace
