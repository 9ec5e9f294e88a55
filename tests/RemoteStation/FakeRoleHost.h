/*
 * Answers a role change's questions from public flags that a test can set, and logs its requests
 * by name in one shared list.
 */
#pragma once

#include "RemoteStation/RoleChangeHost.h"

#include <QStringList>

// Records what a role change asks of the application.
class FakeRoleHost : public RoleChangeHost {
public:
    bool isBackupBusy() const override { return backupBusy; }
    bool isRemoteStationSending() const override { return sending; }
    bool isRemoteSendScheduleEnabled() const override { return sendSchedule; }
    void switchOffRemoteSendSchedule() override {
        // A later isRemoteSendScheduleEnabled() then answers false; the other two requests change
        // no flag.
        sendSchedule = false;
        calls << QStringLiteral("switchOffRemoteSendSchedule");
    }
    void removeDailyBackupJob() override { calls << QStringLiteral("removeDailyBackupJob"); }
    void relaunch() override { calls << QStringLiteral("relaunch"); }

    bool backupBusy = false;
    bool sending = false;
    bool sendSchedule = false;
    // In call order, repeats kept; questions leave no entry.
    QStringList calls;
};
