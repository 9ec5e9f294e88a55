/*
 * Builds the Advanced page from top to bottom and keeps its schedule lines true to the model. A
 * click on the checkbox or a time from the sheet goes to DailySend with the model and the
 * scheduler; the widgets are then read back from the settings, so they show what was stored and
 * not what was asked for. A change from elsewhere comes in through settingsChanged and takes the
 * same refresh(). The time sheet and the failure alert belong to the window, and QPointers keep
 * each to one at a time.
 */
#include "UI/RemoteStation/RemoteStationAdvancedTab.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "Platform/FileRevealer.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "Records/TimeTexts.h"
#include "RemoteStation/DailySend.h"
#include "RemoteStation/RemoteStationModel.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Admin/FactoryResetSection.h"
#include "UI/Common/FlowRow.h"
#include "UI/Common/SettingsSection.h"
#include "UI/MainWindow/AdminPasswordSection.h"
#include "UI/MainWindow/HundredthsToggle.h"
#include "UI/MainWindow/KeepOnTopToggle.h"
#include "UI/MainWindow/LogDaysRow.h"
#include "UI/MainWindow/ScheduleTimeSheet.h"
#include "UI/MainWindow/ShowInDockToggle.h"
#include "UI/MainWindow/StartupSettingsSection.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both the watcher in the constructor and sendTimeLines() use this key, so the lines are redrawn
// for the same setting they are formed from.
const QString kAdvancedShowHundredths = QStringLiteral("showHundredths");

} // namespace

// The model and the services are kept as references, so both have to outlive the tab. The now
// function may be empty; sendTimeLines() then takes the system's time.
RemoteStationAdvancedTab::RemoteStationAdvancedTab(RemoteStationModel &model,
                                                   const RemoteStationWindowServices &services,
                                                   std::function<QDateTime()> now, QWidget *parent)
    : TabPage(parent), model_(model), services_(services), now_(std::move(now)) {
    setObjectName(QStringLiteral("remoteAdvancedTab"));
    AdminLock &lock = services_.adminLock();
    QWidget *page = this->page();
    QVBoxLayout *column = pageColumn();

    // 1. Schedule.
    auto *scheduleContent = new QWidget;
    auto *scheduleColumn = new QVBoxLayout(scheduleContent);
    scheduleColumn->setContentsMargins(0, 0, 0, 0);
    scheduleColumn->setSpacing(8);
    // On a narrow page the time and its button go on to the next line.
    auto *row = new FlowRow(nullptr, 14, 6);
    daily_ = new QCheckBox(QStringLiteral("Send to the Backup Station every day at:"), scheduleContent);
    daily_->setObjectName(QStringLiteral("dailySend"));
    row->addWidget(daily_);
    time_ = secondaryLabel(QString(), scheduleContent);
    time_->setObjectName(QStringLiteral("dailySendTime"));
    time_->setMinimumWidth(70);
    time_->setAlignment(Qt::AlignCenter);
    row->addWidget(time_);
    changeTime_ = new QPushButton(QStringLiteral("Change Time…"), scheduleContent);
    changeTime_->setObjectName(QStringLiteral("changeTime"));
    changeTime_->setAutoDefault(false);
    row->addWidget(changeTime_);
    scheduleColumn->addLayout(row);
    // It has to be clicked, not toggled: refresh() calls setChecked(), which sends toggled but not
    // clicked, so showing the stored value does not set the daily job again.
    connect(daily_, &QCheckBox::clicked, this, &RemoteStationAdvancedTab::setDailySendOn);
    connect(changeTime_, &QPushButton::clicked, this, &RemoteStationAdvancedTab::showTimeSheet);
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(22, 0, 0, 0);
    lines->setSpacing(4);
    next_ = secondaryLabel(QString(), scheduleContent);
    next_->setObjectName(QStringLiteral("nextSend"));
    last_ = secondaryLabel(QString(), scheduleContent);
    last_->setObjectName(QStringLiteral("lastSend"));
    last_->setWordWrap(true);
    lines->addWidget(next_);
    lines->addWidget(last_);
    scheduleColumn->addLayout(lines);
    schedule_ =
        new AdminOnly(new SettingsSection(QStringLiteral("Schedule"), QStringLiteral("calendar.badge.clock"),
                                          std::nullopt, nullptr, scheduleContent),
                      lock, page);
    schedule_->setObjectName(QStringLiteral("scheduleSection"));
    column->addWidget(schedule_);

    // 2. Start-up.
    StartupSettingsSection::Environment startup;
    // The functions for the Dock icon and for keeping on top also go to the small-window toggles
    // further down, so both places act through the same ones.
    startup.defaults = services_.defaults;
    startup.loginItem = services_.loginItem;
    startup.isRemoteStation = true;
    startup.applyDockIcon = services_.applyDockIcon;
    startup.keepOnTop = services_.keepOnTop;
    startup.setKeepOnTop = services_.setKeepOnTop;
    startup_ = new StartupSettingsSection(startup, lock, page);
    column->addWidget(startup_);

    // 3. Logs.
    auto *logs = new QWidget;
    auto *logsColumn = new QVBoxLayout(logs);
    logsColumn->setContentsMargins(0, 0, 0, 0);
    auto *logRow = new QHBoxLayout;
    // The words wrap on a narrow page, the button beside them.
    QLabel *logText = secondaryLabel(logLine, logs);
    logText->setWordWrap(true);
    logRow->addWidget(logText, 1);
    showLog_ = new QPushButton(QStringLiteral("Show Log"), logs);
    showLog_->setObjectName(QStringLiteral("showLog"));
    showLog_->setAutoDefault(false);
    logRow->addWidget(showLog_);
    logsColumn->addLayout(logRow);
    connect(showLog_, &QPushButton::clicked, this, &RemoteStationAdvancedTab::revealLog);
    // Without an app model there are no log settings to edit: the row is left out and logDaysRow()
    // returns null.
    if (services_.appModel) {
        logDays_ = new AdminOnly(new LogDaysRow(services_.appModel->settings()), lock, logs);
        logDays_->setObjectName(QStringLiteral("logDays"));
        logsColumn->addWidget(logDays_);
    }
    logsColumn->addWidget(new HundredthsToggle(services_.defaults, logs));
    column->addWidget(new SettingsSection(QStringLiteral("Logs"), QStringLiteral("doc.text"), std::nullopt,
                                          nullptr, logs, page));

    // 4. The small window.
    auto *small = new QWidget;
    auto *smallColumn = new QVBoxLayout(small);
    smallColumn->setContentsMargins(0, 0, 0, 0);
    smallColumn->addWidget(new ShowInDockToggle(services_.defaults, services_.applyDockIcon, small));
    smallColumn->addWidget(new KeepOnTopToggle(services_.keepOnTop, services_.setKeepOnTop, small));
    column->addWidget(new SettingsSection(QStringLiteral("Small Window"), QStringLiteral("macwindow"),
                                          std::nullopt, nullptr, small, page));

    // 5. to 7. The role, the admin password and the factory reset.
    if (services_.changeRoleSection)
        column->addWidget(services_.changeRoleSection(page));
    column->addWidget(new AdminPasswordSection(lock, true, page));
    column->addWidget(new FactoryResetSection(services_.factoryReset, page));
    finishPage();

    connect(&model_, &RemoteStationModel::settingsChanged, this, &RemoteStationAdvancedTab::refresh);
    if (services_.defaults)
        connect(services_.defaults.get(), &UserDefaults::changed, this, [this](const QString &key) {
            // refresh() reads no other default here, so changes to other keys are passed over.
            if (key == kAdvancedShowHundredths)
                refresh();
        });
    refresh();
}

bool RemoteStationAdvancedTab::dailySendOn() const {
    return model_.settings().scheduleEnabled;
}

// The click has already flipped the checkbox when this runs. refresh() comes before the alert so
// that, after a failure, the box is back at the stored scheduleEnabled behind the open message.
void RemoteStationAdvancedTab::setDailySendOn(bool on) {
    const bool done = DailySend::setOn(model_, services_.scheduler, on);
    refresh();
    if (!done)
        showSetUpFailed();
}

void RemoteStationAdvancedTab::setDailyTime(int hour, int minute) {
    const bool done = DailySend::setTime(model_, services_.scheduler, hour, minute);
    refresh();
    if (!done)
        showSetUpFailed();
}

// Two failures in a row give one alert, since failure_ is set while the first is open. The box
// deletes itself on closing, which clears the QPointer and lets a later failure show again. open()
// returns at once, so the caller does not wait for the answer.
void RemoteStationAdvancedTab::showSetUpFailed() {
    if (failure_)
        return;
    auto *box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("dailySendFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(failedTitle);
    box->setInformativeText(QStringLiteral("See the log for details."));
    box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    failure_ = box;
    box->open();
}

QString RemoteStationAdvancedTab::dailyTimeText() const {
    return TimeTexts::scheduleTimeText(model_.settings().scheduleHour, model_.settings().scheduleMinute);
}

QStringList RemoteStationAdvancedTab::sendTimeLines() const {
    const bool hundredths = services_.defaults && services_.defaults->boolForKey(kAdvancedShowHundredths);
    const RemoteStationSettings &settings = model_.settings();
    const QDateTime now = now_ ? now_() : QDateTime::currentDateTime();
    const std::optional<QDateTime> next = settings.nextSend(now);
    QString nextLine = QStringLiteral("Next send: ") +
                       (next ? TimeTexts::timeText(*next, TimeTexts::DateStyle::complete, hundredths)
                             : QStringLiteral("(not scheduled)"));
    QString lastLine = QStringLiteral("Last send: ") +
                       (settings.lastSent ? TimeTexts::timeText(*settings.lastSent,
                                                                TimeTexts::DateStyle::complete, hundredths)
                                          : QStringLiteral("(not yet)"));
    // The summary has its own test and follows either the time or “(not yet)”: with the summary “3
    // files” the line ends in “ — 3 files”.
    if (settings.lastSendSummary)
        lastLine += QStringLiteral(" — ") + *settings.lastSendSummary;
    return {nextLine, lastLine};
}

// The path is the one logLine shows with ~ for the home folder; the two texts have to change
// together. Without a revealer a press does nothing.
void RemoteStationAdvancedTab::revealLog() {
    if (services_.revealer)
        services_.revealer->reveal(QDir::homePath() + QStringLiteral("/Library/Logs/Quor/Kestrune.log"));
}

void RemoteStationAdvancedTab::showTimeSheet() {
    if (timeSheet_)
        return;
    const RemoteStationSettings &settings = model_.settings();
    // The stored numbers are brought into the range of a clock before the cast to int, so QTime
    // gets a valid time: hour 30 with minute -5 opens the sheet at 23:00.
    const QTime start(int(std::clamp<qint64>(settings.scheduleHour, 0, 23)),
                      int(std::clamp<qint64>(settings.scheduleMinute, 0, 59)));
    // The sheet is a child of the window and can outlive this tab; the guard then drops the chosen
    // time instead of calling into a deleted object.
    QPointer<RemoteStationAdvancedTab> self(this);
    auto *sheet = new ScheduleTimeSheet(
        start.isValid() ? start : QTime::currentTime(),
        [self](int hour, int minute) {
            if (self)
                self->setDailyTime(hour, minute);
        },
        timeSheetTitle, window());
    // Deleting itself on closing empties timeSheet_, which is what lets the next press of Change
    // Time open a sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    timeSheet_ = sheet;
    sheet->open();
}

// Reads from the settings and writes nothing back, so it can run after each change, including one
// that this tab caused.
void RemoteStationAdvancedTab::refresh() {
    daily_->setChecked(dailySendOn());
    time_->setText(dailyTimeText());
    const QStringList lines = sendTimeLines();
    next_->setText(lines.value(0));
    last_->setText(lines.value(1));
}
