// The stored form of the admin password: derivation, checking and the JSON kept in the keyring.
#include "Admin/AdminPasswordRecord.h"
#include "Admin/AdminPasswordRules.h"
#include "Admin/MemoryAdminPasswordStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Keeps the suite quick; the count itself is tested separately.
constexpr qint64 kFewRounds = 1000;

// Pins down what the stored admin password must do, from key derivation through JSON to the rules
// for typing a new one. A record is made from a password and a round count; checking a guess
// derives a key again with the record's own salt and rounds and compares it with the kept hash.
// The JSON cases then send records through encoding and decoding, and the store case saves, reads
// and removes one. The last two tests cover the entry form's rules, which work on plain text and
// need no record.
TEST(AdminPasswordRecord, derivesTheStandardPbkdf2Sha256Key) {
    // RFC 7914's PBKDF2-HMAC-SHA256 vector (P="passwd", S="salt", c=1), first 32 bytes.
    const QByteArray key = AdminPasswordRecord::deriveKey(QStringLiteral("passwd"), "salt", 1);
    // A published vector ties the derivation to the standard. A test that only compared the code
    // with itself would still pass if all stored hashes changed together.
    EXPECT_EQ(key.toHex(), QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
}

TEST(AdminPasswordRecord, newRecordsUseASixteenByteSaltAndAThirtyTwoByteHash) {
    const auto record = AdminPasswordRecord::make(QStringLiteral("open sesame"), kFewRounds);
    EXPECT_EQ(record.salt.size(), 16);
    EXPECT_EQ(record.hash.size(), 32);
    EXPECT_EQ(record.rounds, kFewRounds);
    // The same password is used a second time on purpose: only the salt can make the two hashes
    // differ.
    const auto other = AdminPasswordRecord::make(QStringLiteral("open sesame"), kFewRounds);
    EXPECT_NE(record.salt, other.salt) << "every record gets a fresh salt";
    EXPECT_NE(record.hash, other.hash);
}

// The third argument replaces the random source. Returning false reports failure, and the record
// must still get a usable salt rather than an empty one.
TEST(AdminPasswordRecord, aFailingRandomSourceGivesAnUpperCaseUuidSalt) {
    const auto record = AdminPasswordRecord::make(QStringLiteral("pw12"), kFewRounds,
                                                  [](unsigned char *, int) { return false; });
    // A UUID in text form is 32 hex digits plus 4 hyphens, so 36 bytes instead of the usual 16.
    EXPECT_EQ(record.salt.size(), 36);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(QString::fromUtf8(record.salt))
            .hasMatch())
        << record.salt.toStdString();
    // The salt goes into the derivation as bytes of whatever length, so a text salt checks like a
    // random one.
    EXPECT_TRUE(record.matches(QStringLiteral("pw12")));
}

TEST(AdminPasswordRecord, matchesOnlyTheExactPassword) {
    // "é" composed (NFC) and as "e" + combining acute (NFD) look the same but are other bytes.
    const QString nfc = QStringLiteral("caf\u00e9");
    // In UTF-8 the composed form takes 5 bytes and this one 6, so the derived keys differ.
    // Normalizing passwords before hashing would make the NFD check below fail.
    const QString nfd = QStringLiteral("cafe\u0301");
    const auto record = AdminPasswordRecord::make(nfc, kFewRounds);
    EXPECT_TRUE(record.matches(nfc));
    EXPECT_FALSE(record.matches(QStringLiteral("caf\u00e8")));
    EXPECT_FALSE(record.matches(nfd));
    EXPECT_FALSE(record.matches(QString()));
}

// Each case spoils one field of a good record and then tries the right password, so a refusal can
// only come from the spoiled field.
TEST(AdminPasswordRecord, aHashOfAnotherLengthOrAnUnusableCountMatchesNothing) {
    const auto good = AdminPasswordRecord::make(QStringLiteral("secret"), kFewRounds);
    struct Case {
        const char *name;
        AdminPasswordRecord record;
    };
    AdminPasswordRecord shortHash = good;
    // 31 bytes: comparing only the bytes that are present would wrongly accept this.
    shortHash.hash.chop(1);
    AdminPasswordRecord longHash = good;
    // 33 bytes, the first 32 of them correct: comparing only the expected length would wrongly
    // accept this.
    longHash.hash.append('\0');
    AdminPasswordRecord emptyHash = good;
    emptyHash.hash.clear();
    AdminPasswordRecord zeroRounds = good;
    zeroRounds.rounds = 0;
    AdminPasswordRecord negativeRounds = good;
    negativeRounds.rounds = -1000;
    AdminPasswordRecord hugeRounds = good;
    // 2^40 does not fit in 32 bits, and its low 32 bits are all zero, so the range has to be
    // checked before the count is narrowed.
    hugeRounds.rounds = qint64(1) << 40;
    AdminPasswordRecord justTooMany = good;
    // One above the limit, to show that the upper bound is enforced exactly there and not merely
    // for absurd values.
    justTooMany.rounds = AdminPasswordRecord::maximumRounds + 1;
    const Case cases[] = {{"short hash", shortHash},           {"long hash", longHash},
                          {"empty hash", emptyHash},           {"zero rounds", zeroRounds},
                          {"negative rounds", negativeRounds}, {"2^40 rounds", hugeRounds},
                          {"10,000,001 rounds", justTooMany}};
    for (const Case &c : cases)
        EXPECT_FALSE(c.record.matches(QStringLiteral("secret"))) << c.name;
    // A record made with an unusable count carries an empty hash and can never be entered.
    const auto unusable = AdminPasswordRecord::make(QStringLiteral("secret"), 0);
    EXPECT_TRUE(unusable.hash.isEmpty());
    EXPECT_FALSE(unusable.matches(QStringLiteral("secret")));
}

// The salt field is left at its default, so both the derivation here and the one inside the check
// run with no salt bytes. An empty salt is valid input, unlike an empty hash.
TEST(AdminPasswordRecord, anEmptySaltStillDerives) {
    AdminPasswordRecord record;
    record.rounds = kFewRounds;
    record.hash = AdminPasswordRecord::deriveKey(QStringLiteral("pw"), {}, kFewRounds);
    ASSERT_EQ(record.hash.size(), 32);
    EXPECT_TRUE(record.matches(QStringLiteral("pw")));
}

TEST(AdminPasswordRecord, jsonHoldsExactlySaltHashAndRoundsInBase64) {
    const auto record =
        AdminPasswordRecord::make(QStringLiteral("secret"), AdminPasswordRecord::defaultRounds);
    const QJsonObject object = QJsonDocument::fromJson(record.toJson()).object();
    // QJsonObject returns its keys sorted, so this order does not depend on how they were
    // inserted. Comparing the whole list also catches any additional key.
    EXPECT_EQ(object.keys(), (QStringList{"hash", "rounds", "salt"}));
    // Base64 turns every 3 bytes, or part of 3, into 4 characters: 16 bytes give 6 groups and 24
    // characters, 32 bytes give 11 groups and 44 characters.
    EXPECT_EQ(object.value("salt").toString().size(), 24);
    EXPECT_EQ(object.value("hash").toString().size(), 44);
    EXPECT_EQ(object.value("rounds").toInteger(), 100000);
    EXPECT_FALSE(record.toJson().contains("secret"));

    const auto decoded = AdminPasswordRecord::fromJson(record.toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, record);
    EXPECT_TRUE(decoded->matches(QStringLiteral("secret")));
}

// Decoding checks the presence and type of the keys, not whether the record is usable: a 3-byte
// hash decodes here, although a hash of that length can never match. Unknown keys are ignored, a
// fractional count is refused, and so is text outside the Base64 alphabet.
TEST(AdminPasswordRecord, jsonDecodingRefusesMissingOrMistypedKeys) {
    struct Case {
        const char *json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"rounds":5,"salt":"AAAA","hash":"AQID","extra":true})", true},
        {R"({"salt":"AAAA","hash":"AQID"})", false},
        {R"({"rounds":5,"hash":"AQID"})", false},
        {R"({"rounds":5,"salt":"AAAA"})", false},
        {R"({"rounds":"5","salt":"AAAA","hash":"AQID"})", false},
        {R"({"rounds":5.5,"salt":"AAAA","hash":"AQID"})", false},
        {R"({"rounds":5,"salt":7,"hash":"AQID"})", false},
        {R"({"rounds":5,"salt":"AAAA","hash":"not base64!"})", false},
        {R"([1,2,3])", false},
        {"not json", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdminPasswordRecord::fromJson(c.json).has_value(), c.decodes) << c.json;
    const auto decoded =
        AdminPasswordRecord::fromJson(R"({"rounds":5,"salt":"AAAA","hash":"AQID","extra":true})");
    // AQID holds the 6-bit values 0, 16, 8 and 3, which regroup into the bytes 1, 2 and 3.
    EXPECT_EQ(decoded->hash, QByteArray("\x01\x02\x03"));
    // The size is given explicitly because zero bytes would end a C string at once.
    EXPECT_EQ(decoded->salt, QByteArray(3, '\0'));
    EXPECT_EQ(decoded->rounds, 5);
}

// Saving an empty optional is how a record is removed, so one call covers setting, replacing and
// clearing.
TEST(MemoryAdminPasswordStore, savesReplacesAndRemoves) {
    MemoryAdminPasswordStore store;
    EXPECT_EQ(store.load().status, AdminPasswordLoad::Status::notFound);
    EXPECT_TRUE(store.save(std::nullopt)) << "removing nothing is fine";
    const auto record = AdminPasswordRecord::make(QStringLiteral("pw"), kFewRounds);
    EXPECT_TRUE(store.save(record));
    EXPECT_EQ(store.load().record, record);
    EXPECT_TRUE(store.save(std::nullopt));
    EXPECT_EQ(store.load().status, AdminPasswordLoad::Status::notFound);
}

// The count follows what is seen as one character, not UTF-16 units or code points. The family
// emoji is three emoji held together by two joiners, 8 units in all, and counts as 1; with "ab"
// that makes 3.
TEST(AdminPasswordRules, countsCharactersAsAPersonDoes) {
    struct Case {
        QString text;
        int count;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("abcd"), 4},
        {QStringLiteral("caf\u00e9"), 4},
        {QStringLiteral("cafe\u0301"), 4},
        {QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600"), 4},     // four emoji, eight UTF-16 units
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467ab"), 3}, // a family emoji is one
        {QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), 2},     // two flags
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdminPasswordRules::characterCount(c.text), c.count) << c.text.toStdString();
}

// A missing problem text does not mean the password can be saved: while a field is still empty
// there may be nothing to complain about, yet saving stays off. Two emoji are 4 UTF-16 units but
// only 2 characters, so they are too short. The two spellings of "café" are each long enough but
// do not match, in line with the exact comparison used by the record.
TEST(AdminPasswordRules, problemTextsAndSaving) {
    struct Case {
        QString first;
        QString second;
        std::optional<QString> problem;
        bool canSave;
    };
    const QString tooShort = QStringLiteral("At least 4 characters.");
    const QString noMatch = QStringLiteral("The two don\u2019t match.");
    const Case cases[] = {
        {"", "", std::nullopt, false},
        {"", "abcd", std::nullopt, false},
        {"abc", "", tooShort, false},
        {"abc", "abc", tooShort, false},
        {"abcd", "", std::nullopt, false},
        {"abcd", "abce", noMatch, false},
        {"abcd", "abcd", std::nullopt, true},
        {QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600"),
         QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600"), std::nullopt, true},
        {QStringLiteral("\U0001F600\U0001F600"), "", tooShort, false},
        {QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), noMatch, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AdminPasswordRules::problem(c.first, c.second), c.problem)
            << c.first.toStdString() << " / " << c.second.toStdString();
        EXPECT_EQ(AdminPasswordRules::canSave(c.first, c.second), c.canSave)
            << c.first.toStdString() << " / " << c.second.toStdString();
    }
}

} // namespace
