#pragma once

#include "TrevantaKit/PublicURLRule.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace TrevantaKit {

// Turns a remote path on a site into the public web address of the file, or of the listing page
// of a folder, by a list of rules; install manifests get the over-the-air install link. Pure
// functions: no state, no log, any thread.
namespace PublicURLMapper {

QString installLinkPrefix();
QString installManifestExtension();
QString installManifestFolder();

// No servers are built in: rules come from the user's configuration (PublicURLRuleFile).
const QList<PublicURLRule> &builtInRules();

std::optional<QUrl> publicURL(const QString &remotePath, const QString &host, bool isDirectory,
                              const QList<PublicURLRule> &rules);
std::optional<QUrl> shareURL(const QString &remotePath, const QString &host, bool isDirectory,
                             const QList<PublicURLRule> &rules);
bool isInstallManifest(const QUrl &url);
std::optional<QUrl> installLink(const QUrl &url);
// Percent-encoded parts joined by "/", without a leading or trailing slash.
QString encodedPath(const QString &path);

} // namespace PublicURLMapper

} // namespace TrevantaKit
