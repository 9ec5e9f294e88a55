#pragma once

#include "App/Scheduler.h"

#include <QString>

class RemoteStationModel;

// A Remote Station's daily send. It is timed by the same per-user daily job as a Backup Station's
// backup: the job hands the run URL with the schedule trigger to the running copy, or starts this
// copy with it, and on a Remote Station that URL starts a send of every folder, as Send Now does.
// A computer has one role at a time, so the two roles share the one job; whichever role runs keeps
// it in line with its own settings. Main thread only.
namespace DailySend {

// The word the sends it starts are logged with.
QString reason();

// The daily-send toggle: stores the choice and installs or removes the job. Turning it on keeps it
// off when the job cannot be installed; returns false then (the error lines are in the log).
bool setOn(RemoteStationModel &model, const Scheduler::Services &services, bool on);
// The time sheet's Set: stores the time and turns the daily send on with the job at that time. When
// the job cannot be installed the time is kept and the daily send stays off; returns false then.
bool setTime(RemoteStationModel &model, const Scheduler::Services &services, int hour, int minute);
// At the start of a Remote Station: installs the job when the daily send is on (nothing changes when
// the same job is installed and loaded), removes any job when it is off, so that a job left by the
// Backup Station role never starts sends nobody asked for.
void bringInLine(const RemoteStationModel &model, const Scheduler::Services &services);
// Leaving the Remote Station role: switches the daily send off and removes the job. Returns whether
// it was on.
bool switchOff(RemoteStationModel &model, const Scheduler::Services &services);
// A URL that reached a Remote Station. The run URL with the schedule trigger starts a send while the
// daily send is on (a send under way is not started twice); every other URL is logged and ignored.
void handleURL(RemoteStationModel &model, const QString &url);

} // namespace DailySend
