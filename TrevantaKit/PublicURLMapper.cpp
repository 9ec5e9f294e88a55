/*
 * Maps a remote path to a web address by text replacement and parses the result at the end. The
 * first rule naming the host decides; its web roots are cut off the path, and what is left is
 * percent-encoded and put behind the base for files or for folder listings. shareURL builds on
 * publicURL and swaps in the install link when the address is that of a manifest. An empty
 * optional means that no rule applies, that the folder lies outside the listed area, or that the
 * text is no valid URL.
 */
#include "TrevantaKit/PublicURLMapper.h"

#include "TrevantaKit/RemotePath.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace TrevantaKit::PublicURLMapper {

namespace {

// What a person counts as characters.
qsizetype characterCount(const QString &text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary returns -1 at the end, so an empty text counts 0. A letter followed by a
    // combining accent counts 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

std::optional<QUrl> parsedURL(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

// The rest of the path below the longest matching web root, or the whole path.
QString restBelowWebRoot(const QString &path, const QStringList &webRoots) {
    QList<QPair<qsizetype, QString>> ordered;
    for (const QString &root : webRoots)
        ordered.append({characterCount(root), root});
    // Longest first, so that the most specific root wins: with "/www" and "/www/site", the path
    // "/www/site/a.html" gives "/a.html" and not "/site/a.html". Roots of equal length keep the
    // order of the rule.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &entry : ordered) {
        const QString root = RemotePath::normalize(entry.second);
        if (path == root)
            return QStringLiteral("/");
        // The added "/" keeps the root "/www" from matching "/www2/a.html".
        if (path.startsWith(root + QLatin1Char('/')))
            return path.mid(root.size());
    }
    return path;
}

std::optional<QString> publicURLText(const QString &remotePath, const QString &host, bool isDirectory,
                                     const QList<PublicURLRule> &rules) {
    const PublicURLRule *rule = nullptr;
    for (const PublicURLRule &candidate : rules) {
        const bool matches =
            std::any_of(candidate.hosts.cbegin(), candidate.hosts.cend(),
                        [&](const QString &h) { return h.compare(host, Qt::CaseInsensitive) == 0; });
        if (matches) {
            rule = &candidate;
            break;
        }
    }
    if (!rule)
        return std::nullopt;

    const QString rest = restBelowWebRoot(RemotePath::normalize(remotePath), rule->webRoots);
    if (!isDirectory)
        return rule->publicBase + QLatin1Char('/') + encodedPath(rest);

    const QString indexRoot = RemotePath::normalize(rule->directoryIndexRoot);
    // Folders have a page only at or below the index root. With the root "/pub", "/pub/docs"
    // passes and adds "docs" to the index base, while "/public" does not.
    if (rest != indexRoot && !rest.startsWith(indexRoot + QLatin1Char('/')))
        return std::nullopt;
    return rule->directoryIndexBase + encodedPath(rest.mid(indexRoot.size()));
}

} // namespace

QString installLinkPrefix() {
    return QStringLiteral("itms-services://?action=download-manifest&url=");
}

QString installManifestExtension() {
    return QStringLiteral("plist");
}

QString installManifestFolder() {
    return QStringLiteral("manifests");
}

const QList<PublicURLRule> &builtInRules() {
    static const QList<PublicURLRule> rules;
    return rules;
}

QString encodedPath(const QString &path) {
    // These characters stay as they are. Others that would change the meaning of the URL are
    // encoded: "a b#1.txt" becomes "a%20b%231.txt", and a "%" in a file name becomes "%25".
    static const QByteArray keep = QByteArrayLiteral("!$&'()*+,-./:=@_~");
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(part, keep)));
    return parts.join(QLatin1Char('/'));
}

std::optional<QUrl> publicURL(const QString &remotePath, const QString &host, bool isDirectory,
                              const QList<PublicURLRule> &rules) {
    const std::optional<QString> text = publicURLText(remotePath, host, isDirectory, rules);
    return text ? parsedURL(*text) : std::nullopt;
}

std::optional<QUrl> shareURL(const QString &remotePath, const QString &host, bool isDirectory,
                             const QList<PublicURLRule> &rules) {
    const std::optional<QUrl> url = publicURL(remotePath, host, isDirectory, rules);
    if (!url || !isInstallManifest(*url))
        return url;
    // If the install link does not parse, the plain address is still worth sharing.
    if (std::optional<QUrl> link = installLink(*url))
        return link;
    return url;
}

bool isInstallManifest(const QUrl &url) {
    const QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The manifest folder must be the first part of the path, and the file may lie at any depth
    // below it: "/Manifests/x/app.PLIST" counts, while "/x/manifests/app.plist" and a file named
    // just ".plist" do not.
    if (parts.isEmpty() || parts.first().compare(installManifestFolder(), Qt::CaseInsensitive) != 0)
        return false;
    const QString &name = parts.last();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && name.mid(dot + 1).compare(installManifestExtension(), Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> installLink(const QUrl &url) {
    return parsedURL(installLinkPrefix() + url.toString(QUrl::FullyEncoded));
}

} // namespace TrevantaKit::PublicURLMapper
