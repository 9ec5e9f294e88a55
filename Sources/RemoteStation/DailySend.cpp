/*
 * Keeps a Remote Station's stored daily-send switch and the installed job in step, and starts a
 * send when the job's URL arrives. Switching on and setting a time install the job first and store
 * the outcome as the switch; switching off stores the switch first and removes the job after. An
 * arriving URL is checked against the stored switch before anything is sent, so a leftover job
 * alone starts nothing.
 */
#include "RemoteStation/DailySend.h"

#include "Admin/AdminLock.h"
#include "App/RunTrigger.h"
#include "App/RunURL.h"
#include "Platform/ScheduledJobs.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/TimeTexts.h"
#include "RemoteStation/RemoteStationModel.h"

#include <QFileInfo>

namespace {

// The job's own lines name what it starts.
Scheduler::Services jobServices(const Scheduler::Services &services) {
    // Works on a copy, so the caller's services keep their own job name.
    Scheduler::Services copy = services;
    copy.jobName = QStringLiteral("daily send");
    return copy;
}

// This copy, with the run URL, at the time.
bool installJob(const Scheduler::Services &services, qint64 hour, qint64 minute) {
    // An empty path is handed on as no path, not as an empty one.
    return Scheduler::install(
        services, hour, minute,
        services.thisCopyPath.isEmpty() ? std::nullopt : std::optional<QString>(services.thisCopyPath));
}

bool jobPresent(const Scheduler::Services &services) {
    const QFileInfo file(Scheduler::jobFilePath());
    // Any one trace counts as a job. A link whose target is gone does not exist for QFileInfo, so
    // links are asked about separately.
    return file.exists() || file.isSymLink() || Scheduler::isLoaded(services) ||
           (services.jobs && services.jobs->installed(Scheduler::label));
}

QString notSetUp(qint64 hour, qint64 minute) {
    return QStringLiteral("remote: daily send at ") + TimeTexts::scheduleTimeText(hour, minute) +
           QStringLiteral(" could not be set up — it stays OFF (see the schedule lines)");
}

} // namespace

QString DailySend::reason() {
    return RunTriggers::text(RunTrigger::schedule);
}

bool DailySend::setOn(RemoteStationModel &model, const Scheduler::Services &services, bool on) {
    const Scheduler::Services job = jobServices(services);
    const qint64 hour = model.settings().scheduleHour;
    const qint64 minute = model.settings().scheduleMinute;
    if (!on) {
        // Stored before the job is removed: should the job still fire, handleURL finds the switch
        // off and ignores it.
        model.updateSettings([](RemoteStationSettings &s) { s.scheduleEnabled = false; });
        Scheduler::remove(job);
        AdminLock::logSettingChange(QStringLiteral("remote: daily send OFF"));
        return true;
    }
    const bool installed = installJob(job, hour, minute);
    // Stores what came of the installation, not what was asked for, so the switch is on only with
    // a job behind it.
    model.updateSettings([installed](RemoteStationSettings &s) { s.scheduleEnabled = installed; });
    if (!installed) {
        // Off means no job: a half-installed one must not send at its old time.
        Scheduler::remove(job);
        AdminLock::logSettingChange(notSetUp(hour, minute));
        return false;
    }
    AdminLock::logSettingChange(QStringLiteral("remote: daily send ON at ") +
                                TimeTexts::scheduleTimeText(hour, minute));
    return true;
}

bool DailySend::setTime(RemoteStationModel &model, const Scheduler::Services &services, int hour,
                        int minute) {
    const Scheduler::Services job = jobServices(services);
    const bool installed = installJob(job, hour, minute);
    // One update for all three fields, so the new time never stands beside the old switch. Setting
    // 7:30 while the send is off stores 7, 30 and on, or 7, 30 and off when the installation
    // failed.
    model.updateSettings([hour, minute, installed](RemoteStationSettings &s) {
        s.scheduleHour = hour;
        s.scheduleMinute = minute;
        s.scheduleEnabled = installed;
    });
    if (!installed) {
        // An earlier job would otherwise still fire at the old time.
        Scheduler::remove(job);
        AdminLock::logSettingChange(notSetUp(hour, minute));
        return false;
    }
    AdminLock::logSettingChange(QStringLiteral("remote: daily send at ") +
                                TimeTexts::scheduleTimeText(hour, minute));
    return true;
}

void DailySend::bringInLine(const RemoteStationModel &model, const Scheduler::Services &services) {
    const Scheduler::Services job = jobServices(services);
    const RemoteStationSettings &settings = model.settings();
    // The switch stays on even when the installation fails here, unlike in setOn: the model is
    // only read.
    if (settings.scheduleEnabled) {
        // A failure is logged; the next start or the next change of the time tries again.
        installJob(job, settings.scheduleHour, settings.scheduleMinute);
        return;
    }
    // Looks first, so a start without any job does not run a removal.
    if (jobPresent(job))
        Scheduler::remove(job);
}

bool DailySend::switchOff(RemoteStationModel &model, const Scheduler::Services &services) {
    // With the switch already off nothing is stored and no job is looked for.
    if (!model.settings().scheduleEnabled)
        return false;
    model.updateSettings([](RemoteStationSettings &s) { s.scheduleEnabled = false; });
    Scheduler::remove(jobServices(services));
    return true;
}

void DailySend::handleURL(RemoteStationModel &model, const QString &url) {
    // Both must hold: a run URL with another trigger is ignored just as a foreign one is.
    const bool scheduled =
        RunURL::isRunURL(url) && RunTriggers::fromText(RunURL::triggerText(url)) == RunTrigger::schedule;
    if (!scheduled) {
        Log::shared().info(QStringLiteral("backup"),
                           QStringLiteral("ignored ") + LogEscape::escaped(url) +
                               QStringLiteral(" — this computer is a Remote Station"));
        return;
    }
    // The stored switch decides, not the fact that a job fired.
    if (!model.settings().scheduleEnabled) {
        // A job left from before the daily send was switched off.
        Log::shared().info(QStringLiteral("send"), QStringLiteral("ignored ") + LogEscape::escaped(url) +
                                                       QStringLiteral(" — the daily send is off"));
        return;
    }
    model.send(reason());
}
