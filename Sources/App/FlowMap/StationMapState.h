#pragma once

#include "App/FlowMap/SendingStationInfo.h"
#include "Copy/DiskSpace.h"
#include "Monitor/FolderMonitor.h"
#include "Records/TransferProgress.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class AppModel;
class HostNames;

// Everything the map's node and action builders read of a Backup Station, copied out of the
// application model at one moment, so that the builders are plain functions of a value.
struct StationMapState {
    // Source slot ids in settings order, without "destination".
    QList<SlotID> sourceIDs;
    // The sources and the destination.
    QHash<SlotID, FolderSlot> folders;
    QHash<SlotID, QString> shortLabels;
    // The folder monitor's statuses; a slot not checked yet has no entry.
    QHash<SlotID, FolderMonitor::Status> status;
    bool isRunning = false;
    QSet<SlotID> startedSources;
    QSet<SlotID> doneSources;
    QHash<SlotID, TransferProgress> progress;
    QHash<SlotID, QUuid> sourceChecks;
    QHash<SlotID, QUuid> sourceFailures;
    // The destination volume; absent until measured.
    std::optional<DiskSpace> space;
    QList<SendingStationInfo> senders;
    // Which hosts are this machine, and its names; the shared ones when null.
    std::shared_ptr<HostNames> hostNames;

    // Copies the model's state now. The sending stations come from its watch when that watch lists
    // them (SendingStationList).
    static StationMapState read(const AppModel &model, std::shared_ptr<HostNames> hostNames = nullptr);

    // The slot with the id, else a fresh disabled one.
    FolderSlot slot(const SlotID &id) const;
    // The slot's short name; the fixed short name or the raw id when none was copied.
    QString shortLabel(const SlotID &id) const;
    const HostNames &names() const;
    // This machine's name as people see it: the computer name, else "This computer".
    QString hostDisplayName() const;
    // The name a sending station's host is compared with: the computer name, else the local host
    // name, else "This computer".
    QString computerName() const;
};
