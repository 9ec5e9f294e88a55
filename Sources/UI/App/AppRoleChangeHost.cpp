/*
 * Answers a role change's questions and carries out its orders by forwarding them to the backup
 * model, the scheduler services and the Remote Station's model. Until setRemoteStation() supplies
 * a station, sending and its schedule read as off, and switching that schedule off does nothing.
 */
#include "UI/App/AppRoleChangeHost.h"

#include "App/AppModel.h"
#include "RemoteStation/DailySend.h"
#include "RemoteStation/RemoteStationModel.h"

AppRoleChangeHost::AppRoleChangeHost(AppModel &model, Scheduler::Services scheduler)
    : model_(model), scheduler_(std::move(scheduler)) {}

bool AppRoleChangeHost::isBackupBusy() const {
    return model_.isRunning() || model_.isPreparing();
}

bool AppRoleChangeHost::isRemoteStationSending() const {
    return station_ && station_->phase().kind == RemoteStationModel::Phase::Kind::sending;
}

bool AppRoleChangeHost::isRemoteSendScheduleEnabled() const {
    return station_ && station_->settings().scheduleEnabled;
}

void AppRoleChangeHost::switchOffRemoteSendSchedule() {
    if (station_)
        DailySend::switchOff(*station_, scheduler_);
}

void AppRoleChangeHost::removeDailyBackupJob() {
    Scheduler::remove(scheduler_);
}

void AppRoleChangeHost::relaunch() {
    model_.relaunch();
}
