/*
 * Checks the passphrase when there are secrets, has the sites encoded in the background and saves
 * the bytes through a temporary file. Problems with the passphrase, the encoding or the disk all
 * reach the caller as a failed OperationResult inside the future.
 */
#include "TrevantaKit/SiteExport.h"

#include "TrevantaKit/SecureSiteDocument.h"

#include <QFile>
#include <QSaveFile>
#include <QThreadPool>

#include <exception>

namespace TrevantaKit::SiteExport {

std::optional<QString> passphraseProblem(const QString &passphrase, const QString &confirmation) {
    // Tested before the comparison, because two empty entries would match each other. Nothing is
    // trimmed, so blanks count as part of the passphrase.
    if (passphrase.isEmpty())
        return QStringLiteral("Enter a passphrase to protect the passwords.");
    if (passphrase != confirmation)
        return QStringLiteral("The two passphrases don\u2019t match.");
    return std::nullopt;
}

OperationResult writeFile(const QString &filePath, const QByteArray &bytes) {
    // QSaveFile collects the bytes in a temporary file and replaces the target only in commit(),
    // so a failure before that leaves an existing file as it was.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return OperationResult::failure(file.errorString());
    // Before any byte lands: the sites name hosts and accounts, the sealed block guards passwords.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        // Copied first, because cancelWriting() sets an error text of its own.
        const QString error = file.errorString();
        file.cancelWriting();
        return OperationResult::failure(error);
    }
    if (!file.commit())
        return OperationResult::failure(file.errorString());
    return OperationResult::success();
}

QFuture<OperationResult> exportSites(const QString &filePath, const QList<TransferSite> &sites,
                                     const SiteSecrets &secrets, const QString &passphrase,
                                     const QString &confirmation, const std::optional<QString> &exportedBy) {
    if (!secrets.isEmpty()) {
        if (const std::optional<QString> problem = passphraseProblem(passphrase, confirmation))
            return QtFuture::makeReadyFuture(OperationResult::failure(*problem));
    }
    // If the encoding throws, the write step is skipped and the exception goes straight to
    // onFailed(). The path is captured by value since the write may run after this function has
    // returned.
    return SecureSiteDocument::encodeAsync(sites, secrets, passphrase, exportedBy)
        // The write, too, stays off the caller's thread.
        .then(QtFuture::Launch::Async,
              [filePath](const QByteArray &bytes) { return writeFile(filePath, bytes); })
        .onFailed([](const std::exception &error) {
            return OperationResult::failure(QString::fromUtf8(error.what()));
        });
}

} // namespace TrevantaKit::SiteExport
