#include "RemoteStation/ReceiveInfo.h"

#include "Copy/ArchiveDestinationDisk.h"
#include "Platform/RegularFiles.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFiles.h"
#include "RemoteStation/StationJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

QString withoutTrailingSlash(QString path) {
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString remotePath(PairingFiles &files) {
    return withoutTrailingSlash(files.homeDirectory()) + QLatin1Char('/') + ReceiveInfo::relativePath;
}

// The destination's disk is looked at on a thread of its own: a disk that stops answering holds that
// look, never the caller, which waits for it a moment at most when it asks to, and not at all otherwise.
// One look at a time; the latest wish waits its turn.
void noteDestinationDiskAside(const std::string &home, const std::string &destination,
                              ReceiveInfo::DiskLook look) {
    struct Looks {
        std::mutex lock;
        std::condition_variable done;
        bool running = false;
        std::optional<std::pair<std::string, std::string>> next;
    };
    // Never freed: a look held by a frozen disk may outlive the program's statics.
    static Looks *const looks = new Looks;
    std::unique_lock<std::mutex> held(looks->lock);
    looks->next = std::make_pair(home, destination);
    if (looks->running)
        return;
    looks->running = true;
    std::thread worker([] {
        // Bounded by the wishes made meanwhile.
        for (;;) {
            std::pair<std::string, std::string> wish;
            {
                const std::lock_guard<std::mutex> again(looks->lock);
                if (!looks->next) {
                    looks->running = false;
                    looks->done.notify_all();
                    return;
                }
                wish = std::move(*looks->next);
                looks->next.reset();
            }
            ArchiveDestinationDisk::note(wish.first, wish.second);
        }
    });
    // A disk that answers is looked at before the caller goes on, so that no look is left running beside
    // the program; only one that does not answer is left to its thread.
    if (look == ReceiveInfo::DiskLook::waitAMoment &&
        looks->done.wait_for(held, std::chrono::milliseconds(300), [] { return !looks->running; })) {
        held.unlock();
        worker.join();
    } else {
        worker.detach();
    }
}

} // namespace

QByteArray ReceiveInfo::encoded() const {
    return QJsonDocument(QJsonObject{{QStringLiteral("appVersion"), appVersion},
                                     {QStringLiteral("destination"), destination}})
        .toJson(QJsonDocument::Indented);
}

std::optional<ReceiveInfo> ReceiveInfo::decode(const QByteArray &bytes) {
    const auto object = StationJson::object(bytes);
    if (!object)
        return std::nullopt;
    const auto destination = StationJson::string(*object, QStringLiteral("destination"));
    const auto appVersion = StationJson::string(*object, QStringLiteral("appVersion"));
    if (!destination || !appVersion)
        return std::nullopt;
    return ReceiveInfo{*destination, *appVersion};
}

void ReceiveInfo::publish(const std::optional<QString> &destination, const QString &titleLine,
                          const QString &home, DiskLook look) {
    if (!destination || destination->isEmpty())
        return;
    // Pairing and the receive tool hold station folders beneath the destination to the disk it is on.
    noteDestinationDiskAside(QDir(home).absolutePath().toStdString(), destination->toStdString(), look);
    const QString path = QDir(home).filePath(relativePath);
    const ReceiveInfo wanted{*destination, titleLine};
    // Only a regular file of ours is read: a pipe in its place would hold the application, a device
    // would never end. Anything that is not the record wanted is written anew.
    if (const std::optional<QByteArray> current = RegularFiles::readAll(path, 1 << 20)) {
        const auto stored = decode(*current);
        if (stored && *stored == wanted)
            return;
    }
    const QString category = QStringLiteral("receive");
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        Log::shared().error(category, QStringLiteral("couldn't write receive.json: couldn't create ") +
                                          LogEscape::escaped(QFileInfo(path).absolutePath()));
        return;
    }
    // Stations read it over their own login to this account, as the owner.
    if (QString problem; !RegularFiles::save(path, wanted.encoded(), &problem, RegularFiles::Access::usual)) {
        Log::shared().error(category, QStringLiteral("couldn't write receive.json: ") + problem);
        return;
    }
    Log::shared().info(category, QStringLiteral("remote stations that pair will send into ") +
                                     LogEscape::escaped(*destination) +
                                     QStringLiteral(" (receive.json updated)"));
}

std::optional<QString> ReceiveInfo::remoteDestination(PairingFiles &files) {
    const QString path = remotePath(files);
    if (files.isDirectory(path) != std::optional<bool>(false))
        return std::nullopt;
    const QString text = files.readText(path);
    const auto info = decode(text.toUtf8());
    if (!info || info->destination.isEmpty())
        return std::nullopt;
    QString destination = info->destination;
    if (destination.size() > 1)
        destination = withoutTrailingSlash(destination);
    return destination;
}

BackupStationTarget ReceiveInfo::resolveRemoteRoot(const BackupStationTarget &target, PairingFiles &files) {
    if (!target.remoteRoot.isEmpty())
        return target;
    const QString path = remotePath(files);
    if (files.isDirectory(path) != std::optional<bool>(false))
        throw PairError(target.displayName +
                        QStringLiteral(" hasn’t said where its backups go — open Kestrune there (as a Backup "
                                       "Station, with a destination set), then pair again"));
    const auto info = decode(files.readText(path).toUtf8());
    if (!info || info->destination.isEmpty())
        throw PairError(
            target.displayName +
            QStringLiteral("’s receive.json can’t be read — open Kestrune there, then pair again"));
    const QString stationFolder =
        withoutTrailingSlash(info->destination) + QLatin1Char('/') + target.stationName;
    Log::shared().info(QStringLiteral("send"),
                       QStringLiteral("pair: ") + LogEscape::escaped(target.displayName) +
                           QStringLiteral(" backs up into ") + LogEscape::escaped(info->destination) +
                           QStringLiteral(" — this station's folder there: ") +
                           LogEscape::escaped(stationFolder));
    BackupStationTarget resolved = target;
    resolved.remoteRoot = stationFolder;
    return resolved;
}
