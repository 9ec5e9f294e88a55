#pragma once

#include "App/ScheduledAppCopy.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ArchiveSettings;
class ScheduledJobs;
class UserDefaults;
struct ScheduledJob;

// The daily backup is not timed inside the application: a per-user job runs this copy (or, in a job
// that names no copy, whatever the desktop has registered for the URL scheme) with the run URL
// every day at the stored time. The job is described by the property list under
// ~/Library/LaunchAgents, written as other stations expect it, and carried out by a systemd user
// timer. Main thread; every call into the system has a time limit.
namespace Scheduler {

inline const QString label = QStringLiteral("com.orlenza.Kestrune.schedule");
inline const QString bundleIdentifier = QStringLiteral("com.orlenza.Kestrune");
inline const QString siblingLabel = QStringLiteral("com.orlenza.vellomar.agent");
inline const QString siblingDomain = QStringLiteral("com.orlenza.Vellomar");
// Opens the run URL with the desktop's handler for the scheme, for a job that names no copy.
inline const QString gioPath = QStringLiteral("/usr/bin/gio");

struct Services {
    std::shared_ptr<ScheduledJobs> jobs;
    // This copy's program path.
    QString thisCopyPath;
    // Opens a defaults domain by name (null when it cannot be opened).
    std::function<std::shared_ptr<UserDefaults>(const QString &domain)> openDomain;
    // The process environment as "NAME=value" texts; the process's own when empty.
    std::optional<QStringList> environment;
    // What the job starts, as its log lines name it.
    QString jobName = QStringLiteral("daily backup");
};

// ~/Library/LaunchAgents/com.orlenza.Kestrune.schedule.plist and the sibling's job file.
QString jobFilePath();
QString siblingJobFilePath();

// The job's five keys: "Label", "ProgramArguments", "StartCalendarInterval", "RunAtLoad",
// "AssociatedBundleIdentifiers".
QVariantMap plist(int hour, int minute, const std::optional<QString> &appPath);
// What the system runs for the job: this copy with the run URL, or the desktop's handler.
ScheduledJob job(int hour, int minute, const std::optional<QString> &appPath);

// The application path after "-a" in the installed job.
std::optional<QString> scheduledAppPath();
std::optional<ScheduledAppCopy> installedCopy(const QString &thisApp);

bool isLoaded(const Services &services);
// Writes the job file and loads the job; true when both worked. An hour or minute outside a day
// installs nothing.
bool install(const Services &services, qint64 hour, qint64 minute, const std::optional<QString> &appPath);
void remove(const Services &services);
bool useThisCopy(const Services &services, const ArchiveSettings &settings);
// At start: brings the job in line with the settings, pins an unpinned job to this copy, then checks
// which copy it opens.
void upgradeToThisCopy(const Services &services, const ArchiveSettings &settings);
void checkScheduledCopy(const Services &services);

// The older application's own daily time, "HH:MM"; none when it has no enabled job.
std::optional<QString> siblingSchedule();
void turnOffSiblingSchedule(const Services &services);

} // namespace Scheduler
