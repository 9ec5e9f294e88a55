/*
 * Puts together the page of advanced settings and keeps its schedule part in step with the stored
 * settings. The constructor adds the sections in order and then connects the change signals, on
 * which refreshSchedule fills the schedule controls and texts anew. The This App card takes a
 * slower path: refreshScheduledCopy reads the installed schedule into scheduledCopy_, and a queued
 * rebuild then shows it. Changing the time or turning the daily backup off goes through a dialog
 * whose answer updates both the settings and the system schedule. A guarded pointer for each kind
 * of dialog keeps a second one from opening.
 */
#include "UI/MainWindow/AdvancedTabView.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "App/ScheduleTexts.h"
#include "App/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "QuorCore/AppVersionInfo.h"
#include "QuorLog/Log.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Admin/FactoryResetSection.h"
#include "UI/Admin/TransferSettingsSheet.h"
#include "UI/App/RunningCopyView.h"
#include "UI/Common/DecimalField.h"
#include "UI/Common/FlowRow.h"
#include "UI/Common/NumberField.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/SettingsSection.h"
#include "UI/Common/WrappingCheckBox.h"
#include "UI/MainWindow/AdminPasswordSection.h"
#include "UI/MainWindow/HundredthsToggle.h"
#include "UI/MainWindow/LogDaysRow.h"
#include "UI/MainWindow/MainWindowServices.h"
#include "UI/MainWindow/ScheduleTimeSheet.h"
#include "UI/MainWindow/StartupSettingsSection.h"
#include "UI/RecentRuns/RecentBackupsSection.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The first key picks the kind of field for the repeat interval; the second is passed to the texts
// of the next and last run as their hundredths flag.
const QString kShowDiagnostics = QStringLiteral("showDiagnostics");
const QString kShowHundredths = QStringLiteral("showHundredths");

} // namespace

AdvancedTabView::AdvancedTabView(AppModel &model, const MainWindowServices &services, QWidget *parent)
    : TabPage(parent), model_(model), services_(services) {
    setObjectName(QStringLiteral("advancedTab"));
    AdminLock &lock = services_.adminLock();
    QWidget *page = this->page();
    QVBoxLayout *column = pageColumn();

    // 1. Schedule.
    column->addWidget(scheduleSection());

    // 2. Start-up.
    StartupSettingsSection::Environment startup;
    startup.defaults = model_.defaults();
    startup.loginItem = services_.loginItem;
    startup.isRemoteStation = services_.isRemoteStation;
    startup.applyDockIcon = services_.applyDockIcon;
    startup.keepOnTop = services_.keepOnTop;
    startup.setKeepOnTop = services_.setKeepOnTop;
    startup_ = new StartupSettingsSection(startup, lock, page);
    column->addWidget(startup_);

    // 3. Logs.
    auto *logs = new QWidget;
    auto *logsColumn = new QVBoxLayout(logs);
    logsColumn->setContentsMargins(0, 0, 0, 0);
    logsColumn->addWidget(new LogDaysRow(model_.settings(), logs));
    logsColumn->addWidget(new HundredthsToggle(model_.defaults(), logs));
    column->addWidget(new AdminOnly(
        new SettingsSection(QStringLiteral("Logs"), QStringLiteral("doc.text"), std::nullopt, nullptr, logs),
        lock, page));

    // 4. Admin password.
    column->addWidget(new AdminPasswordSection(lock, services_.isRemoteStation, page));

    // 5. The older application.
    auto *older = new QWidget;
    auto *olderRow = new QHBoxLayout(older);
    olderRow->setContentsMargins(0, 0, 0, 0);
    // The words wrap on a narrow page, the button beside them.
    QLabel *olderText =
        secondaryLabel(QStringLiteral("Copy folders and rules to or from Vellomar on this computer."), older);
    olderText->setWordWrap(true);
    olderRow->addWidget(olderText, 1);
    auto *transfer = new QPushButton(QStringLiteral("Transfer Settings…"), older);
    transfer->setObjectName(QStringLiteral("transferSettings"));
    transfer->setAutoDefault(false);
    olderRow->addWidget(transfer);
    connect(transfer, &QPushButton::clicked, this, &AdvancedTabView::showTransfer);
    column->addWidget(new AdminOnly(new SettingsSection(QStringLiteral("Older App (Vellomar)"),
                                                        QStringLiteral("arrow.left.arrow.right"),
                                                        std::nullopt, nullptr, older),
                                    lock, page));

    // 6. This copy of the application.
    column->addWidget(thisAppSection());

    // 7. Recent backups.
    recent_ = new RecentBackupsSection(model_, page);
    column->addWidget(recent_);

    // 8. Factory reset.
    column->addWidget(new FactoryResetSection(services_.factoryReset, page));
    finishPage();

    ArchiveSettings &settings = model_.settings();
    const auto update = [this] { refreshSchedule(); };
    connect(&settings, &ArchiveSettings::scheduleEnabledChanged, this, update);
    // Switching the daily backup also decides whether the This App card shows a scheduled copy, so
    // this signal has a second handler.
    connect(&settings, &ArchiveSettings::scheduleEnabledChanged, this,
            &AdvancedTabView::scheduleThisAppRebuild);
    connect(&settings, &ArchiveSettings::scheduleHourChanged, this, update);
    connect(&settings, &ArchiveSettings::scheduleMinuteChanged, this, update);
    connect(&settings, &ArchiveSettings::repeatEnabledChanged, this, update);
    connect(&settings, &ArchiveSettings::repeatMinutesChanged, this, update);
    connect(&settings, &ArchiveSettings::lastRunChanged, this, update);
    connect(&settings, &ArchiveSettings::lastRunSummaryChanged, this, update);
    connect(&model_, &AppModel::repeatTimerChanged, this, update);
    if (model_.defaults())
        connect(model_.defaults().get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kShowDiagnostics)
                rebuildRepeatField();
            if (key == kShowDiagnostics || key == kShowHundredths)
                refreshSchedule();
        });
    // This reads the installed schedule at once but only queues the This App view, which therefore
    // first appears on the event loop's next turn.
    refreshScheduledCopy();
    refreshSchedule();
}

bool AdvancedTabView::testMode() const {
    return model_.defaults() && model_.defaults()->boolForKey(kShowDiagnostics);
}

// An empty path stays empty, and setDailyTime turns it into no path at all. Otherwise the path is
// cleaned, so that /a/../b becomes /b.
QString AdvancedTabView::thisAppPath() const {
    return services_.thisAppPath.isEmpty() ? QString() : QDir::cleanPath(services_.thisAppPath);
}

// Builds three blocks: the daily row and the repeat row, each in a gate of its own, and the lines
// for the next and last run, which stay outside the gates.
QWidget *AdvancedTabView::scheduleSection() {
    AdminLock &lock = services_.adminLock();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *dailyRow = new QWidget(content);
    // On a narrow page the time and its buttons go on to the next line, and the box's words wrap.
    auto *daily = new FlowRow(dailyRow, 14, 6);
    daily_ = new WrappingCheckBox(QStringLiteral("Automatically run backup every day at scheduled time:"),
                                  dailyRow);
    daily_->setObjectName(QStringLiteral("scheduleEnabled"));
    // It shows the state; setting a time is what switches the daily backup on.
    daily_->setAttribute(Qt::WA_TransparentForMouseEvents);
    daily_->setFocusPolicy(Qt::NoFocus);
    daily_->setEnabled(false);
    daily->addWidget(daily_);
    dailyTime_ = secondaryLabel(QString(), dailyRow);
    dailyTime_->setObjectName(QStringLiteral("dailyTime"));
    dailyTime_->setMinimumWidth(70);
    daily->addWidget(dailyTime_);
    setup_ = new QPushButton(QStringLiteral("Change Time…"), dailyRow);
    setup_->setObjectName(QStringLiteral("setupDailyTime"));
    turnOff_ = new QPushButton(QStringLiteral("Turn Off"), dailyRow);
    turnOff_->setObjectName(QStringLiteral("turnOffDailyTime"));
    for (QPushButton *button : {setup_, turnOff_}) {
        button->setAutoDefault(false);
        daily->addWidget(button);
    }
    connect(setup_, &QPushButton::clicked, this, &AdvancedTabView::showTimeSheet);
    connect(turnOff_, &QPushButton::clicked, this, &AdvancedTabView::confirmTurnOff);
    column->addWidget(new AdminOnly(dailyRow, lock, content));

    repeatRow_ = new QWidget(content);
    repeatRow_->setToolTip(
        QStringLiteral("Keeps the archive current during the day. Counted from the END of the "
                       "previous backup, so runs never overlap. The daily run above still "
                       "happens even if Kestrune was quit."));
    auto *repeat = new QHBoxLayout(repeatRow_);
    repeat->setContentsMargins(0, 0, 0, 0);
    repeat_ = new QCheckBox(QStringLiteral("Also back up every"), repeatRow_);
    repeat_->setObjectName(QStringLiteral("repeatEnabled"));
    repeat->addWidget(repeat_);
    repeatUnit_ = new QLabel(repeatRow_);
    repeatUnit_->setTextFormat(Qt::PlainText);
    repeatUnit_->setObjectName(QStringLiteral("repeatUnit"));
    repeat->addWidget(repeatUnit_);
    repeat->addStretch(1);
    // clicked comes from the user, unlike toggled, so setChecked in refreshSchedule does not write
    // the setting back or arm the timer again.
    connect(repeat_, &QCheckBox::clicked, this, [this](bool on) {
        model_.settings().setRepeatEnabled(on);
        model_.armRepeatTimer(true);
    });
    column->addWidget(new AdminOnly(repeatRow_, lock, content));
    // The repeat row and its layout must exist by now. The refresh at the end of this call does
    // nothing yet, because next_ is made only below.
    rebuildRepeatField();

    auto *lines = new QWidget(content);
    auto *linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(22, 0, 0, 0);
    linesColumn->setSpacing(4);
    next_ = secondaryLabel(QString(), lines);
    next_->setObjectName(QStringLiteral("nextRun"));
    last_ = secondaryLabel(QString(), lines);
    last_->setObjectName(QStringLiteral("lastRun"));
    last_->setWordWrap(true);
    linesColumn->addWidget(next_);
    linesColumn->addWidget(last_);
    column->addWidget(lines);

    return new SettingsSection(QStringLiteral("Schedule"), QStringLiteral("calendar.badge.clock"),
                               std::nullopt, nullptr, content);
}

// Swaps the field for the repeat interval when the diagnostics setting changes: with it on,
// fractions of a minute can be entered, otherwise whole minutes. A field that already has the
// right kind is left alone, so typing in it is not interrupted.
void AdvancedTabView::rebuildRepeatField() {
    const bool decimal = testMode();
    if (repeatField_ && decimal == repeatFieldIsDecimal_)
        return;
    auto *row = static_cast<QHBoxLayout *>(repeatRow_->layout());
    // Deleting the old field also takes it out of the layout, which leaves index 1 free for the
    // new one. On the first call there is no field, and deleting null does nothing.
    delete repeatField_;
    ArchiveSettings &settings = model_.settings();
    if (decimal) {
        // From 0.02 minutes, which is 1.2 seconds, up to 1440, which is a full day. Both functions
        // refer to the settings, which must outlive the field.
        repeatField_ = new DecimalField([&settings] { return settings.repeatMinutes(); },
                                        [&settings](double value) { settings.setRepeatMinutes(value); }, 0.02,
                                        1440.0, repeatRow_);
    } else {
        // Whole minutes from 5 to 1440. The setting itself is a double, so repeatFieldMinutes
        // supplies the whole number to show, and an entered one is converted back.
        repeatField_ = new NumberField(
            [&settings] { return ScheduleTexts::repeatFieldMinutes(settings.repeatMinutes(), 5); },
            [&settings](qint64 value) { settings.setRepeatMinutes(double(value)); }, 5, 1440, repeatRow_);
    }
    repeatFieldIsDecimal_ = decimal;
    repeatField_->setObjectName(QStringLiteral("repeatMinutes"));
    QPointer<AppModel> live(&model_);
    repeatField_->setAfterCommit([live] {
        if (live)
            live->armRepeatTimer(true);
    });
    // The box has index 0 and the unit label comes last, so the field lands between them.
    row->insertWidget(1, repeatField_);
    refreshSchedule();
}

void AdvancedTabView::refreshSchedule() {
    // rebuildRepeatField calls this while the section is still being built; the return keeps it
    // from using labels that do not exist yet.
    if (!repeatUnit_ || !next_)
        return;
    const ArchiveSettings &settings = model_.settings();
    const bool hundredths = model_.defaults() && model_.defaults()->boolForKey(kShowHundredths);
    daily_->setChecked(settings.scheduleEnabled());
    dailyTime_->setText(ScheduleTexts::dailyTimeText(settings.scheduleEnabled(), settings.scheduleHour(),
                                                     settings.scheduleMinute()));
    turnOff_->setEnabled(settings.scheduleEnabled());
    repeat_->setChecked(settings.repeatEnabled());
    if (repeatField_) {
        repeatField_->setEnabled(settings.repeatEnabled());
        repeatField_->storedValueChanged();
    }
    repeatUnit_->setText(ScheduleTexts::repeatUnitText(settings.repeatMinutes()));
    next_->setText(ScheduleTexts::nextRunText(model_.nextRunDate(), hundredths));
    last_->setText(ScheduleTexts::lastRunText(settings.lastRun(), settings.lastRunSummary(), hundredths));
}

void AdvancedTabView::scheduleThisAppRebuild() {
    // Built on the next turn of the event loop: a change can arrive while Qt is moving the focus
    // or hiding widgets, when no widget may be made.
    if (thisAppQueued_)
        return;
    // Several changes in one turn lead to a single rebuild, since the later ones find this flag
    // set.
    thisAppQueued_ = true;
    QPointer<AdvancedTabView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the rebuild, so that a change arriving during it queues another one and
        // is not lost.
        self->thisAppQueued_ = false;
        self->rebuildThisApp();
    });
}

QWidget *AdvancedTabView::thisAppSection() {
    thisAppHost_ = new QWidget;
    auto *column = new QVBoxLayout(thisAppHost_);
    column->setContentsMargins(0, 0, 0, 0);
    return new SettingsSection(QStringLiteral("This App"), QStringLiteral("app.badge.checkmark"),
                               std::nullopt, nullptr, thisAppHost_);
}

void AdvancedTabView::rebuildThisApp() {
    if (!thisAppHost_)
        return;
    // The installed copy is shown only while the setting is on, even if one was found, so turning
    // the backup off clears it here without reading the schedule again.
    const std::optional<ScheduledAppCopy> scheduled =
        model_.settings().scheduleEnabled() ? scheduledCopy_ : std::nullopt;
    // The view is made once and from then on only gets a new scheduled copy; the other parts of
    // the config stay as they were at the first build.
    if (thisApp_) {
        // The pointer is cleared first, because the factory below sets it again whenever it makes
        // a button; clearing it after setScheduled could wipe out a new one.
        useThisCopy_ = nullptr;
        thisApp_->setScheduled(scheduled);
        return;
    }
    RunningCopyView::Config config;
    config.urlScheme = QStringLiteral("kestrune");
    config.versionText = AppVersionInfo::current().shownTitleLine();
    config.scheduled = scheduled;
    QPointer<AdvancedTabView> self(this);
    // Makes the button on request, inside a gate under the given parent. The guarded pointer
    // covers a call after the tab is gone, which gets an empty widget and not null.
    config.useThisCopy = [self](QWidget *parent) -> QWidget * {
        if (!self)
            return new QWidget(parent);
        auto *button = new QPushButton(QStringLiteral("Use This Copy"));
        button->setObjectName(QStringLiteral("useThisCopy"));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, self, &AdvancedTabView::pinScheduleToThisCopy);
        self->useThisCopy_ = button;
        AdminLock &lock = self->services_.adminLock();
        return new AdminOnly(button, lock, parent);
    };
    config.log = [](const QString &text) { Log::shared().info(QStringLiteral("app"), text); };
    config.thisCopyPath = thisAppPath();
    config.registeredCopies = services_.registeredCopies;
    config.reveal = services_.reveal;
    thisApp_ = new RunningCopyView(config, thisAppHost_);
    thisApp_->setObjectName(QStringLiteral("runningCopyView"));
    thisAppHost_->layout()->addWidget(thisApp_);
}

// The result is cached, and rebuilds read only the cache. Code that installs or moves the schedule
// has to call this afterwards, as setDailyTime and pinScheduleToThisCopy do.
void AdvancedTabView::refreshScheduledCopy() {
    scheduledCopy_ = Scheduler::installedCopy(thisAppPath());
    scheduleThisAppRebuild();
}

void AdvancedTabView::showTimeSheet() {
    if (timeSheet_)
        return;
    const ArchiveSettings &settings = model_.settings();
    // A stored time out of range would make an invalid QTime, so each part is clamped: hour 27
    // becomes 23 and minute -5 becomes 0.
    const QTime start(int(std::clamp<qint64>(settings.scheduleHour(), 0, 23)),
                      int(std::clamp<qint64>(settings.scheduleMinute(), 0, 59)));
    QPointer<AdvancedTabView> self(this);
    auto *sheet = new ScheduleTimeSheet(
        start,
        [self](int hour, int minute) {
            // The sheet is given the window as its parent, not this tab, so it can outlast the
            // tab.
            if (self)
                self->setDailyTime(hour, minute);
        },
        QStringLiteral("Run the backup every day at:"), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    timeSheet_ = sheet;
    sheet->open();
}

// Stores the time, installs the system schedule for it and lets the result decide whether the
// daily backup counts as on. A failed install therefore switches the setting off, even if it was
// on before, while the new hour and minute stay stored.
void AdvancedTabView::setDailyTime(int hour, int minute) {
    ArchiveSettings &settings = model_.settings();
    settings.setScheduleHour(hour);
    settings.setScheduleMinute(minute);
    const QString path = thisAppPath();
    const bool ok = Scheduler::install(services_.scheduler, hour, minute,
                                       path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    settings.setScheduleEnabled(ok);
    refreshScheduledCopy();
    if (!settings.scheduleEnabled()) {
        showInstallFailed();
        return;
    }
    // Asked only after a successful install, since two daily schedules can get in each other's way
    // only when this one exists.
    if (const std::optional<QString> legacy = Scheduler::siblingSchedule())
        showConflict(*legacy);
}

void AdvancedTabView::confirmTurnOff() {
    if (turnOffDialog_)
        return;
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(QStringLiteral("Turn off the daily backup?"));
    box->setInformativeText(QStringLiteral("Backups will then only run when you click Backup Now."));
    QPushButton *disable = box->addButton(QStringLiteral("Disable"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    QPointer<AdvancedTabView> self(this);
    // The box belongs to the window and can outlast this tab, hence the guarded pointer.
    // Cancelling or closing the box changes nothing.
    connect(box, &QMessageBox::buttonClicked, box, [self, disable](QAbstractButton *button) {
        if (button == disable && self)
            self->disableDailySchedule();
    });
    turnOffDialog_ = box;
    box->open();
}

// There is no need for refreshScheduledCopy here: the change of the setting queues a rebuild,
// which shows no scheduled copy while the setting is off.
void AdvancedTabView::disableDailySchedule() {
    model_.settings().setScheduleEnabled(false);
    Scheduler::remove(services_.scheduler);
}

// The This App card is refreshed whether or not this worked, so that it shows what is installed
// after a failed attempt too.
void AdvancedTabView::pinScheduleToThisCopy() {
    if (!Scheduler::useThisCopy(services_.scheduler, model_.settings()))
        showInstallFailed();
    refreshScheduledCopy();
}

// Shared by setDailyTime and pinScheduleToThisCopy. While one box is open a further failure adds
// none, so repeated attempts do not pile them up.
void AdvancedTabView::showInstallFailed() {
    if (failure_)
        return;
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(QStringLiteral("Couldn’t set up the daily backup"));
    box->setInformativeText(QStringLiteral("See the log for details."));
    box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    failure_ = box;
    box->open();
}

void AdvancedTabView::showConflict(const QString &time) {
    if (conflict_)
        return;
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(QStringLiteral("Vellomar also backs up every day at ") + time);
    box->setInformativeText(
        QStringLiteral("The older app’s daily backup is still installed on this computer. If both run, "
                       "they pull the same stations and can fight over the same files."));
    QPushButton *turnOff =
        box->addButton(QStringLiteral("Turn Off Vellomar’s Schedule"), QMessageBox::AcceptRole);
    QPushButton *leave = box->addButton(QStringLiteral("Leave It On"), QMessageBox::RejectRole);
    // Leaving the other schedule on is the default, and closing the box has the same effect, so
    // only a choice of the other button turns it off.
    box->setDefaultButton(leave);
    QPointer<AdvancedTabView> self(this);
    connect(box, &QMessageBox::buttonClicked, box, [self, turnOff](QAbstractButton *button) {
        if (button == turnOff && self)
            Scheduler::turnOffSiblingSchedule(self->services_.scheduler);
    });
    conflict_ = box;
    box->open();
}

// The sheet gets the model's own settings object, so a schedule change made through it reaches
// this page by the signals connected in the constructor.
void AdvancedTabView::showTransfer() {
    if (transfer_)
        return;
    auto *sheet = new TransferSettingsSheet(model_.settings(), services_.transferSettings, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    transfer_ = sheet;
    sheet->open();
}
