#pragma once

#include "App/FlowMap/FlowServer.h"
#include "App/FlowMap/FlowStation.h"
#include "App/FlowMap/StationMapState.h"

#include <QList>
#include <QString>

#include <optional>

class AppModel;

// The nodes of a Backup Station's transfer flow map: one per source folder it collects from (or a
// placeholder when it has none and no station sends), one per Remote Station that sends to it, and
// its own node for the destination. Plain functions of the state they are given: they keep nothing,
// start nothing and log nothing, so a host can call them on every redraw.
namespace TransferFlowStations {

inline const QString chooseName = QStringLiteral("Choose…");
inline const QString placeholderID = QStringLiteral("source:placeholder");

// Sources in settings order, the placeholder (only with no source node and no sending station),
// then the sending stations in list order.
QList<FlowStation> flowStations(const StationMapState &state);
QList<FlowStation> flowStations(const AppModel &model);
// The node of one source slot.
FlowStation flowStation(const SlotID &source, const StationMapState &state);
FlowStation placeholderStation();
FlowStation sendingStation(const SendingStationInfo &station);
FlowServer flowServer(const StationMapState &state);
FlowServer flowServer(const AppModel &model);
// "listing…" or "<done> / <total> files" while a backup runs; nothing otherwise.
std::optional<QString> serverActivity(const StationMapState &state);

// Switched on, and an SSH target or a non-empty path.
bool getsNode(const FolderSlot &slot);
// "off", "checking…", "reachable" or the monitor's own text; no entry counts as checking.
QString availabilityText(const std::optional<FolderMonitor::Status> &status);
// "<user>@<display name>:<remote path>".
QString sshLine(const SSHTarget &target);

} // namespace TransferFlowStations
