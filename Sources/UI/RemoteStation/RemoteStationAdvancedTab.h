#pragma once

#include "UI/Common/TabPage.h"

#include "UI/MainWindow/ScheduleTimeSheet.h"
#include <QDateTime>

#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class RemoteStationModel;
class StartupSettingsSection;
struct RemoteStationWindowServices;

// The Remote Station's Advanced tab: the daily send and its time, the log, the start-up and small-window
// options, the role, the admin password and the factory reset.
class RemoteStationAdvancedTab : public TabPage {
    Q_OBJECT
public:
    static inline const QString logLine =
        QStringLiteral("Every send is written to ~/Library/Logs/Quor/Kestrune.log");
    static inline const QString timeSheetTitle = QStringLiteral("Send to the Backup Station every day at:");
    static inline const QString failedTitle = QStringLiteral("Couldn’t set up the daily send");

    RemoteStationAdvancedTab(RemoteStationModel &model, const RemoteStationWindowServices &services,
                             std::function<QDateTime()> now, QWidget *parent = nullptr);

    bool dailySendOn() const;
    // Both install or remove the daily job; when it cannot be installed the daily send stays off
    // and an alert points to the log.
    void setDailySendOn(bool on);
    void setDailyTime(int hour, int minute);
    QString dailyTimeText() const;
    // "Next send: …" and "Last send: …".
    QStringList sendTimeLines() const;
    void revealLog();
    void showTimeSheet();

    QCheckBox *dailyToggle() const { return daily_; }
    QLabel *dailyTimeLabel() const { return time_; }
    QPushButton *changeTimeButton() const { return changeTime_; }
    QLabel *nextSendLabel() const { return next_; }
    QLabel *lastSendLabel() const { return last_; }
    QPushButton *showLogButton() const { return showLog_; }
    QWidget *scheduleSection() const { return schedule_; }
    QWidget *logDaysRow() const { return logDays_; }
    StartupSettingsSection *startupSection() const { return startup_; }
    ScheduleTimeSheet *timeSheet() const { return timeSheet_; }
    QMessageBox *failureAlert() const { return failure_; }

private:
    void refresh();
    void showSetUpFailed();

    RemoteStationModel &model_;
    const RemoteStationWindowServices &services_;
    std::function<QDateTime()> now_;
    QWidget *schedule_ = nullptr;
    QCheckBox *daily_ = nullptr;
    QLabel *time_ = nullptr;
    QPushButton *changeTime_ = nullptr;
    QLabel *next_ = nullptr;
    QLabel *last_ = nullptr;
    QPushButton *showLog_ = nullptr;
    QWidget *logDays_ = nullptr;
    StartupSettingsSection *startup_ = nullptr;
    QPointer<ScheduleTimeSheet> timeSheet_;
    QPointer<QMessageBox> failure_;
};
