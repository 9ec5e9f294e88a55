#pragma once

#include "UI/Common/TabPage.h"

#include "UI/MainWindow/ScheduleTimeSheet.h"
#include <QDateTime>

#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class RemoteStationModel;
class StartupSettingsSection;
struct RemoteStationWindowServices;

// The Remote Station's Advanced tab: the daily send time (stored and shown, not yet scheduled), the
// log, the start-up and small-window options, the role, the admin password and the factory reset.
class RemoteStationAdvancedTab : public TabPage {
    Q_OBJECT
public:
    static inline const QString logLine =
        QStringLiteral("Every send is written to ~/Library/Logs/Quor/Kestrune.log");
    static inline const QString timeSheetTitle = QStringLiteral("Send to the Backup Station every day at:");

    RemoteStationAdvancedTab(RemoteStationModel &model, const RemoteStationWindowServices &services,
                             std::function<QDateTime()> now, QWidget *parent = nullptr);

    bool dailySendOn() const;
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

private:
    void refresh();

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
};
