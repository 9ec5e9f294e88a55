#include "SSH/SFTPStationFiles.h"

#include "SSH/SSHBackground.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHTargetCheck.h"
#include "SSH/WaitForAsync.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"

#include <QUuid>

using TrevantaKit::RemoteFile;

namespace {

const QString kDSStore = QStringLiteral(".DS_Store");

StationEntry entryFor(const QString &rel, const RemoteFile &file) {
    return StationEntry{rel, file.size, file.modified ? *file.modified : StationEntry::distantFuture()};
}

} // namespace

SFTPStationFiles::SFTPStationFiles(const SSHTarget &target, double waitSeconds)
    : target_(target), waitSeconds_(waitSeconds) {
    if (const auto problem = SSHTargetCheck::problem(target))
        throw TrevantaKit::TransferError::invalidSite(*problem);
    const TrevantaKit::TransferSite site(
        QUuid::createUuid(), target.displayName, TrevantaKit::TransferProtocolKind::sftp, target.host,
        target.port.value_or(22), target.user, TrevantaKit::TransferSite::AuthMethod::privateKey,
        SSHKey::masterKeyURL(), target.remotePath, 15);
    session_ = std::make_shared<TrevantaKit::SFTPSession>(site);
    session_->setKnownHostsPath(SSHKey::knownHostsURL());
    auto session = session_;
    wait<void>([session] { session->connect(std::nullopt); });
}

SFTPStationFiles::~SFTPStationFiles() {
    // A session stuck behind a request that never came back lets go when its own time limits end it.
    SSHBackground::start([session = std::move(session_)] {
        try {
            session->disconnect();
        } catch (...) {
        }
    });
}

template <class T> T SFTPStationFiles::wait(std::function<T()> operation) {
    if (dead_)
        throw SSHError::stationStoppedAnswering(waitSeconds_);
    try {
        return waitForAsync<T>(waitSeconds_, std::move(operation));
    } catch (const SSHError &) {
        dead_ = true;
        throw;
    }
}

QString SFTPStationFiles::root() const {
    QString path = target_.remotePath;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString SFTPStationFiles::remotePath(const QString &rel) const {
    if (rel.isEmpty())
        return root().isEmpty() ? QStringLiteral("/") : root();
    return root() + QLatin1Char('/') + rel;
}

QList<StationEntry> SFTPStationFiles::listFiles(QStringList *unusable) {
    QList<StationEntry> result;
    QStringList stack{QString()};
    auto session = session_;
    while (!stack.isEmpty()) {
        const QString folder = stack.takeLast();
        const QString path = remotePath(folder);
        const QList<RemoteFile> listing =
            wait<QList<RemoteFile>>([session, path] { return session->list(path); });
        for (const RemoteFile &file : listing) {
            if (file.name == QLatin1String(".") || file.name == QLatin1String("..") || file.name == kDSStore)
                continue;
            const QString rel = folder.isEmpty() ? file.name : folder + QLatin1Char('/') + file.name;
            // A name that cannot be a local file name would take the copy elsewhere.
            if (!TrevantaKit::RemotePath::isSafeLocalName(file.name)) {
                if (unusable &&
                    (file.kind == RemoteFile::Kind::file || file.kind == RemoteFile::Kind::directory))
                    unusable->append(rel);
                continue;
            }
            switch (file.kind) {
            case RemoteFile::Kind::file:
                result.append(entryFor(rel, file));
                break;
            case RemoteFile::Kind::directory:
                stack.append(rel);
                break;
            case RemoteFile::Kind::symlink:
            case RemoteFile::Kind::other:
                break;
            }
        }
    }
    return result;
}

std::optional<StationEntry> SFTPStationFiles::info(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : rel.left(slash);
    const QString name = slash < 0 ? rel : rel.mid(slash + 1);
    const QString path = remotePath(parent);
    auto session = session_;
    const QList<RemoteFile> listing =
        wait<QList<RemoteFile>>([session, path] { return session->list(path); });
    for (const RemoteFile &file : listing) {
        if (file.name == name && file.kind == RemoteFile::Kind::file)
            return entryFor(rel, file);
    }
    return std::nullopt;
}

void SFTPStationFiles::deleteFile(const QString &rel) {
    const QString path = remotePath(rel);
    auto session = session_;
    wait<void>([session, path] { session->deleteItem(path, false); });
}

bool SFTPStationFiles::removeFolderIfEmpty(const QString &rel) {
    const QString folder = remotePath(rel);
    auto session = session_;
    const QList<RemoteFile> listing =
        wait<QList<RemoteFile>>([session, folder] { return session->list(folder); });
    QStringList dsStores;
    for (const RemoteFile &file : listing) {
        if (file.name == QLatin1String(".") || file.name == QLatin1String(".."))
            continue;
        if (file.name != kDSStore)
            return false;
        dsStores.append(file.name);
    }
    for (const QString &name : dsStores) {
        const QString path = folder + QLatin1Char('/') + name;
        wait<void>([session, path] { session->deleteItem(path, false); });
    }
    wait<void>([session, folder] { session->deleteItem(folder, true); });
    return true;
}
