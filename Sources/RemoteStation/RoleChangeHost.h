#pragma once

// What a role change needs of the rest of the application: whether work is running, the daily
// schedules of both roles, and the relaunch.
class RoleChangeHost {
public:
    virtual ~RoleChangeHost() = default;

    // A backup is running or being prepared.
    virtual bool isBackupBusy() const = 0;
    // A Remote Station is sending (false where there is no Remote Station model).
    virtual bool isRemoteStationSending() const = 0;
    // The Remote Station's daily send is switched on (false where there is no Remote Station model).
    virtual bool isRemoteSendScheduleEnabled() const = 0;
    // Switches the daily send off, stores the Remote Station's settings and removes its daily job.
    virtual void switchOffRemoteSendSchedule() = 0;
    // Removes the daily backup job from the system.
    virtual void removeDailyBackupJob() = 0;
    // Marks the application as relaunching, starts it again once this process has ended and quits.
    virtual void relaunch() = 0;
};
