/*
 * Exports sites into a temporary folder and judges the outcome by the file on disk. exportSites
 * hands back a future, waitFor() turns it into an OperationResult, and contents() reads the bytes
 * that the document classes then decode or decrypt. The cases cover the passphrase rules, the
 * permissions of sealed and plain files, and a target that cannot be written.
 */
#include "TrevantaKit/SecureSiteDocument.h"
#include "TrevantaKit/SiteExport.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

const QUuid siteId = QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8a9b-acbdcedf0011"));
// Keyed by the id that sites() gives its one record, then by purpose, so the secret belongs to an
// exported site.
const SiteSecrets secrets{{siteId, {{"password", "pw"}}}};

QList<TransferSite> sites() {
    return {TransferSite(siteId, "A", TransferProtocolKind::sftp, "a.example", 22, "u",
                         TransferSite::AuthMethod::password, {}, {})};
}

OperationResult waitFor(QFuture<OperationResult> future) {
    QFutureWatcher<OperationResult> watcher;
    // The spy is connected before the future is set, so a quick finish is not missed. Its wait()
    // runs an event loop, which delivers the watcher's signal.
    QSignalSpy finished(&watcher, &QFutureWatcher<OperationResult>::finished);
    watcher.setFuture(future);
    // A future that is already done skips the wait; after 60 seconds the caller gets a failed
    // result instead of blocking in result().
    if (!future.isFinished() && !finished.wait(60000))
        return OperationResult::failure(QStringLiteral("timed out"));
    return future.result();
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SiteExportTest, ThePassphraseMustBeGivenTwiceAndNotBeEmpty) {
    EXPECT_EQ(SiteExport::passphraseProblem("", ""), "Enter a passphrase to protect the passwords.");
    EXPECT_EQ(SiteExport::passphraseProblem("a", "b"), "The two passphrases don’t match.");
    EXPECT_EQ(SiteExport::passphraseProblem("a", "a "), "The two passphrases don’t match.");
    // A single space is a valid passphrase: spaces are neither trimmed nor treated as empty, which
    // is also why "a" and "a " differ above.
    EXPECT_FALSE(SiteExport::passphraseProblem(" ", " "));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Sites.quorsites"));
    for (const auto &[passphrase, confirmation] :
         {std::pair<QString, QString>{"", ""}, {"secret", "secre"}, {"secret", ""}}) {
        const OperationResult result =
            waitFor(SiteExport::exportSites(path, sites(), secrets, passphrase, confirmation, {}));
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.errorText.isEmpty());
        EXPECT_FALSE(QFile::exists(path)) << "nothing is written";
    }
}

TEST(SiteExportTest, ExportedFilesArePrivateAndOpenWithThePassphrase) {
    QTemporaryDir dir;
    const QString sealed = dir.filePath(QStringLiteral("Sealed.quorsites"));
    // An existing file, readable by all, is replaced by a private one.
    QFile old(sealed);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QFile::setPermissions(sealed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    const OperationResult result = waitFor(SiteExport::exportSites(
        sealed, sites(), secrets, QStringLiteral("secret"), QStringLiteral("secret"), {}));
    ASSERT_TRUE(result.ok) << result.errorText.toStdString();
    // The mask drops Qt's separate owner bits and keeps those for user, group and others, so
    // exactly read and write for the user may remain.
    EXPECT_EQ(QFile::permissions(sealed) & 0x0fff, QFileDevice::ReadUser | QFileDevice::WriteUser);
    // 0x0077 covers the group and other bits.
    EXPECT_EQ(QFile::permissions(sealed) & 0x0077, 0);
    const auto block = SecureSiteDocument::secretsBlock(contents(sealed));
    ASSERT_TRUE(block);
    EXPECT_EQ(SecureSiteDocument::decryptSecrets(*block, QStringLiteral("secret")), secrets);

    // Without secrets no passphrase is asked for and the plain file is written, private as well.
    const QString plain = dir.filePath(QStringLiteral("Plain.quorsites"));
    ASSERT_TRUE(waitFor(SiteExport::exportSites(plain, sites(), {}, {}, {}, {})).ok);
    EXPECT_FALSE(SecureSiteDocument::secretsBlock(contents(plain)));
    EXPECT_EQ(SiteDocument::decode(contents(plain)), sites());
    EXPECT_EQ(QFile::permissions(plain) & 0x0077, 0);
}

TEST(SiteExportTest, AWriteFailureIsReported) {
    QTemporaryDir dir;
    // The folder "missing" does not exist, so the file cannot be created. No secrets are passed,
    // which keeps the passphrase check from being the cause of the failure.
    const OperationResult result = waitFor(SiteExport::exportSites(
        dir.filePath(QStringLiteral("missing/x.quorsites")), sites(), {}, {}, {}, {}));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.errorText.isEmpty());
}

} // namespace
