#include "UI/App/AppRoleChangeHost.h"

#include "App/AppModel.h"

AppRoleChangeHost::AppRoleChangeHost(AppModel &model, Scheduler::Services scheduler)
    : model_(model), scheduler_(std::move(scheduler)) {}

bool AppRoleChangeHost::isBackupBusy() const {
    return model_.isRunning() || model_.isPreparing();
}

bool AppRoleChangeHost::isRemoteStationSending() const {
    return false;
}

bool AppRoleChangeHost::isRemoteSendScheduleEnabled() const {
    return false;
}

void AppRoleChangeHost::switchOffRemoteSendSchedule() {}

void AppRoleChangeHost::removeDailyBackupJob() {
    Scheduler::remove(scheduler_);
}

void AppRoleChangeHost::relaunch() {
    model_.relaunch();
}
