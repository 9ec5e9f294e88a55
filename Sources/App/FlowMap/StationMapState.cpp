/*
 * Copies what the flow map needs out of the application model in one pass, then answers folder and
 * name questions from that copy, with a fallback wherever an entry is missing. The accessors do
 * not go back to the model, so they keep describing the moment of read(). Only the host names stay
 * a shared object that is asked each time.
 */
#include "App/FlowMap/StationMapState.h"

#include "App/AppModel.h"
#include "App/FlowMap/SendingStationList.h"
#include "Platform/HostNames.h"
#include "Settings/HostIdentity.h"
#include "Settings/SlotLabels.h"

StationMapState StationMapState::read(const AppModel &model, std::shared_ptr<HostNames> hostNames) {
    StationMapState state;
    const ArchiveSettings &settings = model.settings();
    state.sourceIDs = settings.sourceIDs();
    for (const SlotID &id : state.sourceIDs) {
        state.folders.insert(id, settings.slot(id));
        state.shortLabels.insert(id, model.labels().shortLabel(id));
    }
    // The destination is not among the source ids, so its folder is copied separately. It gets no
    // short label here, and shortLabel() falls back to the fixed name.
    state.folders.insert(SlotID::destination(), settings.slot(SlotID::destination()));
    state.status = model.monitor().status();
    state.isRunning = model.isRunning();
    state.startedSources = model.startedSources();
    state.doneSources = model.doneSources();
    state.progress = model.progress();
    state.sourceChecks = model.sourceChecks();
    state.sourceFailures = model.sourceFailures();
    state.space = model.health().space();
    // The cast gives null for a watch that does not list stations, and also for no watch at all;
    // senders then stays empty.
    if (const auto *list = dynamic_cast<const SendingStationList *>(model.sending()))
        state.senders = list->sendingStations();
    state.hostNames = hostNames ? std::move(hostNames) : HostIdentity::shared();
    return state;
}

FolderSlot StationMapState::slot(const SlotID &id) const {
    const auto it = folders.constFind(id);
    if (it != folders.constEnd())
        return *it;
    return FolderSlot::fresh(id, false);
}

QString StationMapState::shortLabel(const SlotID &id) const {
    const auto it = shortLabels.constFind(id);
    if (it != shortLabels.constEnd())
        return *it;
    return SlotLabels::fixedShortName(id).value_or(id.raw);
}

const HostNames &StationMapState::names() const {
    if (hostNames)
        return *hostNames;
    return *HostIdentity::shared();
}

QString StationMapState::hostDisplayName() const {
    const std::optional<QString> name = names().computerName();
    return name && !name->isEmpty() ? *name : QStringLiteral("This computer");
}

QString StationMapState::computerName() const {
    if (const std::optional<QString> name = names().computerName(); name && !name->isEmpty())
        return *name;
    if (const std::optional<QString> local = names().localHostName(); local && !local->isEmpty())
        return *local;
    return QStringLiteral("This computer");
}
