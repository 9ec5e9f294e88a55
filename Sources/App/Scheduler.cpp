/*
 * Keeps two descriptions of one daily job in step: a property list on disk and a job held by the
 * system's job service. install() writes the file first and then hands the job to the service, and
 * remove() takes both away. The file is also the record of which copy the job opens:
 * scheduledAppPath() reads it back, installedCopy() classifies the result and checkScheduledCopy()
 * reports it. upgradeToThisCopy() ties these together from the stored settings. No state is held
 * between calls, so each call reads the disk and the service afresh.
 */
#include "App/Scheduler.h"

#include "App/RunURL.h"
#include "Notices/Notifier.h"
#include "Platform/PropertyList.h"
#include "Platform/RegularFiles.h"
#include "Platform/ScheduledJob.h"
#include "Platform/ScheduledJobs.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/ArchiveSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

const QString kSchedulerCategory = QStringLiteral("schedule");
const QString kNoPath = QStringLiteral("whichever copy the desktop picks (no path)");
// Posting and removing use this same id, so a later check that finds the job opening this copy
// withdraws the earlier notice.
const QString kCopyNotice = QStringLiteral("schedule-copy");

void info(const QString &message) {
    Log::shared().info(kSchedulerCategory, message);
}

void error(const QString &message) {
    Log::shared().error(kSchedulerCategory, message);
}

QString launchAgentsFolder() {
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents");
}

std::optional<QVariantMap> readDictionary(const QString &path) {
    // A job file is small; anything larger, and anything but a regular file, is not one.
    const std::optional<QByteArray> bytes = RegularFiles::readAll(path, 1024 * 1024);
    if (!bytes)
        return std::nullopt;
    return PropertyList::parse(*bytes);
}

// exists() follows symbolic links and is false for a dangling one, so the link itself is tested
// too. A job file that is a broken link therefore still counts as present and gets removed or
// replaced.
bool pathOrLinkExists(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Standardized, with symbolic links resolved as far as the path exists.
QString resolved(const QString &path) {
    // canonicalFilePath() is empty for a path that does not exist. The cleaned text is used then,
    // so two spellings of a vanished copy, such as "/opt/a/../k" and "/opt/k", still compare
    // equal.
    const QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// A supplied list replaces the process environment entirely, even when it has no entries. The "="
// is part of the prefix, so a variable whose name merely begins with this one does not match.
bool environmentHas(const Scheduler::Services &services, const QString &name) {
    if (services.environment) {
        for (const QString &entry : *services.environment) {
            if (entry.startsWith(name + QLatin1Char('=')))
                return true;
        }
        return false;
    }
    return QProcessEnvironment::systemEnvironment().contains(name);
}

} // namespace

QString Scheduler::jobFilePath() {
    return launchAgentsFolder() + QLatin1Char('/') + label + QStringLiteral(".plist");
}

QString Scheduler::siblingJobFilePath() {
    return launchAgentsFolder() + QLatin1Char('/') + siblingLabel + QStringLiteral(".plist");
}

// The order of the arguments matters: scheduledAppPath() finds the copy as the item right after
// "-a". Without a path the "-a" is left out too, which is how an unpinned job is recognized later.
// install() also compares this map with the parsed file, so a changed key or value makes it
// rewrite jobs already installed.
QVariantMap Scheduler::plist(int hour, int minute, const std::optional<QString> &appPath) {
    QVariantList arguments{QStringLiteral("/usr/bin/open"), QStringLiteral("-g")};
    if (appPath)
        arguments << QStringLiteral("-a") << *appPath;
    arguments << RunURL::scheduleURL;
    return QVariantMap{
        {QStringLiteral("Label"), label},
        {QStringLiteral("ProgramArguments"), arguments},
        {QStringLiteral("StartCalendarInterval"),
         QVariantMap{{QStringLiteral("Hour"), qint64(hour)}, {QStringLiteral("Minute"), qint64(minute)}}},
        {QStringLiteral("RunAtLoad"), false},
        {QStringLiteral("AssociatedBundleIdentifiers"), QVariantList{bundleIdentifier}},
    };
}

// The counterpart of plist() for the job service. Both must be given the same hour, minute and
// path, because install() treats the job as current only when both match.
ScheduledJob Scheduler::job(int hour, int minute, const std::optional<QString> &appPath) {
    ScheduledJob job;
    job.label = label;
    job.hour = hour;
    job.minute = minute;
    if (appPath) {
        job.program = *appPath;
        job.arguments = {RunURL::scheduleURL};
    } else {
        job.program = gioPath;
        job.arguments = {QStringLiteral("open"), RunURL::scheduleURL};
    }
    return job;
}

// For the arguments open, -g, -a, /opt/k and the URL, "-a" is at index 2 and the result is item 3.
// An unreadable file, a list holding anything but strings, or an "-a" with nothing after it gives
// none, the same answer as for a job that names no copy.
std::optional<QString> Scheduler::scheduledAppPath() {
    const std::optional<QVariantMap> dictionary = readDictionary(jobFilePath());
    if (!dictionary)
        return std::nullopt;
    const QVariant value = dictionary->value(QStringLiteral("ProgramArguments"));
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList arguments;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        arguments << item.toString();
    }
    const qsizetype a = arguments.indexOf(QStringLiteral("-a"));
    if (a < 0 || a + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(a + 1);
}

// None means there is no job file at all, whereas a file without a usable path is unpinned. Paths
// are compared resolved, so a link to this program counts as this copy, but the returned path
// stays as the job has it.
std::optional<ScheduledAppCopy> Scheduler::installedCopy(const QString &thisApp) {
    if (!pathOrLinkExists(jobFilePath()))
        return std::nullopt;
    const std::optional<QString> path = scheduledAppPath();
    if (!path)
        return ScheduledAppCopy::unpinned();
    if (resolved(*path) == resolved(thisApp))
        return ScheduledAppCopy::thisCopy();
    return pathOrLinkExists(*path) ? ScheduledAppCopy::other(*path) : ScheduledAppCopy::missing(*path);
}

bool Scheduler::isLoaded(const Services &services) {
    return services.jobs && services.jobs->isLoaded(label);
}

bool Scheduler::install(const Services &services, qint64 hour, qint64 minute,
                        const std::optional<QString> &appPath) {
    const QString path = jobFilePath();
    // Checked as 64-bit values before the narrowing to int below, so an oversized stored number
    // cannot wrap into a valid time.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        error(
            QStringLiteral("could not write %1: %2:%3 is not a time of day").arg(path).arg(hour).arg(minute));
        return false;
    }
    const QVariantMap dictionary = plist(int(hour), int(minute), appPath);
    const ScheduledJob systemJob = job(int(hour), int(minute), appPath);
    // Nothing is rewritten or reloaded when the file, the loaded state and the service's job all
    // match already. isLoaded() is false without a job service, so its place before the
    // installed() call also guards that pointer.
    if (readDictionary(path) == dictionary && isLoaded(services) &&
        services.jobs->installed(label) == systemJob)
        return true;

    // Stays empty as long as each step works; its text is both the test for failure and the reason
    // logged.
    QString failure;
    if (!QDir().mkpath(launchAgentsFolder())) {
        failure = QStringLiteral("the folder %1 could not be created").arg(launchAgentsFolder());
    } else {
        const QByteArray data = PropertyList::toXml(dictionary);
        if (data.isEmpty())
            failure = QStringLiteral("the job could not be serialized");
        else
            RegularFiles::save(path, data, &failure, RegularFiles::Access::usual);
    }
    if (!failure.isEmpty()) {
        error(QStringLiteral("could not write %1: %2").arg(path, failure));
        return false;
    }

    // The file is already in place here and remains if loading fails. A later call with the same
    // values does not stop at the early return while the service lacks this job, so it tries both
    // steps again.
    const OperationResult loaded = services.jobs ? services.jobs->install(systemJob)
                                                 : OperationResult::failure(QStringLiteral("no job service"));
    if (!loaded.ok) {
        error(QStringLiteral("systemctl --user enable failed (%1) — %2")
                  .arg(loaded.status)
                  .arg(LogEscape::escaped(loaded.errorText)));
        return false;
    }
    info(QStringLiteral("%1 installed for %2:%3 — opens %4")
             .arg(services.jobName, twoDigits(hour), twoDigits(minute), appPath ? *appPath : kNoPath));
    return true;
}

// The service is told first and even when no file exists, since a job can be loaded without one.
// The log line appears only if there was a file to delete.
void Scheduler::remove(const Services &services) {
    if (services.jobs)
        services.jobs->remove(label);
    const QString path = jobFilePath();
    if (!pathOrLinkExists(path))
        return;
    QFile::remove(path);
    info(services.jobName + QStringLiteral(" removed"));
}

bool Scheduler::useThisCopy(const Services &services, const ArchiveSettings &settings) {
    // Logged before install(), which overwrites the file that the old path is read from.
    info(QStringLiteral("Use This Copy clicked — was: %1")
             .arg(scheduledAppPath().value_or(QStringLiteral("no path"))));
    return install(services, settings.scheduleHour(), settings.scheduleMinute(), services.thisCopyPath);
}

void Scheduler::upgradeToThisCopy(const Services &services, const ArchiveSettings &settings) {
    const bool fileExists = pathOrLinkExists(jobFilePath());
    if (!settings.scheduleEnabled()) {
        // Either half alone is enough to clean up: a file with no loaded job, or a loaded job
        // whose file is gone.
        if (fileExists || isLoaded(services))
            remove(services);
        return;
    }
    // A job file that names no copy is an unpinned job.
    const std::optional<QString> scheduledPath = fileExists ? scheduledAppPath() : std::nullopt;
    // Pinning applies only to an existing file that names no copy, and is left out when this
    // variable is set. Such a job is then reinstalled still unpinned.
    const bool pinningDue = !environmentHas(services, QStringLiteral("XCTestConfigurationFilePath")) &&
                            fileExists && !scheduledPath;
    // A missing file or a due pinning takes this copy's path; otherwise the job keeps the path it
    // has, even another copy's or one that no longer exists. Moving such a job here is left to
    // useThisCopy().
    const std::optional<QString> appPath =
        (!fileExists || pinningDue) ? std::optional<QString>(services.thisCopyPath) : scheduledPath;
    const bool installed = install(services, settings.scheduleHour(), settings.scheduleMinute(), appPath);
    if (pinningDue) {
        if (installed)
            info(QStringLiteral(
                     "upgraded the daily schedule to open this copy: %1 (was: the desktop picks a copy)")
                     .arg(services.thisCopyPath));
        else
            error(QStringLiteral(
                      "could not upgrade the daily schedule to open this copy — installed job opens: %1")
                      .arg(scheduledAppPath().value_or(kNoPath)));
    }
    // Runs after install() because it reads the file back, and so reports what is really on disk,
    // whether or not the installation worked.
    checkScheduledCopy(services);
}

void Scheduler::checkScheduledCopy(const Services &services) {
    const std::optional<ScheduledAppCopy> copy = installedCopy(services.thisCopyPath);
    if (!copy)
        return;
    switch (copy->kind) {
    case ScheduledAppCopy::Kind::thisCopy:
        info(QStringLiteral("schedule opens this copy: %1").arg(services.thisCopyPath));
        Notifier::remove(kCopyNotice);
        return;
    case ScheduledAppCopy::Kind::unpinned:
        info(QStringLiteral(
            "schedule has no app path (set by an older build) — the desktop picks which copy opens"));
        return;
    case ScheduledAppCopy::Kind::other:
        info(QStringLiteral("schedule opens another copy: %1 (this copy: %2)")
                 .arg(LogEscape::escaped(copy->path), services.thisCopyPath));
        return;
    case ScheduledAppCopy::Kind::missing:
        error(QStringLiteral(
                  "schedule opens a copy that no longer exists: %1 — the daily backup will not start")
                  .arg(LogEscape::escaped(copy->path)));
        Notifier::post(
            kCopyNotice, QStringLiteral("The daily backup can’t start"),
            QStringLiteral("It opens a copy of Kestrune that no longer exists. Open Advanced ▸ This "
                           "App ▸ Use This Copy."));
        return;
    }
}

std::optional<QString> Scheduler::siblingSchedule() {
    const std::optional<QVariantMap> dictionary = readDictionary(siblingJobFilePath());
    if (!dictionary)
        return std::nullopt;
    const QVariant disabled = dictionary->value(QStringLiteral("Disabled"));
    if (disabled.typeId() == QMetaType::Bool && disabled.toBool())
        return std::nullopt;
    const QVariant interval = dictionary->value(QStringLiteral("StartCalendarInterval"));
    if (interval.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap times = interval.toMap();
    qint64 parts[2] = {0, 0};
    const QString keys[2] = {QStringLiteral("Hour"), QStringLiteral("Minute")};
    // A part whose key is absent stays 0, so an Hour of 7 alone gives "07:00". A value that is not
    // an integer, under whatever key, means no time is returned.
    for (const auto &[key, value] : times.asKeyValueRange()) {
        if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::ULongLong)
            return std::nullopt;
        for (int i = 0; i < 2; ++i) {
            if (key == keys[i])
                parts[i] = value.toLongLong();
        }
    }
    return twoDigits(parts[0]) + QLatin1Char(':') + twoDigits(parts[1]);
}

// Removes the loaded job, its file and then the stored schedule settings. The settings step is
// passed over when no opener was supplied or the domain cannot be opened.
void Scheduler::turnOffSiblingSchedule(const Services &services) {
    if (services.jobs)
        services.jobs->remove(siblingLabel);
    QFile::remove(siblingJobFilePath());
    if (services.openDomain) {
        if (const std::shared_ptr<UserDefaults> suite = services.openDomain(siblingDomain)) {
            for (const QString &key :
                 {QStringLiteral("prefDidSetSchedule"), QStringLiteral("prefDailyScheduledTime2"),
                  QStringLiteral("prefNextScheduledLaunchctlTime"),
                  QStringLiteral("prefNextScheduledLaunchctlTimeDisplayString")})
                suite->remove(key);
        }
    }
    info(QStringLiteral("turned off Vellomar's own daily backup"));
}
