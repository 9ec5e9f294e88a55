/*
 * Turns a snapshot of the backup state into the nodes the flow map draws. The AppModel overloads
 * read one StationMapState and pass it to the overloads that hold the rules, so these work from
 * that state alone. For the left-hand nodes, getsNode picks the source slots, flowStation fills
 * each one in and sendingStation adds the stations that send by themselves; flowServer builds the
 * destination separately. A monitor entry feeds both stationStatus and availabilityText, which
 * therefore have to agree on what each kind means.
 */
#include "App/FlowMap/TransferFlowStations.h"

#include "App/AppModel.h"
#include "Records/ByteCountText.h"

#include <QLocale>

namespace {

// Returns a copy of the entry, or nullopt when the monitor has none for this slot; both readers of
// the result take nullopt as "checking".
std::optional<FolderMonitor::Status> statusOf(const StationMapState &state, const SlotID &id) {
    const auto it = state.status.constFind(id);
    if (it == state.status.constEnd())
        return std::nullopt;
    return *it;
}

// With no default label, a compiler can warn when a new kind is added. Unavailable leaves the
// switch for the final return, so whatever is not named above also counts as a problem.
FlowStation::Status stationStatus(const std::optional<FolderMonitor::Status> &status) {
    if (!status)
        return FlowStation::Status::checking;
    switch (status->kind) {
    case FolderMonitor::Status::Kind::notSet:
        return FlowStation::Status::off;
    case FolderMonitor::Status::Kind::checking:
        return FlowStation::Status::checking;
    case FolderMonitor::Status::Kind::ok:
        return FlowStation::Status::ok;
    case FolderMonitor::Status::Kind::unavailable:
        break;
    }
    return FlowStation::Status::problem;
}

} // namespace

bool TransferFlowStations::getsNode(const FolderSlot &slot) {
    if (!slot.enabled)
        return false;
    // An SSH target is enough without a path. A slot of the SSH kind that has no target falls
    // through to the path test like an ordinary folder.
    if (slot.kind == FolderSlot::Kind::ssh && slot.ssh)
        return true;
    return slot.path && !slot.path->isEmpty();
}

QString TransferFlowStations::availabilityText(const std::optional<FolderMonitor::Status> &status) {
    if (!status)
        return QStringLiteral("checking…");
    switch (status->kind) {
    case FolderMonitor::Status::Kind::notSet:
        return QStringLiteral("off");
    case FolderMonitor::Status::Kind::checking:
        return QStringLiteral("checking…");
    case FolderMonitor::Status::Kind::ok:
        return QStringLiteral("reachable");
    case FolderMonitor::Status::Kind::unavailable:
        break;
    }
    // Only unavailable gets here, and status is known to hold a value because the empty case
    // returned at the top.
    return status->reason;
}

QString TransferFlowStations::sshLine(const SSHTarget &target) {
    return target.user + QLatin1Char('@') + target.displayName + QLatin1Char(':') + target.remotePath;
}

QList<FlowStation> TransferFlowStations::flowStations(const StationMapState &state) {
    QList<FlowStation> stations;
    for (const SlotID &id : state.sourceIDs) {
        if (getsNode(state.slot(id)))
            stations.append(flowStation(id, state));
    }
    // A switched-off source adds no node, so one such source and no sender still gives the
    // placeholder, while one such source and one sender gives the sender's node alone.
    if (stations.isEmpty() && state.senders.isEmpty())
        stations.append(placeholderStation());
    for (const SendingStationInfo &sender : state.senders)
        stations.append(sendingStation(sender));
    return stations;
}

QList<FlowStation> TransferFlowStations::flowStations(const AppModel &model) {
    return flowStations(StationMapState::read(model));
}

// Does not ask getsNode itself: a slot without a path still yields a node, with empty location
// text. The caller does the filtering.
FlowStation TransferFlowStations::flowStation(const SlotID &source, const StationMapState &state) {
    const FolderSlot slot = state.slot(source);
    const bool ssh = slot.isSSH();
    const bool onThisMac = slot.isOnThisMac(state.names());
    // An SSH slot is local when its target is this computer; any other slot is local when it has
    // no share URL. This picks the icon, the wording and the caption together.
    const bool local = ssh ? onThisMac : !slot.shareURL;
    // A failure entry alone does not mark the node: the run must still be going and the source
    // finished in it. Otherwise the monitor's status is used. The detail's last line comes from
    // the monitor in both cases.
    const bool failedNow =
        state.isRunning && state.doneSources.contains(source) && state.sourceFailures.contains(source);
    const std::optional<FolderMonitor::Status> monitored = statusOf(state, source);

    FlowStation station;
    // The prefix keeps slots and senders apart in the map, which keys its live runs and tokens by
    // id: a slot "a" becomes "source:a" and a sender "a" becomes "sends:a".
    station.id = QStringLiteral("source:") + source.raw;
    station.name = state.shortLabel(source);
    station.icon = local ? FlowStation::Icon::folder : FlowStation::Icon::mac;
    station.way = FlowStation::Way::collected;
    station.status = failedNow ? FlowStation::Status::problem : stationStatus(monitored);
    station.folders = {
        FolderSlot::lastPathComponent(ssh ? slot.ssh->remotePath : slot.path.value_or(QString()))};

    QString where;
    // Has to come before the local test, because an SSH slot on this computer is local too and
    // would lose the words about SSH.
    if (onThisMac)
        where = QStringLiteral("a folder on this computer, collected over SSH");
    else if (local)
        where = QStringLiteral("a folder on this computer");
    else if (ssh)
        where = QStringLiteral("on ") + slot.placeName() + QStringLiteral(", collected over SSH");
    else
        where = QStringLiteral("on ") + slot.placeName() + QStringLiteral(", collected from a shared folder");
    // Three lines: name and place, address or path, availability. The map times its bubble by the
    // length of this text, so 60 characters stay for 4 + 0.05 × 60 = 7 seconds.
    station.detail =
        QStringList{station.name + QStringLiteral(" — ") + where,
                    ssh ? sshLine(*slot.ssh) : slot.path.value_or(QString()), availabilityText(monitored)}
            .join(QLatin1Char('\n'));

    // True from the source's start until it is done, so one still waiting its turn is idle. As
    // failedNow requires the source to be done, a node is never busy and failed at once.
    station.busy =
        state.isRunning && state.startedSources.contains(source) && !state.doneSources.contains(source);
    station.caption = local ? QStringLiteral("This computer") : slot.placeName();
    // Progress entries are ignored outside a run, so one left in the state cannot show as current
    // activity.
    if (state.isRunning) {
        const auto progress = state.progress.constFind(source);
        if (progress != state.progress.constEnd()) {
            station.activity = progress->currentFileName();
            station.activityPercent = progress->currentFilePercent();
        }
    }
    // Unlike failedNow, the two tokens are copied whether or not a run is going, so the map can
    // still compare them with those it has already seen.
    if (const auto it = state.sourceChecks.constFind(source); it != state.sourceChecks.constEnd())
        station.checkedRun = *it;
    if (const auto it = state.sourceFailures.constFind(source); it != state.sourceFailures.constEnd())
        station.failedRun = *it;
    station.placeholder = false;
    station.role = QStringLiteral("SOURCE");
    return station;
}

FlowStation TransferFlowStations::placeholderStation() {
    FlowStation station;
    station.id = placeholderID;
    station.name = chooseName;
    station.icon = FlowStation::Icon::folder;
    station.way = FlowStation::Way::collected;
    station.status = FlowStation::Status::off;
    station.detail = QStringLiteral(
        "No folder to collect yet.\nChoose a source folder — on this computer or on a station.");
    // The flag, not the status, sets this node apart: a real slot whose monitor kind is notSet has
    // the status off as well.
    station.placeholder = true;
    station.role = QStringLiteral("SOURCE");
    return station;
}

FlowStation TransferFlowStations::sendingStation(const SendingStationInfo &sender) {
    FlowStation station;
    station.id = QStringLiteral("sends:") + sender.key;
    station.name = sender.station.isEmpty() ? sender.key : sender.station;
    station.icon = FlowStation::Icon::mac;
    station.way = FlowStation::Way::sends;
    // Staleness wins over the result of the last report: a stale sender with three failures is
    // late, not warning. A sender that reports ok but has one failure is a warning.
    if (sender.stale)
        station.status = FlowStation::Status::late;
    else if (!sender.ok || sender.failures > 0)
        station.status = FlowStation::Status::warning;
    else
        station.status = FlowStation::Status::ok;
    station.folders = {sender.folderName};
    station.detail = sender.helpText;
    station.busy = sender.sendingNow;
    station.caption = QStringLiteral("sends");
    station.role = QStringLiteral("STATION");
    return station;
}

FlowServer TransferFlowStations::flowServer(const StationMapState &state) {
    const FolderSlot slot = state.slot(SlotID::destination());
    const bool ssh = slot.isSSH();
    FlowServer server;
    server.role = QStringLiteral("DESTINATION");
    // Without a folder there is nothing to measure or monitor, so the node returns early with no
    // caption or activity. An SSH destination passes even when its path is empty.
    if (!ssh && (!slot.path || slot.path->isEmpty())) {
        server.name = chooseName;
        server.status = FlowStation::Status::unknown;
        server.detail = QStringLiteral(
            "Where backups go — not chosen yet.\nChoose a folder on this computer's own disk.");
        server.placeholder = true;
        return server;
    }

    QStringList lines{state.hostDisplayName() + QStringLiteral(" — the Backup Station"),
                      ssh ? sshLine(*slot.ssh) : slot.path.value_or(QString())};
    if (state.space)
        lines.append(ByteCountText::fileSize(state.space->free) + QStringLiteral(" free of ") +
                     ByteCountText::fileSize(state.space->total));

    const std::optional<FolderMonitor::Status> monitored = statusOf(state, SlotID::destination());
    QString availability = availabilityText(monitored);
    FlowStation::Status status = stationStatus(monitored);
    // Disk space may only replace the answer of a reachable destination; an unavailable one keeps
    // the monitor's reason.
    if (monitored && monitored->kind == FolderMonitor::Status::Kind::ok && state.space) {
        const double free = double(state.space->free);
        const double total = double(state.space->total);
        // The test for a total of zero or less comes first so that the division is never reached
        // with it. 40 free of 1000 is 0.04, a problem; 100 of 1000 is 0.10, a warning; exactly
        // 0.05 is still a warning, and 0.15 or more keeps the monitor's answer.
        if (state.space->total <= 0 || free / total < 0.05) {
            availability = QStringLiteral("backup disk almost full");
            status = FlowStation::Status::problem;
        } else if (free / total < 0.15) {
            availability = QStringLiteral("backup disk getting full");
            status = FlowStation::Status::warning;
        }
    }
    // Added only now because the space check above may have replaced the text.
    lines.append(availability);

    server.name = FolderSlot::lastPathComponent(ssh ? slot.ssh->remotePath : slot.path.value_or(QString()));
    server.status = status;
    if (state.space)
        server.caption = ByteCountText::fileSize(state.space->free) + QStringLiteral(" free");
    server.detail = lines.join(QLatin1Char('\n'));
    server.place = QStringLiteral("This computer");
    server.activity = serverActivity(state);
    server.placeholder = false;
    return server;
}

FlowServer TransferFlowStations::flowServer(const AppModel &model) {
    return flowServer(StationMapState::read(model));
}

std::optional<QString> TransferFlowStations::serverActivity(const StationMapState &state) {
    if (!state.isRunning || state.progress.isEmpty())
        return std::nullopt;
    qint64 done = 0;
    qint64 total = 0;
    bool any = false;
    for (const TransferProgress &progress : state.progress) {
        // Sources still listing are left out of both sums, so the total can grow during a run as
        // they move on. With one listing, one at 20 of 50 and one at 30 of 100, the text is "50 /
        // 150 files".
        if (progress.phase == TransferProgress::Phase::listing)
            continue;
        any = true;
        done += progress.filesDone;
        total += progress.filesTotal;
    }
    // Tells "every source is still listing" from a real count of 0 / 0, which the sums alone could
    // not.
    if (!any)
        return QStringLiteral("listing…");
    const QLocale locale;
    return locale.toString(done) + QStringLiteral(" / ") + locale.toString(total) + QStringLiteral(" files");
}
