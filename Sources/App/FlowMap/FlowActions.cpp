/*
 * Builds the actions that the nodes of the flow map offer, such as showing a folder, mounting its
 * share first, or opening a station over SMB. A node's id and the map's state choose the action
 * when it is built; the action then keeps copies of all it needs. A run starts on the main thread,
 * reads main-thread state there, sends disk and network work to a worker through offMain, and
 * comes back to the main thread to open windows, log and report. Where a folder can't be reached
 * directly, the outcome may offer further actions, which are built the same way.
 */
#include "App/FlowMap/FlowActions.h"

#include "App/FlowMap/FlowOutcome.h"
#include "App/FlowMap/TransferFlowStations.h"
#include "Monitor/ShareMounter.h"
#include "Platform/FileRevealer.h"
#include "Platform/GioShareMountService.h"
#include "Platform/HostNames.h"
#include "Platform/MountTable.h"
#include "Platform/Platform.h"
#include "Platform/ServiceResolver.h"
#include "Platform/ShareMountService.h"
#include "Platform/ShareURL.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaObject>
#include <QUrl>

#include <thread>

namespace {

const QString kApp = QStringLiteral("app");
const QString kUI = QStringLiteral("ui");
// What follows the station name in a host such as "nas._smb._tcp.local"; mountedVolumes takes the
// text to its left as the name.
const QString kServiceMarker = QStringLiteral("._smb._tcp.");

using LogEscape::esc;

// "Show in File Manager (<name>" followed by the event, which begins with "): ".
void logStep(const QString &category, const QString &name, const QString &event) {
    // Only the name is escaped here. The event is written as it comes, so callers must escape
    // every path, host or address they put into it.
    Log::shared().info(category, QStringLiteral("Show in File Manager (") + esc(name) + event);
}

// Runs the work on another thread and hands its result to `then` on the main thread.
template <typename T>
void offMain(const FlowActions::Services &services, std::function<T()> work, std::function<void(T)> then) {
    // The job owns its work and its continuation, so it outlives the function that started it;
    // callers must capture by value for the same reason. The result travels through the
    // application object's event queue, so the continuation runs in a later turn of the main event
    // loop and needs that loop to be running.
    auto job = [work = std::move(work), then = std::move(then)]() {
        T result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [then, result]() { then(result); }, Qt::QueuedConnection);
    };
    // A caller can supply its own way to run the job. Otherwise a detached thread does it, which
    // nobody waits for or can cancel.
    if (services.detach)
        services.detach(std::move(job));
    else
        std::thread(std::move(job)).detach();
}

bool exists(const QString &path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Makes host names comparable: "NAS.local." with its final dot and "nas.local" both come out as
// "nas.local".
QString bareHost(QString host) {
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host.toLower();
}

// A host name an address may carry: letters, digits, "-", "_" and ".", or a numeric address.
bool usableHost(const QString &host) {
    if (host.isEmpty())
        return false;
    // Numeric addresses are settled first because an IPv6 address contains colons, which the
    // character test below would refuse.
    if (!QHostAddress(host).isNull())
        return true;
    for (const QChar c : host) {
        // The limit of 128 keeps this to ASCII; isLetterOrNumber alone would also accept letters
        // such as "é".
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_') &&
            c != QLatin1Char('.'))
            return false;
    }
    return true;
}

// Where the station's announced file sharing answers, or nothing.
std::optional<ResolvedService> resolveStation(const QString &station, const FlowActions::Services &services) {
    if (!services.resolver || station.isEmpty())
        return std::nullopt;
    // This waits for an answer for up to resolveLimitMs, so it must be called from a worker and
    // not from the main thread.
    const ServiceResolution found =
        services.resolver->resolve(station, QStringLiteral("_smb._tcp"), QStringLiteral("local."),
                                   std::chrono::milliseconds(FlowActions::resolveLimitMs));
    return found.service;
}

// The address to hand to the file manager for a station's announced file sharing: the host the
// announcement stands for (the file manager cannot look announcements up itself), or the address
// as built when there is no resolver; nothing when the station does not answer.
std::optional<QString> openableAddress(const QString &bonjourAddress, const QString &station,
                                       const FlowActions::Services &services) {
    if (!services.resolver)
        return bonjourAddress;
    const std::optional<ResolvedService> found = resolveStation(station, services);
    if (!found)
        return std::nullopt;
    // An announced host may end with the root dot, so "nas.local." is shortened to "nas.local"
    // before it goes into an address.
    QString host = found->hostName;
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    // The numeric address stands in when the host name holds a character that can't be used, such
    // as a space. If that fails too, there is no address to open, and the caller reports the
    // station as not answering.
    if (!usableHost(host))
        host = found->address;
    if (!usableHost(host))
        return std::nullopt;
    // The announced port goes along with the host, since the announcement that carried it is no
    // longer part of the address.
    return GioShareMountService::withHost(bonjourAddress, host, found->port);
}

// With no opener set, this counts as a failed opening, so callers take their failure path instead
// of reporting success.
bool openAddress(const FlowActions::Services &services, const QString &address) {
    return services.openAddress && services.openAddress(address);
}

// Called on the main thread at the start of a run; the worker gets the finished list and doesn't
// ask for it itself.
QStringList mountPointsNow(const FlowActions::Services &services) {
    return services.mountPoints ? services.mountPoints() : QStringList();
}

// Mounting can take long, so both callers run this inside a worker. Without a mount service the
// result is an ordinary failure with its text, which needs no special handling.
ShareMounter::Result mountShare(const FlowActions::Services &services, const QString &address, bool allowUI) {
    if (!services.mounts)
        return ShareMounter::Result::failed(
            ShareMounter::failureText(MountError{MountError::Kind::other, {}}));
    return ShareMounter::mount(*services.mounts, address, allowUI);
}

// Encodes one component and not a whole path: a slash would be encoded as well. "My Files" becomes
// "My%20Files", and a "%" in a folder name becomes "%25", so that it isn't read as the start of an
// escape.
QString encodedComponent(const QString &component) {
    // Characters a path segment may hold as they are.
    return QString::fromUtf8(QUrl::toPercentEncoding(component, "!$&'()*+,;=:@-._~"));
}

// Fills in only what is shown. The run function is still empty here, and each builder must set it
// before handing the action out.
FlowAction describedAction(const QString &label, const QString &systemImage, const QString &help) {
    FlowAction action;
    action.label = label;
    action.systemImage = systemImage;
    action.help = help;
    return action;
}

// Shows the folder in the file manager, logs the step and reports it done.
void revealDone(const FlowActions::Services &services, const QString &path, const QString &category,
                const QString &name, const QString &event, const FlowAction::Completion &done) {
    if (services.revealer)
        services.revealer->reveal(path);
    logStep(category, name, event);
    done(FlowOutcome::done());
}

// Reveals the folder when it is there (looked at off the main thread); otherwise `missing` goes on.
void revealIfThere(const FlowActions::Services &services, const QString &path, const QString &name,
                   const FlowAction::Completion &done, std::function<void()> missing) {
    // Exactly one of the two ways is taken, on the main thread. The way for a missing folder must
    // itself see to it that the completion is called, because nothing here does so after it.
    offMain<bool>(
        services, [path] { return exists(path); },
        [path, name, services, done, missing = std::move(missing)](bool found) {
            if (!found) {
                missing();
                return;
            }
            revealDone(services, path, kApp, name, QStringLiteral("): revealed ") + esc(path), done);
        });
}

// The station's file sharing did not open.
void notAnswering(const QString &category, const QString &name, const QString &host,
                  const FlowAction::Completion &done) {
    logStep(category, name, QStringLiteral("): could not open smb for ") + esc(host));
    done(FlowOutcome::failed(host + QStringLiteral(" isn’t answering")));
}

} // namespace

// Takes over only what the platform provides. The callbacks for windows, addresses, listed
// stations and the worker hook are not set here, and the code tests each of them before calling
// it.
FlowActions::Services FlowActions::Services::fromPlatform(const Platform &platform) {
    Services services;
    services.revealer = platform.fileRevealer;
    services.mounts = platform.shareMounts;
    services.resolver = platform.serviceResolver;
    services.hostNames = platform.hostNames;
    // The function holds its own share of the mount table, so the table lives as long as any copy
    // of the services does.
    if (const std::shared_ptr<MountTable> table = platform.mountTable)
        services.mountPoints = [table] { return table->mountPoints(); };
    return services;
}

// Returns nothing when the node has no useful action. The part of the id before the colon tells
// the kind of node and the rest names the slot or the sender; an unknown id falls through to the
// end.
std::optional<FlowAction> FlowActions::flowAction(const StationMapState &state, const QString &id,
                                                  const Services &services) {
    if (id == TransferFlowStations::placeholderID)
        return chooseAction(id, services);

    if (id == QLatin1String("server")) {
        const FolderSlot slot = state.slot(SlotID::destination());
        // A destination without a folder offers to choose one. An SSH slot is left out of this
        // test because its folder is in the SSH target and not in the path.
        if (!slot.isSSH() && (!slot.path || slot.path->isEmpty()))
            return chooseAction(id, services);
        // A destination that has no path on this machine gets no action at all; unlike a source,
        // it isn't looked for over file sharing.
        const std::optional<QString> local = slot.localPath(state.names());
        if (!local)
            return std::nullopt;
        const QString name = FolderSlot::lastPathComponent(slot.isSSH() ? slot.ssh->remotePath
                                                                        : slot.path.value_or(QString()));
        return revealAction(*local, name, services);
    }

    if (id.startsWith(QLatin1String("source:"))) {
        // The prefix "source:" has seven characters, so "source:abc" gives the slot id "abc".
        const SlotID slotID{id.mid(7)};
        const FolderSlot slot = state.slot(slotID);
        const QString name = state.shortLabel(slotID);
        const bool ssh = slot.isSSH();
        if (!ssh && (!slot.path || slot.path->isEmpty()))
            return std::nullopt;
        // An SSH source that points at this very machine is treated like a local folder. Among the
        // local ones, a slot with a share URL comes first, since its path may exist only after the
        // share is mounted.
        if (!ssh || slot.isOnThisMac(state.names())) {
            if (slot.shareURL && slot.path)
                return mountAndRevealAction(*slot.path, *slot.shareURL, name, services);
            if (const std::optional<QString> local = slot.localPath(state.names()))
                return revealAction(*local, name, services);
            return std::nullopt;
        }
        return sshFolderAction(*slot.ssh, name, services);
    }

    if (id.startsWith(QLatin1String("sends:"))) {
        const QString key = id.mid(6);
        for (const SendingStationInfo &sender : state.senders) {
            if (sender.key != key)
                continue;
            // There is nothing to open over the network when the sender's host is unknown or is
            // this computer. Host names are compared without regard to case.
            if (sender.stationHost.isEmpty() ||
                sender.stationHost.compare(state.computerName(), Qt::CaseInsensitive) == 0)
                return std::nullopt;
            return openOverSMBAction(sender.stationHost,
                                     sender.station.isEmpty() ? sender.key : sender.station, services);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The id only picks the text handed to the set-up window: "server" gives the destination wording,
// and anything else, the placeholder included, the source wording. The outcome is done once the
// window has been asked for, not once a folder is chosen.
FlowAction FlowActions::chooseAction(const QString &id, const Services &services) {
    FlowAction action =
        describedAction(QStringLiteral("Choose…"), QStringLiteral("folder.badge.plus"),
                        QStringLiteral("Opens the full window's Main tab to choose the folder"));
    action.run = [id, services](const FlowAction::Completion &done) {
        if (services.openSetUp)
            services.openSetUp(id == QLatin1String("server") ? QStringLiteral("map: destination Choose…")
                                                             : QStringLiteral("map: source Choose…"));
        done(FlowOutcome::done());
    };
    return action;
}

// Whether the folder exists is looked up on each run and not when the action is built, so the same
// action can fail now and succeed later.
FlowAction FlowActions::revealAction(const QString &path, const QString &name, const Services &services) {
    FlowAction action =
        describedAction(QStringLiteral("Show in File Manager"), QStringLiteral("folder"),
                        QStringLiteral("Show ") + path + QStringLiteral(" in the file manager"));
    action.run = [path, name, services](const FlowAction::Completion &done) {
        revealIfThere(services, path, name, done, [path, name, done] {
            logStep(kApp, name, QStringLiteral("): not found — ") + esc(path));
            done(FlowOutcome::failed(QStringLiteral("The folder isn’t there: ") + path));
        });
    };
    return action;
}

// Goes through up to three steps: reveal the folder if it is already there, else mount the share,
// then look for the folder under the actual mount point. The failure texts differ so that a
// refused connection can be told from a connected share without the folder.
FlowAction FlowActions::mountAndRevealAction(const QString &path, const QString &share, const QString &name,
                                             const Services &services) {
    const QString host = ShareURL::decodedHost(share).value_or(QString());
    FlowAction action = describedAction(QStringLiteral("Show in File Manager"), QStringLiteral("folder"),
                                        QStringLiteral("Show the folder in the file manager — connects to ") +
                                            (host.isEmpty() ? QStringLiteral("the share") : host) +
                                            QStringLiteral(" first if it isn’t mounted"));

    // Carries the worker's answer to the main thread. The path and the found flag mean something
    // only when the result says mounted.
    struct Mounted {
        ShareMounter::Result result;
        QString path;
        bool found = false;
    };
    action.run = [path, share, name, services](const FlowAction::Completion &done) {
        // The path is tried before any mounting, so a share that is already connected costs no new
        // connection.
        revealIfThere(services, path, name, done, [path, share, name, services, done] {
            logStep(kApp, name, QStringLiteral("): mounting ") + esc(share));
            offMain<Mounted>(
                services,
                [path, share, services] {
                    Mounted mounted;
                    // This mount follows directly from the user's click, so it allows UI, unlike
                    // the guessed mounts in findFolderOnShares.
                    mounted.result = mountShare(services, share, true);
                    if (mounted.result.mounted) {
                        // The share may turn up at another mount point than the one in the stored
                        // path, so the path is moved over to it; if that can't be done, the stored
                        // path is tried as it is. The check for the folder stays on the worker
                        // because it reads the network disk.
                        mounted.path =
                            ShareMounter::relocatedPath(path, mounted.result.mountPoint).value_or(path);
                        mounted.found = exists(mounted.path);
                    }
                    return mounted;
                },
                [name, services, done](const Mounted &mounted) {
                    if (!mounted.result.mounted) {
                        logStep(kApp, name,
                                QStringLiteral("): mount failed: ") + esc(mounted.result.failure));
                        done(FlowOutcome::failed(QStringLiteral("Couldn’t connect: ") +
                                                 mounted.result.failure));
                        return;
                    }
                    if (mounted.found) {
                        revealDone(services, mounted.path, kApp, name,
                                   QStringLiteral("): mounted and revealed ") + esc(mounted.path), done);
                        return;
                    }
                    logStep(kApp, name,
                            QStringLiteral("): mounted, folder not found — ") + esc(mounted.path));
                    done(FlowOutcome::failed(QStringLiteral("Connected, but the folder isn’t there: ") +
                                             mounted.path));
                });
        });
    };
    return action;
}

// Opens the station itself and not one of its folders. The announcement address is built from the
// host, resolved on a worker to something the file manager understands, and opened on the main
// thread.
FlowAction FlowActions::openOverSMBAction(const QString &host, const QString &name,
                                          const Services &services) {
    FlowAction action =
        describedAction(QStringLiteral("Open over SMB"), QStringLiteral("network"),
                        QStringLiteral("Open ") + host +
                            QStringLiteral(" in the file manager over SMB (file sharing must be on at ") +
                            host + QStringLiteral(")"));
    action.run = [host, name, services](const FlowAction::Completion &done) {
        const std::optional<QString> address = ShareMounter::bonjourURL(host);
        // One failure path serves both a host that can't form an address, which ends before any
        // worker starts, and an address that doesn't resolve or open.
        const auto fail = [host, name, done] { notAnswering(kApp, name, host, done); };
        if (!address) {
            fail();
            return;
        }
        offMain<std::optional<QString>>(
            services, [address, host, services] { return openableAddress(*address, host, services); },
            [address, name, services, done, fail](const std::optional<QString> &target) {
                if (target && openAddress(services, *target)) {
                    // The log shows the station's announcement address, while the address actually
                    // opened may hold the resolved host or number.
                    logStep(kApp, name, QStringLiteral("): opened ") + esc(*address));
                    done(FlowOutcome::done());
                    return;
                }
                fail();
            });
    };
    return action;
}

// Looks for a folder known only by its SSH path on the station's SMB shares, and never reports
// plain failure: when the search ends without a folder, the outcome offers other ways to get
// there. Browsing over SSH is among them in both cases, as it needs no file sharing.
FlowAction FlowActions::sshFolderAction(const SSHTarget &target, const QString &name,
                                        const Services &services) {
    const QString folder = FolderSlot::lastPathComponent(target.remotePath);
    FlowAction action = describedAction(
        QStringLiteral("Show in File Manager"), QStringLiteral("folder"),
        QStringLiteral("Show ") + folder +
            QStringLiteral(" in the file manager over file sharing (SMB) — or browse it over SSH"));

    // The two fields exclude each other: when file sharing is judged to be off, no search is made
    // and found stays empty. When both are unset, the search ran without success.
    struct Search {
        bool fileSharingOff = false;
        std::optional<QString> found;
    };
    action.run = [target, name, folder, services](const FlowAction::Completion &done) {
        const QString station = target.displayName;
        const FlowAction browse = browseOverSSHAction(target, name, services);
        // The listed stations, the browser's readiness and the mount points are read here on the
        // main thread and passed to the worker as plain values. The name is put in lower case
        // because the list is expected to hold lower-case names.
        const bool listed = services.listedStations && services.listedStations().contains(station.toLower());
        const bool ready = services.browserReady && services.browserReady();
        const QStringList points = mountPointsNow(services);
        offMain<Search>(
            services,
            [target, station, listed, ready, points, services] {
                Search search;
                const QList<FlowActions::MountedShare> volumes = mountedVolumes(station, points, services);
                // A station missing from the list proves something only once the browser is ready,
                // and a share that is already mounted proves the opposite. If the browser isn't
                // ready, the search goes on with the mounted shares, and a failure then offers the
                // share as well.
                if (!listed && ready && volumes.isEmpty()) {
                    search.fileSharingOff = true;
                    return search;
                }
                search.found = findFolderOnShares(target.remotePath, station, listed, volumes, services);
                return search;
            },
            [target, name, folder, station, browse, services, done](const Search &search) {
                if (search.fileSharingOff) {
                    logStep(kUI, name,
                            QStringLiteral("): ") + esc(station) +
                                QStringLiteral(" offers no File Sharing (SMB) — offering Browse over SSH"));
                    done(FlowOutcome::offer(station + QStringLiteral(" has File Sharing off."), {browse}));
                    return;
                }
                if (search.found) {
                    revealDone(services, *search.found, kUI, name,
                               QStringLiteral("): revealed ") + esc(*search.found) + QStringLiteral(" on ") +
                                   esc(station) + QStringLiteral("'s share"),
                               done);
                    return;
                }
                logStep(kUI, name,
                        QStringLiteral("): exact folder not found on ") + esc(station) +
                            QStringLiteral("'s shares for ") + esc(target.remotePath) +
                            QStringLiteral(" — offering Open Share / Browse over SSH"));
                done(FlowOutcome::offer(QStringLiteral("Couldn’t find ") + folder + QStringLiteral(" in ") +
                                            station + QStringLiteral("’s shared folders."),
                                        {openShareAction(station, name, services), browse}));
            });
    };
    return action;
}

// Prefers a share of the station that is already mounted, as it opens without resolving the
// station for an address. Only when there is none is the announced address resolved and opened.
FlowAction FlowActions::openShareAction(const QString &station, const QString &name,
                                        const Services &services) {
    FlowAction action =
        describedAction(QStringLiteral("Open Share in File Manager"), QStringLiteral("network"),
                        QStringLiteral("Open ") + station +
                            QStringLiteral("’s shared folder in the file manager, at its top"));

    // Either the volume is set and the addresses stay empty, or the other way round. The address
    // is filled only when bonjourAddress is, so the log line that reads bonjourAddress after a
    // successful opening can rely on it.
    struct Target {
        std::optional<QString> volume;
        std::optional<QString> bonjourAddress;
        std::optional<QString> address;
    };
    action.run = [station, name, services](const FlowAction::Completion &done) {
        logStep(kUI, name, QStringLiteral("): chose Open Share in File Manager"));
        const QStringList points = mountPointsNow(services);
        offMain<Target>(
            services,
            [station, points, services] {
                Target target;
                const QList<MountedShare> volumes = mountedVolumes(station, points, services);
                if (!volumes.isEmpty()) {
                    // With several shares of the station mounted, the first in the order of the
                    // mount points is taken.
                    target.volume = volumes.first().path;
                    return target;
                }
                target.bonjourAddress = ShareMounter::bonjourURL(station);
                if (target.bonjourAddress)
                    target.address = openableAddress(*target.bonjourAddress, station, services);
                return target;
            },
            [station, name, services, done](const Target &target) {
                if (target.volume) {
                    if (services.revealer)
                        services.revealer->showFolder(*target.volume);
                    logStep(kUI, name, QStringLiteral("): opened ") + esc(*target.volume));
                    done(FlowOutcome::done());
                    return;
                }
                if (target.address && openAddress(services, *target.address)) {
                    logStep(kUI, name, QStringLiteral("): opened ") + esc(*target.bonjourAddress));
                    done(FlowOutcome::done());
                    return;
                }
                notAnswering(kUI, name, station, done);
            });
    };
    return action;
}

// Hands the target to the browse window and reports done as soon as that is asked for; whether the
// SSH connection works shows only later, in that window.
FlowAction FlowActions::browseOverSSHAction(const SSHTarget &target, const QString &name,
                                            const Services &services) {
    FlowAction action =
        describedAction(QStringLiteral("Browse over SSH"), QStringLiteral("list.bullet.rectangle"),
                        QStringLiteral("Look inside ") + target.remotePath + QStringLiteral(" on ") +
                            target.displayName + QStringLiteral(" over SSH (look only)"));
    action.run = [target, name, services](const FlowAction::Completion &done) {
        logStep(kUI, name, QStringLiteral("): chose Browse over SSH"));
        if (!services.openRemoteBrowseWindow) {
            Log::shared().error(kUI, QStringLiteral("Show in File Manager (") + esc(name) +
                                         QStringLiteral("): no SSH browse window in this build"));
            done(FlowOutcome::failed(QStringLiteral("Browse over SSH isn’t available.")));
            return;
        }
        services.openRemoteBrowseWindow(target, name);
        done(FlowOutcome::done());
    };
    return action;
}

QString FlowActions::shareName(const QString &shareURL) {
    const qsizetype start = ShareURL::authorityStart(shareURL);
    if (start < 0)
        return {};
    const qsizetype slash = shareURL.indexOf(QLatin1Char('/'), start);
    if (slash < 0)
        return {};
    qsizetype end = shareURL.size();
    // The path ends at whichever of "?" and "#" comes first after its opening slash, or at the end
    // of the URL.
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = shareURL.indexOf(stop, slash);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString raw = shareURL.mid(slash, end - slash);
    // If the escapes can't be decoded, the raw text is used, so a name with a stray "%" is still
    // compared as it stands.
    const QString path = ShareURL::percentDecoded(raw).value_or(raw);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// Picks those mount points that belong to the station, in the order given. A mount is recognized
// by the station name in its service address, or else by the host name or number that the station
// resolves to. It may wait on the network, so it belongs on a worker.
QList<FlowActions::MountedShare> FlowActions::mountedVolumes(const QString &station,
                                                             const QStringList &mountPoints,
                                                             const Services &services) {
    QList<MountedShare> volumes;
    if (station.isEmpty())
        return volumes;
    // Resolving can take up to the full limit, so it is done at most once per call, and only when
    // some mount carries a plain host. The flag also remembers a failed try, which an empty result
    // alone couldn't tell from no try.
    bool looked = false;
    std::optional<ResolvedService> resolved;
    for (const QString &point : mountPoints) {
        const std::optional<QString> url =
            services.remountURL ? services.remountURL(point) : ShareMounter::remountURL(point);
        if (!url)
            continue;
        const std::optional<QString> host = ShareURL::decodedHost(*url);
        if (!host)
            continue;
        const qsizetype marker = host->indexOf(kServiceMarker, 0, Qt::CaseInsensitive);
        if (marker >= 0) {
            if (host->left(marker).compare(station, Qt::CaseInsensitive) == 0)
                volumes.append({point, url});
            // A service address names its station itself, so a mismatch is final and the mount
            // isn't compared with the resolved host.
            continue;
        }
        // Shares mounted through the station's announcement carry the host it stands for.
        if (!looked) {
            looked = true;
            resolved = resolveStation(station, services);
        }
        if (!resolved)
            continue;
        const QString bare = bareHost(*host);
        if (bare == bareHost(resolved->hostName) ||
            (!resolved->address.isEmpty() && bare == bareHost(resolved->address)))
            volumes.append({point, url});
    }
    return volumes;
}

// Tries the shares already mounted before it mounts anything new. It returns the first local
// folder that exists and matches the tail of the remote path, or nothing.
std::optional<QString> FlowActions::findFolderOnShares(const QString &remotePath, const QString &station,
                                                       bool listed, const QList<MountedShare> &volumes,
                                                       const Services &services) {
    const QStringList components = remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    for (const MountedShare &volume : volumes) {
        if (!volume.remountURL)
            continue;
        const QString share = shareName(*volume.remountURL);
        if (share.isEmpty() || share == QLatin1String("/"))
            continue;
        if (const std::optional<QString> found = folderURL(volume.path, share, components))
            return found;
    }
    // Without an announcement there is nothing to connect to, so only the mounted shares were
    // worth a look.
    if (!listed)
        return std::nullopt;
    const std::optional<QString> base = ShareMounter::bonjourURL(station);
    if (!base)
        return std::nullopt;
    // The share's name isn't known, so each folder name in the path is tried as one, from the
    // deepest up. For "/srv/media/Photos" that means "Photos", then "media", then "srv".
    for (qsizetype i = components.size() - 1; i >= 0; --i) {
        const QString encoded = encodedComponent(components[i]);
        if (encoded.isEmpty())
            continue;
        // These are guesses and most of them may fail, so no UI is allowed while they run, and a
        // failure just moves on to the next name.
        const ShareMounter::Result mounted = mountShare(services, *base + QLatin1Char('/') + encoded, false);
        if (!mounted.mounted || mounted.mountPoint.isEmpty())
            continue;
        if (const std::optional<QString> found = folderURL(mounted.mountPoint, components[i], components))
            return found;
    }
    return std::nullopt;
}

// Maps a remote path to a place below a mounted share. With the base "/mnt/x", the share "media"
// and the path "/srv/media/Photos", the result is "/mnt/x/Photos". If the share is the last
// component, the result is the base itself.
std::optional<QString> FlowActions::folderURL(const QString &base, const QString &share,
                                              const QStringList &components) {
    // When a name occurs twice, the last one counts: for "/data/a/data/b" and the share "data",
    // only "b" is added to the base. The comparison respects case.
    const qsizetype index = components.lastIndexOf(share);
    if (index < 0)
        return std::nullopt;
    QString path = base;
    for (qsizetype i = index + 1; i < components.size(); ++i) {
        const QString &part = components[i];
        // The path stays inside the share: no step up or sideways out of it.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += part;
    }
    // A match by name alone isn't enough, since an unrelated share can have the same name; the
    // folder must really be there. A plain file at that place is turned down too.
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}
