#pragma once

#include "App/Scheduler.h"
#include "RemoteStation/RoleChangeHost.h"

class AppModel;
class RemoteStationModel;

// What a role change needs of the running application: the model's run state, the daily schedule
// and the relaunch. The Remote Station's send state joins when its model exists.
class AppRoleChangeHost : public RoleChangeHost {
public:
    AppRoleChangeHost(AppModel &model, Scheduler::Services scheduler);
    // The Remote Station's model, on a Remote Station.
    void setRemoteStation(RemoteStationModel *station) { station_ = station; }

    bool isBackupBusy() const override;
    bool isRemoteStationSending() const override;
    bool isRemoteSendScheduleEnabled() const override;
    void switchOffRemoteSendSchedule() override;
    void removeDailyBackupJob() override;
    void relaunch() override;

private:
    AppModel &model_;
    Scheduler::Services scheduler_;
    RemoteStationModel *station_ = nullptr;
};
