#include "TrevantaKit/SiteStore.h"

#include "Platform/AsidePath.h"
#include "Platform/RegularFiles.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/CredentialStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace TrevantaKit {

namespace {

const QString category = QStringLiteral("transmit");

// A sites file holds tens or hundreds of short records; one larger than this is not one of ours and
// is not read.
constexpr qint64 maximumSitesFileBytes = 16 * 1024 * 1024;

// The folder is private from the moment it exists; folders above it are made as usual.
bool makeFolder(const QString &path) {
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(path).isDir();
    // The umask may have taken more away than asked.
    ::chmod(encoded.constData(), 0700);
    return true;
}

// Writes a new private file beside the old one and renames it into place, so that a reader sees the
// old file or the new one, never a part, and the name holds a file of ours afterwards: whatever was
// there before, a link included, is replaced, and nothing a link pointed to is ever written.
std::optional<QString> replaceFile(const QString &path, const QByteArray &bytes) {
    const QFileInfo target(path);
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!file.open())
        return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    if (::fsync(file.handle()) != 0 ||
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return qt_error_string(errno);
    file.setAutoRemove(false);
    return std::nullopt;
}

} // namespace

std::optional<QList<TransferSite>> SiteStore::decodeSitesFile(const QByteArray &bytes, QString *reasonOut) {
    QString ignored;
    QString &reason = reasonOut ? *reasonOut : ignored;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        reason = QStringLiteral(
                     "The data couldn\u2019t be read because it isn\u2019t valid JSON (%1 at offset %2).")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isArray()) {
        reason = QStringLiteral("The data couldn\u2019t be read because it isn\u2019t a list of sites.");
        return std::nullopt;
    }
    QList<TransferSite> sites;
    const QJsonArray array = document.array();
    for (qsizetype index = 0; index < array.size(); ++index) {
        QString error;
        std::optional<TransferSite> site = array.at(index).isObject()
                                               ? TransferSite::fromJson(array.at(index).toObject(), &error)
                                               : std::nullopt;
        if (!site) {
            reason =
                QStringLiteral("The data couldn\u2019t be read because site %1 isn\u2019t in the correct "
                               "format%2.")
                    .arg(index + 1)
                    .arg(error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error));
            return std::nullopt;
        }
        sites.append(*site);
    }
    return sites;
}

SiteStore::SiteStore(const QString &folderName, const QString &fileName, QObject *parent) : QObject(parent) {
    QString base = QDir::homePath() + QStringLiteral("/Library/Application Support");
    if (!QDir().mkpath(base))
        base = QDir::tempPath();
    const QString folder = base + QLatin1Char('/') + folderName;
    // A failure shows at the first save.
    makeFolder(folder);
    storePath_ = folder + QLatin1Char('/') + fileName;
    load();
}

std::optional<TransferSite> SiteStore::site(const QUuid &id) const {
    for (const TransferSite &site : sites_) {
        if (site.id == id)
            return site;
    }
    return std::nullopt;
}

void SiteStore::setSites(const QList<TransferSite> &sites) {
    if (sites == sites_)
        return;
    sites_ = sites;
    emit sitesChanged();
}

void SiteStore::add(const TransferSite &site) {
    QList<TransferSite> list = sites_;
    list.append(site);
    setSites(list);
    save();
}

void SiteStore::update(const TransferSite &site) {
    QList<TransferSite> list = sites_;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const TransferSite &s) { return s.id == site.id; });
    if (it != list.end())
        *it = site;
    else
        list.append(site);
    setSites(list);
    save();
}

void SiteStore::deleteSite(const QUuid &id) {
    QList<TransferSite> list = sites_;
    list.removeIf([&](const TransferSite &s) { return s.id == id; });
    setSites(list);
    CredentialStore::deleteAllSecrets(id);
    save();
}

void SiteStore::move(const QSet<int> &fromOffsets, int toOffset) {
    QList<int> positions;
    for (int position : fromOffsets) {
        if (position >= 0 && position < sites_.size())
            positions.append(position);
    }
    std::sort(positions.begin(), positions.end());
    QList<TransferSite> list = sites_;
    QList<TransferSite> block;
    for (int position : positions)
        block.append(list.at(position));
    const qsizetype before =
        std::count_if(positions.cbegin(), positions.cend(), [&](int p) { return p < toOffset; });
    for (auto it = positions.crbegin(); it != positions.crend(); ++it)
        list.removeAt(*it);
    const qsizetype destination = std::clamp<qsizetype>(qsizetype(toOffset) - before, 0, list.size());
    for (qsizetype i = 0; i < block.size(); ++i)
        list.insert(destination + i, block.at(i));
    setSites(list);
    save();
}

void SiteStore::load() {
    const QFileInfo info(storePath_);
    if (!info.exists() && !info.isSymLink()) {
        unreadableReason_.reset();
        setSites({});
        return;
    }
    QString reason;
    std::optional<QList<TransferSite>> sites;
    // Only a regular file in the folder itself counts: a link could lead anywhere, and a pipe or a
    // device would hold the store or never end.
    if (const std::optional<QByteArray> bytes =
            RegularFiles::readAll(storePath_, maximumSitesFileBytes, &reason, RegularFiles::Links::refuse))
        sites = decodeSitesFile(*bytes, &reason);
    if (!sites) {
        Log::shared().error(category, QStringLiteral("Loading sites failed, keeping file untouched: %1")
                                          .arg(LogEscape::escaped(reason)));
        unreadableReason_ = reason;
        setSites({});
        return;
    }
    unreadableReason_.reset();
    setSites(*sites);
    Log::shared().info(category,
                       QStringLiteral("Loaded %1 site(s) from %2").arg(sites->size()).arg(info.fileName()));
}

bool SiteStore::keepUnreadableFileAside() {
    if (!unreadableReason_)
        return true;
    const QFileInfo info(storePath_);
    if (info.exists() || info.isSymLink()) {
        const QString aside = AsidePath::forUnreadable(storePath_);
        // The entry itself moves, whatever it is: a link stays a link, and a pipe is never opened.
        if (::rename(QFile::encodeName(storePath_).constData(), QFile::encodeName(aside).constData()) != 0)
            return false;
        Log::shared().error(category, QStringLiteral("Kept the unreadable sites file aside as %1 (%2)")
                                          .arg(LogEscape::escaped(QFileInfo(aside).fileName()),
                                               LogEscape::escaped(*unreadableReason_)));
    }
    unreadableReason_.reset();
    return true;
}

void SiteStore::save() {
    const QString failed = QStringLiteral("Saving sites to %1 failed: %2");
    makeFolder(QFileInfo(storePath_).absolutePath());
    if (!keepUnreadableFileAside()) {
        // Writing now would destroy the only copy of the sites the file may still hold.
        Log::shared().error(
            category, failed.arg(storePath_, QStringLiteral("the unreadable file could not be kept aside")));
        return;
    }
    QJsonArray array;
    for (const TransferSite &site : sites_)
        array.append(site.toJson());
    if (const std::optional<QString> problem =
            replaceFile(storePath_, QJsonDocument(array).toJson(QJsonDocument::Indented)))
        Log::shared().error(category, failed.arg(storePath_, *problem));
}

} // namespace TrevantaKit
