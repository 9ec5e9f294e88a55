/*
 * Resets the application in two halves. The first, run on request, removes the login item, daily
 * schedule, admin password and history at once, collects a message for each step that failed, and
 * leaves a marker file instead of clearing the settings. The second, at the next launch, finds the
 * marker, clears the settings and retires it. What that half did is kept in a process-wide state
 * until logFactoryResetOutcome writes it to the log.
 */
#include "Admin/FactoryReset.h"

#include "Admin/AdminPasswordStore.h"
#include "Admin/KeychainAdminPasswordStore.h"
#include "Admin/LegacySettings.h"
#include "Platform/Clock.h"
#include "Platform/LoginItem.h"
#include "Platform/Platform.h"
#include "Platform/ScheduledJobs.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/RunRecord.h"

#include <BuildInfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kCategory = QStringLiteral("admin");

// What the launch half did, kept until logging is set up.
struct LaunchState {
    // Empty means no reset was completed in this launch; 0 means one was, but there were no stored
    // settings.
    std::optional<qint64> keyCount;
    // Lines about the marker that could not be deleted: (is error, text).
    QList<QPair<bool, QString>> markerLines;
};

LaunchState &launchState() {
    static LaunchState state;
    return state;
}

QString applicationSupportFolder() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Kestrune");
}

bool pathExists(const QString &path) {
    // exists() follows links and reports a dangling one as absent, so links are tested separately.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void turnOffOpenAtLogin(LoginItem &loginItem, QStringList &problems) {
    if (loginItem.status() != LoginItem::Status::enabled) {
        Log::shared().info(kCategory, QStringLiteral("reset to factory: open at login was already off"));
        return;
    }
    const OperationResult result = loginItem.turnOff();
    if (result.ok)
        Log::shared().info("app", QStringLiteral("open at login off"));
    else
        Log::shared().error(
            "app",
            QStringLiteral("open at login unregister failed: %1").arg(LogEscape::escaped(result.errorText)));
    // The final state decides, not the result of the call: a failed turnOff that still left the
    // item off is logged but not reported as a problem.
    if (loginItem.status() == LoginItem::Status::enabled)
        problems << QStringLiteral(
            "Open at login couldn't be removed (see ~/.config/autostart/kestrune.desktop).");
}

void removeDailySchedule(ScheduledJobs &jobs, QStringList &problems) {
    const QString label = dailyScheduleLabel();
    const OperationResult removed = jobs.remove(label);
    if (!removed.ok)
        Log::shared().error(kCategory,
                            QStringLiteral("reset to factory: removing the daily schedule failed: %1")
                                .arg(LogEscape::escaped(removed.errorText)));
    // The file is also deleted directly, which covers a remove() that failed or left it behind.
    const QString plist = dailySchedulePlistPath();
    if (pathExists(plist))
        QFile::remove(plist);
    // Success needs both the job and its file to be gone, whatever remove() answered.
    if (jobs.installed(label).has_value() || pathExists(plist)) {
        Log::shared().error(
            kCategory,
            QStringLiteral("reset to factory: the daily schedule (%1) is still installed").arg(label));
        problems << QStringLiteral("The daily backup schedule couldn't be removed.");
        return;
    }
    Log::shared().info(kCategory,
                       QStringLiteral("reset to factory: daily schedule removed (or there was none)"));
}

void removeAdminPassword(AdminPasswordStore &store, QStringList &problems) {
    // The answer of save() is not used; the load that follows decides. Only a clear notFound
    // counts as removed, so a store that cannot answer is reported as a problem too.
    store.save(std::nullopt);
    const AdminPasswordLoad check = store.load();
    if (check.status == AdminPasswordLoad::Status::notFound) {
        Log::shared().info(kCategory,
                           QStringLiteral("reset to factory: admin password removed (or there was none)"));
        return;
    }
    if (check.status == AdminPasswordLoad::Status::found)
        Log::shared().error(kCategory,
                            QStringLiteral("reset to factory: the admin password is still in the keyring"));
    else
        Log::shared().error(kCategory,
                            QStringLiteral("reset to factory: can't tell whether the admin password is "
                                           "gone (%1)")
                                .arg(LogEscape::escaped(check.errorText)));
    problems << QStringLiteral("The admin password couldn't be removed from the keyring.");
}

void removeHistory(QStringList &problems) {
    const QString path = RunRecord::historyFilePath();
    if (!pathExists(path))
        return;
    // Removing through an object rather than the static call keeps the error text for the log. A
    // history that never existed returns above without a word.
    QFile file(path);
    if (file.remove()) {
        Log::shared().info(kCategory, QStringLiteral("reset to factory: backup history removed"));
        return;
    }
    Log::shared().error(
        kCategory, QStringLiteral("reset to factory: history.json not removed: %1").arg(file.errorString()));
    problems << QStringLiteral("The backup history couldn't be removed.");
}

bool writeMarker(const QDateTime &now, QStringList &problems) {
    const QString path = factoryResetMarkerPath();
    QString error;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("the folder could not be created");
    } else {
        // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed
        // write leaves no half-written marker.
        QSaveFile file(path);
        // The time is converted to UTC, which is why the offset can be a fixed +0000. The launch
        // half tests only that the marker exists and never reads this text.
        const QByteArray text =
            "requested " + now.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + " +0000\n";
        // A short write counts as a failure: commit() is then skipped and the temporary file is
        // discarded.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            error = file.errorString();
    }
    if (error.isEmpty()) {
        Log::shared().info(kCategory,
                           QStringLiteral("reset to factory: settings will be cleared when Kestrune "
                                          "starts again"));
        return true;
    }
    Log::shared().error(
        kCategory,
        QStringLiteral("reset to factory: couldn't write %1: %2 — settings NOT cleared").arg(path, error));
    problems << QStringLiteral(
        "The settings couldn't be scheduled for clearing, so they were left as they are.");
    return false;
}

// Deletes the marker; when that fails it is renamed aside, so a later launch does not clear the
// settings again (the person may have set the application up anew by then).
void retireMarker(const QString &path, const QDateTime &now) {
    auto &lines = launchState().markerLines;
    // A directory in the marker's place is not deleted but goes on to the rename.
    if (!QFileInfo(path).isDir() && QFile::remove(path))
        return;
    // For example ".done-20300102-030405" for 03:04:05 UTC on 2 January 2030. The renamed file no
    // longer has the path that the launch half looks for, and the time keeps it apart from markers
    // set aside earlier.
    const QString aside =
        path + QStringLiteral(".done-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(path, aside)) {
        lines.append(
            {false, QStringLiteral("reset to factory: the marker %1 couldn't be deleted, so it was renamed "
                                   "to %2")
                        .arg(path, aside)});
        return;
    }
    lines.append(
        {true, QStringLiteral("reset to factory: the marker %1 couldn't be deleted or renamed — settings "
                              "will be cleared again at the next launch")
                   .arg(path)});
}

} // namespace

FactoryResetServices FactoryResetServices::fromPlatform(const Platform &platform) {
    FactoryResetServices services;
    services.loginItem = platform.loginItem;
    services.scheduledJobs = platform.scheduledJobs;
    // Wraps the platform's password store just as AdminLock::make does, so the reset addresses the
    // same kind of record as the lock.
    services.passwordStore = std::make_shared<KeychainAdminPasswordStore>(platform.passwordStore);
    services.clock = platform.clock;
    return services;
}

QString factoryResetMarkerPath() {
    // Both halves take the path from here; if they differed, the request would never be found at
    // the next launch.
    return applicationSupportFolder() + QStringLiteral("/factory-reset-pending");
}

QString dailyScheduleLabel() {
    // Names both the job and its file: an identifier "a.b" gives the label "a.b.schedule" and the
    // file "a.b.schedule.plist".
    return QString::fromUtf8(BuildInfo::bundleIdentifier) + QStringLiteral(".schedule");
}

QString dailySchedulePlistPath() {
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/") + dailyScheduleLabel() +
           QStringLiteral(".plist");
}

FactoryResetOutcome performFactoryReset(const FactoryResetServices &services) {
    FactoryResetOutcome outcome;
    Log::shared().info(kCategory,
                       QStringLiteral("RESET TO FACTORY requested: removing settings, open at login, daily "
                                      "schedule, admin password, history; keeping backups, logs, SSH key"));
    // A service that is not set skips its step without adding a problem. The steps are
    // independent, so a failure in one does not stop those after it.
    if (services.loginItem)
        turnOffOpenAtLogin(*services.loginItem, outcome.problems);
    if (services.scheduledJobs)
        removeDailySchedule(*services.scheduledJobs, outcome.problems);
    if (services.passwordStore)
        removeAdminPassword(*services.passwordStore, outcome.problems);
    removeHistory(outcome.problems);
    const QDateTime now = services.clock ? services.clock->now() : QDateTime::currentDateTimeUtc();
    // The settings themselves are still untouched when this returns; without the marker the next
    // launch leaves them alone.
    outcome.markerWritten = writeMarker(now, outcome.problems);
    return outcome;
}

void completePendingFactoryReset(UserDefaults &defaults) {
    const QString marker = factoryResetMarkerPath();
    if (!pathExists(marker))
        return;
    // Counted before the clearing, after which the number would be lost.
    const qint64 count = defaults.storedValues().size();
    defaults.removeDomain();
    // Has to follow removeDomain(), which would otherwise erase this value along with the rest.
    defaults.set(QStringLiteral("importedFromVellomar"), true);
    // Retired only after the clearing: if the process ends in between, the marker is still there
    // and the next launch clears again rather than losing the request.
    retireMarker(marker, QDateTime::currentDateTimeUtc());
    launchState().keyCount = count;
}

void completePendingFactoryReset() {
    // Leaves before the settings are opened on an ordinary launch. The overload repeats the test
    // because it can also be called directly.
    if (!pathExists(factoryResetMarkerPath()))
        return;
    const auto defaults = UserDefaults::openStandard(QString::fromUtf8(BuildInfo::bundleIdentifier));
    completePendingFactoryReset(*defaults);
}

std::optional<qint64> completedFactoryResetKeyCount() {
    return launchState().keyCount;
}

void logFactoryResetOutcome(UserDefaults *legacySuite) {
    LaunchState &state = launchState();
    // These lines come before the test of keyCount and are cleared once written, so a second call
    // does not repeat them. The count itself stays available to completedFactoryResetKeyCount.
    for (const auto &[isError, text] : std::as_const(state.markerLines)) {
        if (isError)
            Log::shared().error(kCategory, text);
        else
            Log::shared().info(kCategory, text);
    }
    state.markerLines.clear();
    if (!state.keyCount)
        return;
    Log::shared().info(kCategory,
                       QStringLiteral("reset to factory done — settings cleared (%1 keys), starting as a "
                                      "new computer")
                           .arg(*state.keyCount));
    // Logged only after a completed reset, and only if the caller passed the old settings and they
    // still list folders.
    if (legacySuite && !LegacySettings::snapshot(*legacySuite).folders.isEmpty())
        Log::shared().info(kCategory,
                           QStringLiteral("reset to factory: the old Vellomar's setup was NOT imported (it "
                                          "can still be brought over with Transfer Settings)"));
}

void resetFactoryResetLaunchState() {
    // Forgets both the count and any unwritten marker lines, as in a process that has just
    // started.
    launchState() = LaunchState();
}
