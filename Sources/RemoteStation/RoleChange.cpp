/*
 * Takes a role change from the first request to the relaunch, one step per call, with the state
 * between steps held in optional members. requestChange() starts the administrator check on a
 * separate thread, and its reply comes back as a queued call to finishAdministratorCheck(), which
 * fills confirming_. confirm() moves that role to confirmed_, and sheetClosed() hands it to
 * applyRole(), which stores the role, switches off the old role's schedule and relaunches. Reasons
 * for not going on are kept in refusal_ until dismissRefusal() clears them.
 */
#include "RemoteStation/RoleChange.h"

#include "Platform/AdminAuthorizer.h"
#include "QuorLog/Log.h"
#include "Records/TimeTexts.h"
#include "RemoteStation/RoleChangeHost.h"
#include "RemoteStation/StationRoleStore.h"
#include "Settings/ArchiveSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <thread>

namespace {

const QString kRoleChangeCategory = QStringLiteral("admin");

void logRoleChange(const QString &message) {
    Log::shared().info(kRoleChangeCategory, message);
}

} // namespace

RoleChange::RoleChange(StationRole currentRole, RoleChangeHost &host, ArchiveSettings *settings,
                       StationRoleStore &store, std::shared_ptr<AdminAuthorizer> authorizer, QObject *parent)
    : QObject(parent), currentRole_(currentRole), host_(host), settings_(settings), store_(store),
      authorizer_(std::move(authorizer)) {}

RoleChange::~RoleChange() = default;

void RoleChange::requestChange() {
    // One administrator dialog at a time.
    if (checking_)
        return;
    // Fixed before the check starts, so the reply is matched with the role that was asked for.
    const StationRole requested = StationRoles::other(currentRole_);
    if (host_.isBackupBusy()) {
        refuse(backupRunningRefusal);
        return;
    }
    if (host_.isRemoteStationSending()) {
        refuse(sendingRefusal);
        return;
    }
    logRoleChange(QStringLiteral("change role: asking for an administrator first"));
    checking_ = true;
    emit checkingChanged();

    // The thread gets copies only: the shared pointer keeps the authorizer alive while it asks,
    // and the guard turns null if this object is destroyed meanwhile. The thread passes the guard
    // on without looking at it.
    QPointer<RoleChange> guard(this);
    std::shared_ptr<AdminAuthorizer> authorizer = authorizer_;
    std::thread([guard, authorizer, requested]() {
        const AdminAuthorizer::Answer reply =
            authorizer ? authorizer->ask(adminPrompt) : AdminAuthorizer::Answer{};
        // Posted to the application object, not to this one, which may be gone by then. The guard
        // is tested inside the queued call, on the application's thread, where nothing can delete
        // the object between the test and the use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, requested, reply]() {
                if (guard)
                    guard->finishAdministratorCheck(requested, reply);
            },
            Qt::QueuedConnection);
    }).detach();
}

void RoleChange::finishAdministratorCheck(StationRole role, const AdminAuthorizer::Answer &reply) {
    // Cleared before the reply is looked at, so "Change Role…" works again after a cancelled or
    // failed check too.
    checking_ = false;
    emit checkingChanged();
    if (!reply.confirmed) {
        logRoleChange(
            QStringLiteral("change role: administrator check cancelled or failed — role unchanged"));
        // The person's own "no" needs no answer; a check that could not run says why.
        if (reply.couldNotAsk)
            refuse(couldNotAskRefusal(*reply.couldNotAsk));
        return;
    }
    logRoleChange(QStringLiteral("change role: administrator check passed"));
    confirming_ = role;
    emit confirmingChanged();
}

QString RoleChange::confirmationText(StationRole to) const {
    if (to == StationRole::backupStation)
        return QStringLiteral(
            "This computer will stop sending its folders. Its daily send will be switched off. Its "
            "settings are kept and come back if you switch back. Kestrune restarts as a Backup "
            "Station.");
    // Without settings the count stays 0 and the schedule off, so the text says "0 remote
    // stations." and has no sentence about a daily backup. One enabled source gives "1 remote
    // station.", three give "3 remote stations."
    qint64 enabledSources = 0;
    bool scheduleOn = false;
    QString time;
    if (settings_) {
        for (const SlotID &id : settings_->sourceIDs()) {
            if (settings_->slot(id).enabled)
                ++enabledSources;
        }
        scheduleOn = settings_->scheduleEnabled();
        time = scheduleTimeText(settings_->scheduleHour(), settings_->scheduleMinute());
    }
    QString text = QStringLiteral("This computer will stop collecting from ") +
                   QString::number(enabledSources) + QStringLiteral(" remote station") +
                   (enabledSources == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
    if (scheduleOn)
        text += QStringLiteral(" Its daily ") + time + QStringLiteral(" backup will be switched off.");
    text += QStringLiteral(
        " Its settings are kept and come back if you switch back. Kestrune restarts as a Remote "
        "Station.");
    return text;
}

void RoleChange::confirm() {
    if (!confirming_)
        return;
    // Set before the signal goes out: if a listener closes the sheet at once, sheetClosed()
    // already finds the confirmed role. cancel() leaves confirmed_ alone, so closing the sheet
    // after it changes nothing.
    confirmed_ = confirming_;
    confirming_.reset();
    emit confirmingChanged();
}

void RoleChange::cancel() {
    if (!confirming_)
        return;
    confirming_.reset();
    emit confirmingChanged();
}

void RoleChange::sheetClosed() {
    if (!confirmed_)
        return;
    const StationRole role = *confirmed_;
    // Emptied before the role is applied, so a second close of the sheet does not apply it again.
    confirmed_.reset();
    applyRole(role);
}

void RoleChange::dismissRefusal() {
    if (!refusal_)
        return;
    refusal_.reset();
    emit refusalChanged();
}

bool RoleChange::applyRole(StationRole role) {
    const StationRole old = currentRole_;
    // The new role is stored and read back first: if that fails, the old role keeps its schedule and
    // the application keeps running as it is.
    const OperationResult stored = store_.write(role);
    if (!stored.ok) {
        Log::shared().error(kRoleChangeCategory,
                            QStringLiteral("change role: the new role could not be saved — ") +
                                stored.errorText + QStringLiteral(" — role unchanged"));
        // Set here rather than through refuse(), as the failure is already logged as an error.
        refusal_ = QStringLiteral("The new role could not be saved (%1). Nothing was changed.")
                       .arg(stored.errorText);
        emit refusalChanged();
        return false;
    }
    // Only the schedule of the role being left is touched, and only when it is on. The host also
    // removes the daily job of this one; for the backup schedule below, the setting and the job
    // are switched off in two separate calls.
    if (old == StationRole::remoteStation && host_.isRemoteSendScheduleEnabled()) {
        host_.switchOffRemoteSendSchedule();
        logRoleChange(QStringLiteral("daily send schedule switched off (leaving the Remote Station role)"));
    }
    if (old == StationRole::backupStation && settings_ && settings_->scheduleEnabled()) {
        settings_->setScheduleEnabled(false);
        host_.removeDailyBackupJob();
        logRoleChange(QStringLiteral("daily backup schedule switched off (leaving the Backup Station role)"));
    }
    logRoleChange(QStringLiteral("ROLE CHANGED: ") + StationRoles::displayName(old) + QStringLiteral(" → ") +
                  StationRoles::displayName(role));
    // Comes last, once the role is stored and the old schedule is off. currentRole_ keeps the old
    // role here; the new one counts from the next start.
    host_.relaunch();
    return true;
}

QString RoleChange::scheduleTimeText(qint64 hour, qint64 minute) {
    return TimeTexts::scheduleTimeText(hour, minute);
}

void RoleChange::refuse(const QString &text) {
    logRoleChange(QStringLiteral("change role refused: ") + text);
    refusal_ = text;
    emit refusalChanged();
}
