#pragma once

#include "Platform/AdminAuthorizer.h"
#include "RemoteStation/StationRole.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ArchiveSettings;
class RoleChangeHost;
class StationRoleStore;

// The change of this computer's role, as the role section drives it: refusals while work runs,
// an administrator's confirmation, the confirmation sheet, switching off the old role's daily
// schedule, storing the new role and relaunching. Main thread only; the administrator check runs
// on a thread of its own that touches nothing here.
class RoleChange : public QObject {
    Q_OBJECT
public:
    static inline const QString adminPrompt =
        QStringLiteral("Kestrune needs an administrator to change this computer's role.");
    static inline const QString backupRunningRefusal =
        QStringLiteral("A backup is running. Change the role when it has finished.");
    static inline const QString sendingRefusal =
        QStringLiteral("Files are being sent. Change the role when that has finished.");

    // `settings` may be null where there are no backup settings to read.
    RoleChange(StationRole currentRole, RoleChangeHost &host, ArchiveSettings *settings,
               StationRoleStore &store, std::shared_ptr<AdminAuthorizer> authorizer,
               QObject *parent = nullptr);
    ~RoleChange() override;

    StationRole currentRole() const { return currentRole_; }
    // The role whose confirmation sheet is up.
    std::optional<StationRole> confirming() const { return confirming_; }
    // The alert's reason when the administrator check could not run at all.
    static QString couldNotAskRefusal(const QString &why) {
        return QStringLiteral("The administrator check could not run. ") + why;
    }
    // The reason shown in the "Can't change the role now" alert.
    std::optional<QString> refusal() const { return refusal_; }
    bool isCheckingAdministrator() const { return checking_; }

    // "Change Role…": asks for the other role. Refuses while a backup or a send runs; otherwise asks
    // for an administrator and, once confirmed, opens the sheet.
    void requestChange();
    // The sheet's text for a change to `to`.
    QString confirmationText(StationRole to) const;
    // The sheet's "Change to …" button.
    void confirm();
    // The sheet's "Cancel" button.
    void cancel();
    // The sheet has closed: applies a confirmed role.
    void sheetClosed();
    // The alert's "OK".
    void dismissRefusal();
    // Carries the change out and relaunches. When the new role cannot be stored, nothing is changed
    // and the reason becomes the refusal; returns whether the change was made.
    bool applyRole(StationRole role);

    // The time of today at hour:minute in the locale's short time format (the current time when
    // no such time exists).
    static QString scheduleTimeText(qint64 hour, qint64 minute);

signals:
    void confirmingChanged();
    void refusalChanged();
    void checkingChanged();

private:
    void refuse(const QString &text);
    void finishAdministratorCheck(StationRole role, const AdminAuthorizer::Answer &reply);

    StationRole currentRole_;
    RoleChangeHost &host_;
    ArchiveSettings *settings_;
    StationRoleStore &store_;
    std::shared_ptr<AdminAuthorizer> authorizer_;

    std::optional<StationRole> confirming_;
    std::optional<StationRole> confirmed_;
    std::optional<QString> refusal_;
    bool checking_ = false;
};
