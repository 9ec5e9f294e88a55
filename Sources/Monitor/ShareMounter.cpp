#include "Monitor/ShareMounter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QUrl>
#include <QWaitCondition>

#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "Platform/GvfsShareFolder.h"
#include "Platform/MountLoginPrompt.h"
#include "Platform/MountTable.h"
#include "Platform/ServiceResolver.h"
#include "Platform/ShareMountService.h"
#include "Platform/ShareURL.h"
#include "Settings/ServerNames.h"
#include "Settings/VolumeLocality.h"

namespace {
// The path of a URL text: after the authority, up to a query or fragment.
QString rawPath(const QString &url) {
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype slash = url.indexOf(QLatin1Char('/'), start);
    if (slash < 0)
        return {};
    qsizetype end = url.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, slash);
        if (at >= 0 && at < end)
            end = at;
    }
    return url.mid(slash, end - slash);
}

QString strippedPath(const QString &url) {
    const QString raw = rawPath(url);
    QString path = ShareURL::percentDecoded(raw).value_or(raw);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString makeURL(const QString &host, const QString &share) {
    return QStringLiteral("smb://") + QString::fromUtf8(QUrl::toPercentEncoding(host, "-._~")) +
           QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(share, "-._~/"));
}

// "\040" style escapes of /proc/self/mountinfo.
QString unescapeMountField(const QByteArray &field) {
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}
QMutex &resolverMutex() {
    static QMutex mutex;
    return mutex;
}
std::shared_ptr<ServiceResolver> &installedResolver() {
    static std::shared_ptr<ServiceResolver> resolver;
    return resolver;
}
QMutex &promptMutex() {
    static QMutex mutex;
    return mutex;
}
std::shared_ptr<MountLoginPrompt> &installedPrompt() {
    static std::shared_ptr<MountLoginPrompt> prompt;
    return prompt;
}

// GVfs's folder holds shares only while its FUSE daemon serves it; without the daemon it is a plain
// folder on the runtime disk, and whatever was made inside it only carries a share's name.
bool inUnservedGvfsFolder(const QString &path) {
    const QString gvfs = MountTable::defaultGvfsFolder();
    if (gvfs.isEmpty())
        return false;
    const QString root = QDir::cleanPath(gvfs);
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (cleaned != root && !cleaned.startsWith(root + QLatin1Char('/')))
        return false;
    // Served means GVfs's FUSE daemon has the folder mounted: the kernel's table says so without a
    // round trip through the daemon (which a share folder's own file-system query would need, and
    // which a busy or just-mounted share may fail).
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (mountinfo.open(QIODevice::ReadOnly))
        return !MountTable::parseMountPoints(mountinfo.readAll()).contains(root);
    return VolumeLocality::volumeIsLocal(root);
}

bool onServedGvfsShare(const QString &path) {
    return ShareMounter::remountURLFromGvfsPath(path) && !inUnservedGvfsFolder(path);
}

QString bareShareHost(QString host) {
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host.toLower();
}

// True when the recorded share names a station by its service name, the actual one names the host
// that service resolves to, and both name the same share.
bool sameShareThroughService(const QString &actual, const QString &expected) {
    if (strippedPath(actual).toLower() != strippedPath(expected).toLower())
        return false;
    const std::optional<QString> expectedHost = ShareURL::decodedHost(expected);
    const std::optional<QString> actualHost = ShareURL::decodedHost(actual);
    if (!expectedHost || !actualHost)
        return false;
    const qsizetype marker = expectedHost->indexOf(QLatin1String("._smb._tcp."), 0, Qt::CaseInsensitive);
    if (marker <= 0 || actualHost->contains(QLatin1String("._smb._tcp."), Qt::CaseInsensitive))
        return false;
    std::shared_ptr<ServiceResolver> resolver;
    {
        QMutexLocker lock(&resolverMutex());
        resolver = installedResolver();
    }
    if (!resolver)
        return false;
    const ServiceResolution found = resolver->resolve(expectedHost->left(marker), QStringLiteral("_smb._tcp"),
                                                      QStringLiteral("local."), std::chrono::seconds(2));
    if (!found.service)
        return false;
    const QString host = bareShareHost(*actualHost);
    return host == bareShareHost(found.service->hostName) ||
           (!found.service->address.isEmpty() && host == bareShareHost(found.service->address));
}

// Mounts of one share run one at a time; see ShareMounter::waitingMounts.
struct RunningMount {
    // The address as mounted (shareKey and port), and the share whatever address reaches it: its
    // server's names, and port and share name.
    QString address;
    QSet<QString> servers;
    QString place;
    bool mayAsk = false;
    bool done = false;
    ShareMounter::Result result;
};
struct MountQueue {
    QMutex mutex;
    QWaitCondition finished;
    QList<std::shared_ptr<RunningMount>> running;
    int waiting = 0;
};
// Never destroyed: a worker thread may still finish a mount while the program ends.
MountQueue &mountQueue() {
    static auto *queue = new MountQueue;
    return *queue;
}
// A mount that waits longer than this for another mount of its share mounts on its own.
constexpr auto kMountWaitLimit = std::chrono::minutes(15);

std::shared_ptr<RunningMount> runningMount(const QString &url) {
    auto mount = std::make_shared<RunningMount>();
    const QString port = ShareURL::portText(url).value_or(QStringLiteral("445"));
    mount->address = ShareMounter::shareKey(url) + QLatin1Char('#') + port;
    mount->servers = ServerNames::of(ShareURL::decodedHost(url).value_or(QString()));
    mount->place = port + QLatin1Char('/') + strippedPath(url).section(QLatin1Char('/'), 0, 0).toLower();
    return mount;
}

// The mount of the same share that runs now, if any.
std::shared_ptr<RunningMount> runningOfShare(const MountQueue &queue, const RunningMount &mount) {
    for (const std::shared_ptr<RunningMount> &running : queue.running) {
        if (running->place == mount.place && running->servers.intersects(mount.servers))
            return running;
    }
    return nullptr;
}

} // namespace

int ShareMounter::waitingMounts() {
    MountQueue &queue = mountQueue();
    QMutexLocker lock(&queue.mutex);
    return queue.waiting;
}

QString ShareMounter::shownLocation(const QString &path) {
    const QString gvfs = MountTable::defaultGvfsFolder();
    const std::optional<QString> folder = GvfsShareFolder::shareFolderOf(path, gvfs);
    const std::optional<GvfsShareFolder::Share> share = GvfsShareFolder::onPath(path, gvfs);
    if (!folder || !share)
        return path;
    // Server, port and share as a person types them; the login name, which may hold anything, is left out.
    return QStringLiteral("smb://") + GvfsShareFolder::serverAndPort(*share) + QLatin1Char('/') +
           share->share + QDir::cleanPath(path).mid(folder->size());
}

void ShareMounter::installLoginPrompt(std::shared_ptr<MountLoginPrompt> prompt) {
    QMutexLocker lock(&promptMutex());
    installedPrompt() = std::move(prompt);
}

void ShareMounter::installServiceResolver(std::shared_ptr<ServiceResolver> resolver) {
    QMutexLocker lock(&resolverMutex());
    installedResolver() = std::move(resolver);
}

std::optional<QString> ShareMounter::remountURLFromGvfsPath(const QString &path) {
    // The port and login name GVfs mounted with are part of the address: without them the share is
    // looked for on another port, or under another keyring entry.
    if (const std::optional<GvfsShareFolder::Share> share = GvfsShareFolder::onPath(path))
        return GvfsShareFolder::url(*share);
    return std::nullopt;
}

std::optional<QString> ShareMounter::remountURL(const QString &path) {
    if (auto gvfs = remountURLFromGvfsPath(path))
        return inUnservedGvfsFolder(path) ? std::nullopt : gvfs;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString bestPoint;
    std::optional<QString> best;
    const QList<QByteArray> lines = mountinfo.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // id parent major:minor root mountpoint options [optional…] - fstype source superoptions
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 2 >= fields.size())
            continue;
        const QString point = unescapeMountField(fields[4]);
        const bool covers = point == QLatin1String("/") || canonical == point ||
                            canonical.startsWith(point + QLatin1Char('/'));
        if (!covers || point.size() < bestPoint.size())
            continue;
        bestPoint = point;
        best.reset();
        const QByteArray type = fields[dash + 1];
        if (type != "cifs" && type != "smb3")
            continue;
        // Source "//host/share".
        const QString source = unescapeMountField(fields[dash + 2]);
        const QStringList parts = source.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() < 2)
            continue;
        best = makeURL(parts[0], parts.mid(1).join(QLatin1Char('/')));
    }
    return best;
}

std::optional<quint64> ShareMounter::folderID(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return static_cast<quint64>(st.st_ino);
}

QString ShareMounter::shareKey(const QString &url) {
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    const QString scheme = colon < 0 ? QString() : url.left(colon).toLower();
    return scheme + QStringLiteral("://") + ShareURL::decodedHost(url).value_or(QString()).toLower() +
           QLatin1Char('/') + strippedPath(url).toLower();
}

namespace {
QString hostLabel(const QString &url) {
    QString host = ShareURL::decodedHost(url).value_or(QString());
    const qsizetype bonjour = host.indexOf(QLatin1String("._smb._tcp."), 0, Qt::CaseInsensitive);
    if (bonjour > 0)
        host = host.left(bonjour).toLower();
    if (host.isEmpty())
        host = QStringLiteral("?");
    return host;
}
} // namespace

QString ShareMounter::shareLabel(const QString &url) {
    return hostLabel(url) + QLatin1Char('/') + strippedPath(url);
}

QString ShareMounter::shareLabelWithPort(const QString &url) {
    QString host = hostLabel(url);
    if (const std::optional<QString> port = ShareURL::portText(url)) {
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        host += QLatin1Char(':') + *port;
    }
    return host + QLatin1Char('/') + strippedPath(url);
}

std::optional<QString> ShareMounter::identityProblem(const QString &path,
                                                     const std::optional<QString> &expectedShare,
                                                     const std::optional<quint64> &expectedFolderID) {
    if (!expectedShare && !expectedFolderID)
        return std::nullopt;
    if (expectedShare) {
        const std::optional<QString> actual = remountURL(path);
        if (!actual)
            return QStringLiteral("folder is not on a network share any more");
        if (shareKey(*actual) != shareKey(*expectedShare) &&
            !sameShareThroughService(*actual, *expectedShare))
            return QStringLiteral("on the wrong share (%1 instead of %2)")
                .arg(shareLabel(*actual), shareLabel(*expectedShare));
    }
    // GVfs numbers its folders afresh at every mount, so on a GVfs share only the share is compared.
    if (expectedFolderID && !onServedGvfsShare(path)) {
        const std::optional<quint64> actual = folderID(path);
        if (actual && *actual != *expectedFolderID)
            return QStringLiteral(
                "a different folder answers at this path — another computer with the same name, "
                "or the folder was replaced; choose it again");
    }
    return std::nullopt;
}

std::optional<QString> ShareMounter::bonjourURL(const QString &station) {
    if (station.isEmpty())
        return std::nullopt;
    return QStringLiteral("smb://") + QString::fromUtf8(QUrl::toPercentEncoding(station, "-._~")) +
           QStringLiteral("._smb._tcp.local");
}

ShareMounter::Result ShareMounter::mount(ShareMountService &service, const QString &shareURL, bool allowUI) {
    std::shared_ptr<MountLoginPrompt> prompt;
    if (allowUI) {
        QMutexLocker lock(&promptMutex());
        prompt = installedPrompt();
    }
    // A second mount of a share that is being mounted would find the first one's work half done (a
    // stale mount let go, say) and report that instead of what the share says.
    // The same share by another address is another mount, but the same server and login: it waits too.
    std::shared_ptr<RunningMount> mine = runningMount(shareURL);
    mine->mayAsk = prompt != nullptr;
    MountQueue &queue = mountQueue();
    {
        QMutexLocker lock(&queue.mutex);
        const QDeadlineTimer deadline(kMountWaitLimit);
        for (;;) {
            const std::shared_ptr<RunningMount> running = runningOfShare(queue, *mine);
            if (!running) {
                queue.running.append(mine);
                break;
            }
            ++queue.waiting;
            while (!running->done && !deadline.hasExpired())
                queue.finished.wait(&queue.mutex, deadline);
            --queue.waiting;
            if (!running->done) {
                mine.reset();
                break;
            }
            // Its answer is this mount's answer, unless it mounted another address, or this one may
            // ask the person and it could not.
            if (running->address == mine->address && (!mine->mayAsk || running->mayAsk))
                return running->result;
        }
    }

    const MountResult mounted = service.mount(shareURL, prompt.get());
    Result result = Result::success(mounted.mountPoint);
    if (!mounted.ok()) {
        result = Result::failed(failureText(*mounted.error, shareURL));
        result.loginCancelled = mounted.error->declined;
    }
    if (mine) {
        QMutexLocker lock(&queue.mutex);
        mine->result = result;
        mine->done = true;
        queue.running.removeOne(mine);
        queue.finished.wakeAll();
    }
    return result;
}

QString ShareMounter::failureText(const MountError &error, const QString &shareURL) {
    switch (error.kind) {
    case MountError::Kind::permission:
        return QStringLiteral("login failed — is the password saved in the keyring?");
    case MountError::Kind::storedRefused:
        return QStringLiteral("login refused — the share no longer accepts the login kept in the keyring; "
                              "give the new one with Change… ▾ Computer on Network…");
    case MountError::Kind::refused:
        return QStringLiteral("login failed — wrong user name or password");
    case MountError::Kind::notFound:
        return QStringLiteral("share not found on the station");
    case MountError::Kind::unreachable: {
        const QString text = QStringLiteral("station not reachable");
        // A station found by its announced name answers on the port it announces, unknown here.
        const std::optional<QString> host = ShareURL::decodedHost(shareURL);
        if (!host || ShareURL::stationName(shareURL))
            return text;
        return text + QStringLiteral(" (%1, port %2)")
                          .arg(*host, ShareURL::portText(shareURL).value_or(QStringLiteral("445")));
    }
    case MountError::Kind::cancelled:
        return QStringLiteral("login needed — choose the station again with Change… ▾ Computer on Network…");
    case MountError::Kind::other:
        break;
    }
    const QString text = error.text.trimmed();
    return text.isEmpty() ? QStringLiteral("mount error") : text;
}

std::optional<QString> ShareMounter::relocatedPath(const QString &path, const QString &mountPoint) {
    if (mountPoint.isEmpty())
        return std::nullopt;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The part below the old share folder: /Volumes/<name>, or the share folder directly under this
    // session's GVfs folder.
    std::optional<QString> rest;
    if (components.size() >= 2 && components[0] == QLatin1String("Volumes")) {
        rest = components.mid(2).join(QLatin1Char('/'));
    } else if (const std::optional<QString> folder =
                   GvfsShareFolder::shareFolderOf(path, MountTable::defaultGvfsFolder())) {
        if (GvfsShareFolder::parse(folder->mid(folder->lastIndexOf(QLatin1Char('/')) + 1)))
            rest = QDir::cleanPath(path).mid(folder->size() + 1);
    }
    if (!rest)
        return std::nullopt;
    const QString candidate = rest->isEmpty() ? mountPoint : mountPoint + QLatin1Char('/') + *rest;
    if (candidate == path)
        return std::nullopt;
    return candidate;
}
