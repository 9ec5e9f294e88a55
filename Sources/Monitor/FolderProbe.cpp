#include "Monitor/FolderProbe.h"

#include "Monitor/ShareMounter.h"
#include "Platform/GvfsShareFolder.h"
#include "Platform/MountTable.h"
#include "Platform/ShareAddress.h"
#include "Platform/ShareURL.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/ServerNames.h"
#include "Settings/VolumeLocality.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {
// The reason the monitor answers with a mount; it compares this very text.
const QString kProbeShareNotMounted = QStringLiteral("share not mounted");
using Status = FolderMonitor::Status;

// A folder on a GVfs share whose look is refused (EACCES, EPERM): GVfs keeps a share mounted after its
// server turned the login away, and refuses every look inside. When the share's own folder is refused
// too, the share is as good as gone and mounting it again finds out why ("share not mounted"); a
// folder refused on its own cannot be read. Nothing when the folder can be looked at or is missing.
std::optional<QString> refusedShareLook(const QString &path) {
    const auto refusal = [](const QString &at) -> std::optional<int> {
        struct stat st {};
        if (::stat(QFile::encodeName(at).constData(), &st) == 0)
            return std::nullopt;
        const int error = errno;
        if (error != EACCES && error != EPERM)
            return std::nullopt;
        return error;
    };
    const std::optional<QString> shareFolder =
        GvfsShareFolder::shareFolderOf(path, MountTable::defaultGvfsFolder());
    if (!shareFolder)
        return std::nullopt;
    const std::optional<int> error = refusal(path);
    if (!error)
        return std::nullopt;
    if (refusal(*shareFolder))
        return kProbeShareNotMounted;
    return QStringLiteral("cannot read: ") + QString::fromLocal8Bit(std::strerror(*error));
}

// Whether the share's own folder in GVfs's folder cannot be asked either: a mount whose login the
// server turned away, or one let go meanwhile, which mounting again finds out about.
bool shareFolderRefused(const QString &path) {
    const std::optional<QString> shareFolder =
        GvfsShareFolder::shareFolderOf(path, MountTable::defaultGvfsFolder());
    if (!shareFolder)
        return false;
    struct statfs volume {};
    return ::statfs(QFile::encodeName(*shareFolder).constData(), &volume) != 0;
}

// Whether the share that holds a GVfs folder is mounted and answers: its own folder is there, and on
// no disk of this computer (an empty folder left in GVfs's place is not the share).
bool shareFolderAnswers(const QString &path) {
    const QString gvfs = MountTable::defaultGvfsFolder();
    const std::optional<QString> shareFolder = GvfsShareFolder::shareFolderOf(path, gvfs);
    if (!shareFolder)
        return false;
    // Listed first: a look at a name GVfs doesn't hold has its FUSE daemon try to mount it, slowly.
    bool listed = false;
    if (DIR *dir = ::opendir(QFile::encodeName(gvfs).constData())) {
        const QByteArray name = QFile::encodeName(QFileInfo(*shareFolder).fileName());
        while (const dirent *entry = ::readdir(dir)) {
            if (name == entry->d_name) {
                listed = true;
                break;
            }
        }
        ::closedir(dir);
    }
    if (!listed || !QFileInfo(*shareFolder).isDir())
        return false;
    struct statfs volume {};
    return ::statfs(QFile::encodeName(*shareFolder).constData(), &volume) == 0 &&
           !VolumeLocality::volumeIsLocal(*shareFolder);
}
} // namespace

FolderSlot FolderProbe::pickedSlot(const QString &path, bool enabled) {
    FolderSlot slot;
    slot.kind = FolderSlot::Kind::mounted;
    slot.enabled = enabled;
    slot.path = path;
    if (const auto share = ShareMounter::remountURL(path)) {
        slot.shareURL = ShareAddress::withoutPassword(*share);
        if (!ShareMounter::remountURLFromGvfsPath(path))
            slot.folderID = ShareMounter::folderID(path);
    }
    Log::shared().info(QStringLiteral("setup"),
                       QStringLiteral("picked %1 share=%2")
                           .arg(LogEscape::escaped(path), slot.shareURL ? LogEscape::escaped(*slot.shareURL)
                                                                        : QStringLiteral("local")));
    return slot;
}

FolderMonitor::ProbeResult FolderProbe::probe(const FolderMonitor::ProbeRequest &request) {
    if (request.isShare) {
        if (const std::optional<QString> refused = refusedShareLook(request.path))
            return {Status::unavailable(*refused), {}};
    }
    // A folder gone from a share that is mounted and answers: mounting the share again finds it no more.
    // The same whether it was missing at the first look or went between two looks (GVfs answers the first
    // from what it saw a moment ago).
    const auto missing = [&request]() -> FolderMonitor::ProbeResult {
        return {Status::unavailable(request.isShare && !shareFolderAnswers(request.path)
                                        ? kProbeShareNotMounted
                                        : QStringLiteral("folder not found")),
                {}};
    };
    const QFileInfo info(request.path);
    if (!info.exists())
        return missing();
    if (!info.isDir())
        return {Status::unavailable(QStringLiteral("not a folder")), {}};
    if (request.isShare) {
        // The share's server is looked up now and then, so that the same share reached by a name and
        // by an address counts as one.
        if (const auto host = request.shareURL ? ShareURL::decodedHost(*request.shareURL) : std::nullopt;
            host && ServerNames::lookupDue(*host))
            std::thread([host = *host] { ServerNames::lookUp(host); }).detach();
        // A folder whose file system refuses to be asked is on no known disk at all, let alone this
        // computer's: a share that refuses this folder while its other folders read, say.
        struct statfs volume {};
        if (::statfs(QFile::encodeName(request.path).constData(), &volume) != 0) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                return missing();
            if ((error == EACCES || error == EPERM) && !shareFolderRefused(request.path))
                return {Status::unavailable(QStringLiteral("cannot read: ") +
                                            QString::fromLocal8Bit(std::strerror(error))),
                        {}};
            return {Status::unavailable(kProbeShareNotMounted), {}};
        }
        // An empty folder left where the share used to be mounted is not the share.
        if (VolumeLocality::volumeIsLocal(request.path))
            return {Status::unavailable(kProbeShareNotMounted), {}};
    }

    const QByteArray encoded = QFile::encodeName(request.path);
    DIR *dir = ::opendir(encoded.constData());
    if (!dir) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return missing();
        return {Status::unavailable(QStringLiteral("cannot read: ") +
                                    QString::fromLocal8Bit(std::strerror(error))),
                {}};
    }
    errno = 0;
    ::readdir(dir);
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return {Status::unavailable(QStringLiteral("cannot read: ") +
                                    QString::fromLocal8Bit(std::strerror(readError))),
                {}};

    if (const auto problem = ShareMounter::identityProblem(request.path, request.shareURL, request.folderID))
        return {Status::unavailable(QStringLiteral("NOT THE SAME FOLDER: ") + *problem), {}};
    FolderMonitor::ProbeResult result{Status::ok(), {}};
    if (request.isShare && !request.folderID && !ShareMounter::remountURLFromGvfsPath(request.path))
        result.folderID = ShareMounter::folderID(request.path);
    return result;
}
