#pragma once

#include "App/FlowMap/FlowAction.h"
#include "App/FlowMap/StationMapState.h"
#include "Settings/SSHTarget.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FileRevealer;
class HostNames;
class ServiceResolver;
class ShareMountService;
struct Platform;

// What the bubble of a Backup Station's map node offers to do: choose a folder, show a folder in the
// file manager (connecting its share first), open a sending station's shares, and for a folder on
// another Mac reached over SSH, look for it among that Mac's shares and otherwise offer to open the
// share or to browse it over SSH. Every step the person starts is logged; outside names and paths
// are escaped in the log. Actions start on the main thread; file checks, share lookups and mounts
// run on another thread and answer on the main thread.
namespace FlowActions {

// A mounted volume and the share address it was mounted from, when it is a network share.
struct MountedShare {
    QString path;
    std::optional<QString> remountURL;
    friend bool operator==(const MountedShare &, const MountedShare &) = default;
};

struct Services {
    std::shared_ptr<FileRevealer> revealer;
    std::shared_ptr<ShareMountService> mounts;
    // Finds the host behind a station's announced file sharing; lookups are skipped when null.
    std::shared_ptr<ServiceResolver> resolver;
    std::shared_ptr<HostNames> hostNames;
    // The mount points in the order the system lists them. Main thread.
    std::function<QStringList()> mountPoints;
    // The share address a mount point stands for; ShareMounter::remountURL when empty. Any thread.
    std::function<std::optional<QString>(const QString &mountPoint)> remountURL;
    // Opens an address ("smb://…") in the file manager; false when it could not. Main thread.
    std::function<bool(const QString &address)> openAddress;
    // Brings up the full window's Main tab to choose a folder, told where the request came from.
    std::function<void(const QString &from)> openSetUp;
    // Opens the look-only SSH browse window of the target, its title beginning with `path`.
    std::function<void(const SSHTarget &target, const QString &path)> openRemoteBrowseWindow;
    // The lower-cased names of the file-sharing computers seen now, and whether that browse is ready.
    std::function<QSet<QString>()> listedStations;
    std::function<bool()> browserReady;
    // Runs a job on another thread; a new thread per job when empty.
    std::function<void(std::function<void()> job)> detach;

    // The platform's revealer, mounts, resolver, host names and mounted volumes.
    static Services fromPlatform(const Platform &platform);
};

// How long a station's file sharing may take to be looked up.
inline constexpr int resolveLimitMs = 2000;

// The action of a node id: "source:placeholder", "server", "source:<slot>" or "sends:<key>".
std::optional<FlowAction> flowAction(const StationMapState &state, const QString &id,
                                     const Services &services);

FlowAction chooseAction(const QString &id, const Services &services);
FlowAction revealAction(const QString &path, const QString &name, const Services &services);
FlowAction mountAndRevealAction(const QString &path, const QString &share, const QString &name,
                                const Services &services);
FlowAction openOverSMBAction(const QString &host, const QString &name, const Services &services);
FlowAction sshFolderAction(const SSHTarget &target, const QString &name, const Services &services);
FlowAction openShareAction(const QString &station, const QString &name, const Services &services);
FlowAction browseOverSSHAction(const SSHTarget &target, const QString &name, const Services &services);

// Blocking (worker threads). The mounted volumes among the mount points whose share address names
// the station's announced file sharing, or the host that announcement stands for, in order.
QList<MountedShare> mountedVolumes(const QString &station, const QStringList &mountPoints,
                                   const Services &services);
// Blocking. The local folder of a remote path inside one of the station's mounted volumes, mounting
// the station's shares (without asking for a login) when it is listed on the network.
std::optional<QString> findFolderOnShares(const QString &remotePath, const QString &station, bool listed,
                                          const QList<MountedShare> &volumes, const Services &services);
// The folder base + the components after the last one equal to share, when that folder exists.
std::optional<QString> folderURL(const QString &base, const QString &share, const QStringList &components);
// The last path component of a share address ("Pictures" in "smb://host/Pictures"), decoded.
QString shareName(const QString &shareURL);

} // namespace FlowActions
