/*
 * Declares a scrolling tab page whose public methods change or show the schedule and open its
 * sheets and dialogs, with private steps that build and refresh the cards. The model and the
 * services are borrowed by reference, and the widgets are raw pointers that start as null. Sheets
 * and message boxes sit in QPointer members instead, so such a member reads as null again once its
 * window is destroyed while the tab lives on.
 */
#pragma once

#include "UI/Common/TabPage.h"

#include "App/ScheduledAppCopy.h"
#include "UI/MainWindow/ScheduleTimeSheet.h"

#include <QMessageBox>
#include <QPointer>

#include <optional>

// These types appear below as pointers or references, so a declaration is enough. ScheduledAppCopy
// is stored by value in an optional, and the inline accessors convert a QPointer to a plain
// pointer, so those types need their full headers.
class AppModel;
class CommitField;
class QCheckBox;
class QLabel;
class QPushButton;
class RecentBackupsSection;
class RunningCopyView;
class StartupSettingsSection;
struct MainWindowServices;

// The Advanced tab: the daily backup and the repeat timer, start-up, logs, the admin password, the
// settings transfer with the older application, which copy the daily job opens, the recent
// backups and the factory reset, as one scrolling column of cards.
class AdvancedTabView : public TabPage {
    Q_OBJECT
public:
    AdvancedTabView(AppModel &model, const MainWindowServices &services, QWidget *parent = nullptr);

    void setDailyTime(int hour, int minute);
    void disableDailySchedule();
    void pinScheduleToThisCopy();
    void refreshScheduledCopy();
    void showTimeSheet();
    void confirmTurnOff();
    void showTransfer();

    bool testMode() const;
    // Returns a reference into the tab, not a copy, so it is valid only while the tab lives and
    // its contents follow later assignments. Test the optional before dereferencing it.
    const std::optional<ScheduledAppCopy> &scheduledCopy() const { return scheduledCopy_; }

    QCheckBox *dailyToggle() const { return daily_; }
    QLabel *dailyTimeLabel() const { return dailyTime_; }
    QPushButton *setupButton() const { return setup_; }
    QPushButton *turnOffButton() const { return turnOff_; }
    QCheckBox *repeatToggle() const { return repeat_; }
    CommitField *repeatField() const { return repeatField_; }
    QLabel *repeatUnitLabel() const { return repeatUnit_; }
    QLabel *nextRunLabel() const { return next_; }
    QLabel *lastRunLabel() const { return last_; }
    QPushButton *useThisCopyButton() const { return useThisCopy_; }
    RunningCopyView *runningCopyView() const { return thisApp_; }
    StartupSettingsSection *startupSection() const { return startup_; }
    RecentBackupsSection *recentBackups() const { return recent_; }
    // This accessor and the four after it hand out a plain pointer without the QPointer's guard.
    // It is null before the window is first made and after it is destroyed, so check it, and don't
    // keep it across a return to the event loop.
    ScheduleTimeSheet *timeSheet() const { return timeSheet_; }
    QMessageBox *turnOffDialog() const { return turnOffDialog_; }
    QMessageBox *conflictAlert() const { return conflict_; }
    QMessageBox *failureAlert() const { return failure_; }
    QWidget *transferSheet() const { return transfer_; }

private:
    QWidget *scheduleSection();
    QWidget *thisAppSection();
    void refreshSchedule();
    void rebuildRepeatField();
    void rebuildThisApp();
    void scheduleThisAppRebuild();
    void showInstallFailed();
    void showConflict(const QString &time);
    QString thisAppPath() const;

    // References, so the model and the services must both outlive the tab. ContentView passes its
    // own services_ member here, not a temporary.
    AppModel &model_;
    const MainWindowServices &services_;
    QCheckBox *daily_ = nullptr;
    QLabel *dailyTime_ = nullptr;
    QPushButton *setup_ = nullptr;
    QPushButton *turnOff_ = nullptr;
    QCheckBox *repeat_ = nullptr;
    QWidget *repeatRow_ = nullptr;
    CommitField *repeatField_ = nullptr;
    bool repeatFieldIsDecimal_ = false;
    QLabel *repeatUnit_ = nullptr;
    QLabel *next_ = nullptr;
    QLabel *last_ = nullptr;
    QWidget *thisAppHost_ = nullptr;
    bool thisAppQueued_ = false;
    RunningCopyView *thisApp_ = nullptr;
    QPushButton *useThisCopy_ = nullptr;
    StartupSettingsSection *startup_ = nullptr;
    RecentBackupsSection *recent_ = nullptr;
    std::optional<ScheduledAppCopy> scheduledCopy_;
    QPointer<ScheduleTimeSheet> timeSheet_;
    QPointer<QMessageBox> turnOffDialog_;
    QPointer<QMessageBox> conflict_;
    QPointer<QMessageBox> failure_;
    QPointer<QWidget> transfer_;
};
