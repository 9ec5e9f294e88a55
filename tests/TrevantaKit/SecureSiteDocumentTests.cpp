/*
 * Checks how site secrets are sealed under a passphrase, carried inside an exported site file and
 * opened again. Encoding derives a key from passphrase, salt and iteration count, seals a JSON map
 * of site ids to named secrets, and stores the result as a block beside the readable sites.
 * Opening runs the other way: find the block, derive the key from the block's own salt and count,
 * check and decrypt, then parse. Known answers and Python's cryptography package hold the format
 * to something outside this code. The last tests drive the asynchronous calls through an event
 * loop.
 */
#include "LogCapture.h"
#include "PasswordSites.h"
#include "TrevantaKit/SecureSiteDocument.h"
#include "TrevantaKit/SiteCodingError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace TrevantaKit;
namespace Secure = TrevantaKit::SecureSiteDocument;
using PasswordSites::site;

namespace {

// The same id appears in two spellings: lower case here, upper case without braces as the key in
// the sealed JSON. Tests that look inside the plaintext compare against the upper-case form.
const QUuid siteA = QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8a9b-acbdcedf0011"));

// Malformed JSON and JSON that isn't an object both come back as an empty object. A test that
// checks for an absent key should therefore also check a present one, as those below do with
// "version".
QJsonObject objectOf(const QByteArray &bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

// Runs the call and hands back a copy of the thrown Error, or nullopt when nothing was thrown. An
// empty optional never equals an error, so EXPECT_EQ against an expected error also fails if the
// call succeeds. Exceptions of another type pass through and fail the test.
template <typename Error, typename Call> std::optional<Error> errorOf(Call call) {
    try {
        call();
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

// PBKDF2-HMAC-SHA256 vectors of RFC 7914, section 11 (first 32 bytes), and one with an empty
// passphrase made by Python's cryptography package.
TEST(SecureSiteDocumentCryptoTest, KeyDerivationMatchesKnownAnswers) {
    // Each expected value is 64 hex digits, the 32 bytes of a single SHA-256 block. With one
    // iteration PBKDF2 returns its first HMAC unchanged; the rows with 2 and 80,000 also exercise
    // the folding of later rounds into it.
    const struct {
        QByteArray passphrase, salt;
        qint64 iterations;
        QByteArray hex;
    } cases[] = {
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
        {"", "salt", 2, "62384466264daadc4144018c6bd864648272b34da8980d31521ffcce92ae003b"},
    };
    // toHex() writes lower-case digits, so expected values added here must be lower case too.
    for (const auto &c : cases)
        EXPECT_EQ(Secure::deriveKey(c.passphrase, c.salt, c.iterations).toHex(), c.hex)
            << c.passphrase.data();
}

TEST(SecureSiteDocumentCryptoTest, IterationCountsOutsideTheAcceptedRangeAreRefusedBeforeDeriving) {
    // Zero and -1 lie just under the range and 10,000,001 above it. 4,294,967,296 is 2 to the
    // 32nd, which becomes 0 when cut to 32 bits, so the check has to see the full 64-bit count.
    for (qint64 count : {qint64(0), qint64(-1), qint64(10'000'001), qint64(4'294'967'296), qint64(-9e18)}) {
        const auto error = errorOf<SiteCodingError>([&] { Secure::deriveKey("p", "salt", count); });
        ASSERT_TRUE(error) << count;
        EXPECT_EQ(error->errorCase(), SiteCodingError::Case::invalidValue);
        // The message must quote the refused count in plain digits, for example 10000001 without
        // grouping.
        EXPECT_TRUE(error->errorDescription().contains(QString::number(count)));
    }
    // One is the lowest count accepted, which pins the lower edge next to the refused 0.
    EXPECT_EQ(Secure::deriveKey("p", "salt", 1).size(), 32);
}

// Sealed by Python's cryptography package (PBKDF2HMAC + AESGCM), 1,000 iterations.
TEST(SecureSiteDocumentCryptoTest, OpensABlockSealedByAnIndependentImplementation) {
    // Members are set in the order kdf, iterations, salt, ciphertext. The last one is a single run
    // of nonce, encrypted bytes and tag, the layout that open() expects.
    const Secure::SecretsBlock block{
        QStringLiteral("pbkdf2-hmac-sha256"), 1000, QByteArray::fromBase64("AAECAwQFBgcICQoLDA0ODw=="),
        QByteArray::fromBase64(
            "ZGVmZ2hpamtsbW5v7ONNUc2uI+y0Fro/VUIZKNUMTKa12S84qtC5wmjF1hzCEVlxAxbPBEwA+ZRiONSb+npCa008"
            "WJ2k2efYcgdx5IGZryk7AzLWa+/ljbESYi9sbxAztvRd1mqz0iuL6kpBX/gMSYPA7+MTQgzs6BH7ZE61noSJ47GU"
            "uJ1OMUY=")};
    // The check mark is not ASCII, so this succeeds only if the passphrase is turned into the same
    // bytes that the sealing side used.
    const SiteSecrets secrets = Secure::decryptSecrets(block, QStringLiteral("correct horse ✓"));
    // "site-1" names no site and is dropped.
    const SiteSecrets expected{{siteA, {{"password", QStringLiteral("pw ✓")}, {"keyPassphrase", "kp"}}}};
    EXPECT_EQ(secrets, expected);
    // Leaving out the check mark derives a different key. The authentication tag then doesn't
    // match, and the caller gets wrongPassphrase instead of garbled text.
    EXPECT_EQ(errorOf<Secure::SecureDocumentError>([&] { Secure::decryptSecrets(block, "correct horse"); }),
              Secure::SecureDocumentError::wrongPassphrase());
}

// Sealed bytes are a 12-byte nonce, the encrypted text and a 16-byte tag. GCM adds no padding, so
// "hello" gives 12 + 5 + 16 = 33 bytes, and the nonce can be read back from the front.
TEST(SecureSiteDocumentCryptoTest, SealedBytesHaveTheCombinedLayout) {
    const QByteArray key(32, 'k');
    const QByteArray nonce(12, 'n');
    const QByteArray sealed = Secure::seal("hello", key, nonce);
    EXPECT_EQ(sealed.size(), 12 + 5 + 16);
    EXPECT_EQ(sealed.left(12), nonce);
    EXPECT_EQ(Secure::open(sealed, key), QByteArray("hello"));
    QByteArray altered = sealed;
    // Index 14 is the third encrypted byte, after the nonce at 0 to 11. Flipping one bit there
    // breaks the tag, and open() returns no value at all rather than altered text.
    altered[14] = char(altered[14] ^ 1);
    EXPECT_FALSE(Secure::open(altered, key));
    // 27 bytes is one short of nonce plus tag (28), the smallest input that can be valid.
    EXPECT_FALSE(Secure::open(sealed.left(27), key));
    // An empty plaintext opens to a present but empty array. Callers must test whether there is a
    // value, not whether it is empty, to tell this from a failure.
    EXPECT_EQ(Secure::open(Secure::seal({}, key, nonce), key), QByteArray());
}

// The other direction: a file this program writes opens in Python's cryptography package.
TEST(SecureSiteDocumentCryptoTest, AnIndependentImplementationOpensWhatIsWritten) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess probe;
    // Importing the package is the cheapest way to learn whether it is there: a missing module
    // makes python3 exit with a non-zero code. A probe that doesn't start or finish skips the test
    // as well.
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import cryptography")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        GTEST_SKIP() << "Python's cryptography package is not installed";

    const SiteSecrets secrets{{siteA, {{"password", QStringLiteral("zwölf ✓")}}}};
    const QByteArray file =
        Secure::encode({site("A", "a.example")}, secrets, QStringLiteral("pässphrase"), {});
    // The script takes the document on standard input and the passphrase as its argument. It
    // splits the ciphertext after 12 bytes because AESGCM wants the nonce apart and the tag left
    // at the end; None means that no associated data was bound in.
    const char *script = R"(
import base64, json, sys
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
doc = json.load(sys.stdin)
block = doc["secrets"]
key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=base64.b64decode(block["salt"]),
                 iterations=block["iterations"]).derive(sys.argv[1].encode())
ct = base64.b64decode(block["ciphertext"])
sys.stdout.write(AESGCM(key).decrypt(ct[:12], ct[12:], None).decode())
)";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), QStringLiteral("pässphrase")});
    ASSERT_TRUE(process.waitForStarted(30000));
    process.write(file);
    // json.load reads to the end of its input, so without closing the channel the script would
    // wait until the time limit.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    // A tag that doesn't match raises an exception in Python, which shows up here as a non-zero
    // exit code with the traceback on standard error.
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonObject opened = objectOf(process.readAllStandardOutput());
    EXPECT_EQ(opened,
              QJsonObject({{"0F1E2D3C-4B5A-6978-8A9B-ACBDCEDF0011", QJsonObject{{"password", "zwölf ✓"}}}}));
}

// With no secrets there is nothing to seal: the passphrase goes unused, the document stays at
// version 1, and looking for a block finds none.
TEST(SecureSiteDocumentTest, WithoutSecretsThePlainFileIsWritten) {
    const QByteArray bytes =
        Secure::encode({site("A", "a.example")}, {}, QStringLiteral("p"), QStringLiteral("Me"));
    const QJsonObject object = objectOf(bytes);
    EXPECT_EQ(object.value("version").toInteger(), 1);
    EXPECT_FALSE(object.contains("secrets"));
    EXPECT_EQ(object.value("exportedBy").toString(), "Me");
    EXPECT_FALSE(Secure::secretsBlock(bytes));
}

// Encodes the same input twice, so that what must differ between two exports (salt, nonce) can be
// told from what must not (the opened secrets).
TEST(SecureSiteDocumentTest, TheSealedFileCarriesItsBlockAndOpensWithItsPassphrase) {
    const QList<TransferSite> sites{site("A", "a.example")};
    // "future" stands beside the password to show that other secret names survive sealing and
    // opening unchanged.
    const SiteSecrets secrets{{siteA, {{"password", "pw"}, {"future", "x"}}}};
    const QByteArray first = Secure::encode(sites, secrets, QStringLiteral("p"), {});
    const QByteArray second = Secure::encode(sites, secrets, QStringLiteral("p"), {});

    const QJsonObject object = objectOf(first);
    // Sealed secrets raise the document to version 2, and an empty exporter name leaves the
    // "exportedBy" key out altogether.
    EXPECT_EQ(object.value("version").toInteger(), 2);
    EXPECT_FALSE(object.contains("exportedBy"));
    EXPECT_EQ(object.value("format").toString(), "com.orlenza.trevanta.sites");
    const QJsonObject block = object.value("secrets").toObject();
    // QJsonObject returns its keys sorted, so the list is alphabetical. Comparing it whole also
    // catches a member added to the block.
    EXPECT_EQ(block.keys(), QStringList({"ciphertext", "iterations", "kdf", "salt"}));
    EXPECT_EQ(block.value("kdf").toString(), "pbkdf2-hmac-sha256");
    EXPECT_EQ(block.value("iterations").toInteger(), 210000);

    const auto one = Secure::secretsBlock(first);
    const auto two = Secure::secretsBlock(second);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->salt.size(), 16);
    // The plaintext is compact JSON, here 71 bytes: 38 for the quoted id, 30 for the inner object
    // and 3 for the outer braces and colon. Nonce and tag add 28, so the ciphertext is 99 bytes.
    const qsizetype plaintextSize =
        QJsonDocument(QJsonObject{{"0F1E2D3C-4B5A-6978-8A9B-ACBDCEDF0011",
                                   QJsonObject{{"future", "x"}, {"password", "pw"}}}})
            .toJson(QJsonDocument::Compact)
            .size();
    EXPECT_EQ(one->ciphertext.size(), plaintextSize + 28);
    // Each export needs a fresh salt and nonce. The salt gives equal passphrases different keys,
    // and GCM loses its protection if a nonce repeats under one key.
    EXPECT_NE(one->salt, two->salt);
    EXPECT_NE(one->ciphertext.left(12), two->ciphertext.left(12));
    EXPECT_EQ(Secure::decryptSecrets(*one, "p"), secrets);
    EXPECT_EQ(Secure::decryptSecrets(*two, "p"), secrets);
    // The sites themselves are readable without the passphrase.
    EXPECT_EQ(SiteDocument::decode(first), sites);
    // The passphrase is used as its exact bytes: no trimming, no normalisation.
    EXPECT_EQ(errorOf<Secure::SecureDocumentError>([&] { Secure::decryptSecrets(*one, "p "); }),
              Secure::SecureDocumentError::wrongPassphrase());
}

TEST(SecureSiteDocumentTest, OpeningErrors) {
    // The key is derived once with the same passphrase, salt and count that sealedWith writes into
    // its blocks. Change one without the other and the cases below would stop at wrongPassphrase
    // before reaching the step they test.
    const QByteArray key = Secure::deriveKey("pw", "salty", 1000);
    const auto sealedWith = [&](const QByteArray &plaintext) {
        return Secure::SecretsBlock{"pbkdf2-hmac-sha256", 1000, "salty",
                                    Secure::seal(plaintext, key, QByteArray(12, 'n'))};
    };

    Secure::SecretsBlock scrypt = sealedWith("{}");
    // The sealed bytes would open with "pw", so the method name alone causes this error. It
    // carries the name, which the message then shows.
    scrypt.kdf = QStringLiteral("scrypt");
    const auto kdfError = errorOf<Secure::SecureDocumentError>([&] { Secure::decryptSecrets(scrypt, "pw"); });
    ASSERT_TRUE(kdfError);
    EXPECT_EQ(*kdfError, Secure::SecureDocumentError::unsupportedKDF("scrypt"));
    EXPECT_EQ(kdfError->errorDescription(), "This file’s passwords use an unsupported method (scrypt).");
    EXPECT_EQ(kdfError->recoverySuggestion(),
              "It was probably made by a newer version of the app. The sites still "
              "import; only the passwords are skipped.");
    EXPECT_EQ(Secure::SecureDocumentError::wrongPassphrase().errorDescription(),
              "The passphrase doesn’t match.");
    EXPECT_EQ(Secure::SecureDocumentError::wrongPassphrase().recoverySuggestion(),
              "Enter the passphrase chosen when the file was exported, or skip the passwords.");
    // Equality covers the method name an error carries, not just its kind.
    EXPECT_FALSE(Secure::SecureDocumentError::unsupportedKDF("a") ==
                 Secure::SecureDocumentError::unsupportedKDF("b"));

    Secure::SecretsBlock shortBlock = sealedWith("{}");
    // A ciphertext too short to hold nonce and tag gets the same error as a wrong passphrase.
    shortBlock.ciphertext = QByteArray(27, 'x');
    EXPECT_EQ(errorOf<Secure::SecureDocumentError>([&] { Secure::decryptSecrets(shortBlock, "pw"); }),
              Secure::SecureDocumentError::wrongPassphrase());

    Secure::SecretsBlock tooMany = sealedWith("{}");
    // A count read from a file meets the same limit as one passed to deriveKey, and surfaces as a
    // coding error.
    tooMany.iterations = 10'000'001;
    EXPECT_TRUE(errorOf<SiteCodingError>([&] { Secure::decryptSecrets(tooMany, "pw"); }));

    // Opened but not an object of objects of strings: a decoding error, not a wrong passphrase.
    for (const QByteArray &plaintext : {QByteArray("[]"), QByteArray("{\"A\":1}"),
                                        QByteArray("{\"A\":{\"p\":2}}"), QByteArray("not json")}) {
        // Sealed with the right key, each text passes the tag check and fails only when parsed.
        const auto error =
            errorOf<SiteCodingError>([&] { Secure::decryptSecrets(sealedWith(plaintext), "pw"); });
        ASSERT_TRUE(error) << plaintext.constData();
        EXPECT_EQ(error->errorCase(), SiteCodingError::Case::dataCorrupted);
    }

    // Ids are accepted in lower case as well. The braced id, whose object is empty, leaves no
    // entry in the result.
    const SiteSecrets lowerCase = Secure::decryptSecrets(
        sealedWith(
            R"({"0f1e2d3c-4b5a-6978-8a9b-acbdcedf0011":{"password":"pw"},"{0f1e2d3c-4b5a-6978-8a9b-acbdcedf0012}":{}})"),
        "pw");
    EXPECT_EQ(lowerCase, SiteSecrets({{siteA, {{"password", "pw"}}}}));
}

TEST(SecureSiteDocumentTest, FindingTheSecretsBlock) {
    // Finding a block checks its shape only. The unsupported "scrypt" is still returned, and
    // decryptSecrets is the one to refuse it. Unknown members are ignored, and the four base64
    // characters "AAAA" decode to three zero bytes.
    const QByteArray valid =
        R"({"format":"com.orlenza.trevanta.sites","secrets":{"ciphertext":"AAAA","iterations":100000,
        "kdf":"scrypt","salt":"AAECAw==","extra":1},"whatever":[]})";
    const auto block = Secure::secretsBlock(valid);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block,
              (Secure::SecretsBlock{"scrypt", 100000, QByteArray::fromHex("00010203"), QByteArray(3, 0)}));

    // Every row yields no block rather than an exception. Besides input that is no site document,
    // the rows cover a missing or different format, a missing member, base64 with a space or a
    // length that isn't a multiple of four, a fractional or quoted count, and "secrets" that isn't
    // an object.
    const char *none[] = {
        "",
        "[]",
        "not json",
        R"([{"host":"h"}])",
        R"({"format":"com.orlenza.trevanta.sites","version":1,"sites":[]})",
        R"({"secrets":{"ciphertext":"AAAA","iterations":1,"kdf":"k","salt":"AAAA"}})",
        R"({"format":"com.orlenza.trevanta.site","secrets":{"ciphertext":"AAAA","iterations":1,"kdf":"k","salt":"AAAA"}})",
        R"({"format":"com.orlenza.trevanta.sites","secrets":{"ciphertext":"AAAA","iterations":1,"kdf":"k"}})",
        R"({"format":"com.orlenza.trevanta.sites","secrets":{"ciphertext":"AA A","iterations":1,"kdf":"k","salt":"AAAA"}})",
        R"({"format":"com.orlenza.trevanta.sites","secrets":{"ciphertext":"AAA","iterations":1,"kdf":"k","salt":"AAAA"}})",
        R"({"format":"com.orlenza.trevanta.sites","secrets":{"ciphertext":"AAAA","iterations":1.5,"kdf":"k","salt":"AAAA"}})",
        R"({"format":"com.orlenza.trevanta.sites","secrets":{"ciphertext":"AAAA","iterations":"1","kdf":"k","salt":"AAAA"}})",
        R"({"format":"com.orlenza.trevanta.sites","secrets":[]})",
        R"({"format":"com.orlenza.trevanta.sites","secrets":null})",
        R"({"format":7,"secrets":{"ciphertext":"AAAA","iterations":1,"kdf":"k","salt":"AAAA"}})",
    };
    for (const char *text : none)
        EXPECT_FALSE(Secure::secretsBlock(text)) << text;
}

// Opening must take the count from the block, not the 210,000 that encode writes. Deriving with
// any other count than the 100,000 used here would give another key and a wrongPassphrase error.
TEST(SecureSiteDocumentTest, ABlockWrittenWithAnotherCountOpensWithThatCount) {
    const QByteArray key = Secure::deriveKey("pw", "0123456789abcdef", 100000);
    const Secure::SecretsBlock block{
        "pbkdf2-hmac-sha256", 100000, "0123456789abcdef",
        Secure::seal(R"({"0F1E2D3C-4B5A-6978-8A9B-ACBDCEDF0011":{"password":"x"}})", key,
                     QByteArray(12, 'n'))};
    EXPECT_EQ(Secure::decryptSecrets(block, "pw"), SiteSecrets({{siteA, {{"password", "x"}}}}));
}

// A sealed site file of 210,000 iterations is opened on a worker while the caller's event loop
// keeps running timers and events.
TEST(SecureSiteDocumentTest, UnlockingRunsOffTheCallersThreadAndTheEventLoopKeepsTurning) {
    const SiteSecrets secrets{{siteA, {{"password", "pw"}}}};
    const QByteArray file = Secure::encode({site("A", "a.example")}, secrets, QStringLiteral("p"), {});
    const auto block = Secure::secretsBlock(file);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->iterations, 210000);

    int ticksWhileRunning = 0;
    QFutureWatcher<SiteSecrets> watcher;
    // The spy is connected before setFuture, so the signal can't be missed even if the work ends
    // at once.
    QSignalSpy finished(&watcher, &QFutureWatcher<SiteSecrets>::finished);
    QFuture<SiteSecrets> future = Secure::decryptSecretsAsync(*block, QStringLiteral("p"));
    watcher.setFuture(future);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Asks the future, not the watcher: the watcher's signal arrives later through the event
        // loop, and ticks in that gap must not count as ticks during the work.
        if (!future.isFinished())
            ++ticksWhileRunning;
    });
    // An interval of 0 fires whenever the loop has no other events waiting. The loop that turns
    // here is the one inside finished.wait().
    ticker.start(0);
    ASSERT_TRUE(finished.wait(60000));
    ticker.stop();
    EXPECT_EQ(future.result(), secrets);
    EXPECT_GT(ticksWhileRunning, 0);

    // A wrong passphrase arrives through the future as the document's error.
    QFuture<SiteSecrets> wrong = Secure::decryptSecretsAsync(*block, QStringLiteral("q"));
    QFutureWatcher<SiteSecrets> wrongWatcher;
    QSignalSpy wrongFinished(&wrongWatcher, &QFutureWatcher<SiteSecrets>::finished);
    wrongWatcher.setFuture(wrong);
    ASSERT_TRUE(wrongFinished.wait(60000));
    // result() rethrows on this thread what the worker threw, so errorOf can catch it as in a
    // direct call.
    EXPECT_EQ(errorOf<Secure::SecureDocumentError>([&] { (void)wrong.result(); }),
              Secure::SecureDocumentError::wrongPassphrase());
}

TEST(SecureSiteDocumentTest, SealingRunsOnAWorkerThread) {
    const QThread *caller = QThread::currentThread();
    QThread *seenOn = nullptr;
    QFuture<QByteArray> future = Secure::encodeAsync(
        {site("A", "a.example")}, {{siteA, {{"password", "pw"}}}}, QStringLiteral("p"), {});
    // A continuation without a context runs on the thread that finishes the work, which reveals
    // the worker. If the future were already finished it would run on the caller instead, so it is
    // attached straight after encodeAsync.
    QFuture<void> after = future.then([&](const QByteArray &) { seenOn = QThread::currentThread(); });
    QFutureWatcher<void> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcher<void>::finished);
    watcher.setFuture(after);
    // Waiting for the continuation, not just the sealing, makes sure seenOn is set before it is
    // read.
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_NE(seenOn, caller);
    EXPECT_TRUE(Secure::secretsBlock(future.result()));
}

} // namespace
