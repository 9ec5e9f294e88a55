#pragma once

#include "Platform/OperationResult.h"
#include "TrevantaKit/SiteSecrets.h"
#include "TrevantaKit/TransferSite.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace TrevantaKit {

// Writing a sites file for the user. With secrets the passphrase must be given twice and not be
// empty; the sealing runs on a worker thread and the file is written private (0600) in one step.
namespace SiteExport {

// What is wrong with the passphrase and its confirmation, or nothing.
std::optional<QString> passphraseProblem(const QString &passphrase, const QString &confirmation);
// Atomic and private; an existing file at the path is replaced.
OperationResult writeFile(const QString &filePath, const QByteArray &bytes);
// Without secrets the plain file is written and the passphrase is not used. The future's result
// says whether the file was written, with the text to show when not.
QFuture<OperationResult> exportSites(const QString &filePath, const QList<TransferSite> &sites,
                                     const SiteSecrets &secrets, const QString &passphrase,
                                     const QString &confirmation, const std::optional<QString> &exportedBy);

} // namespace SiteExport

} // namespace TrevantaKit
