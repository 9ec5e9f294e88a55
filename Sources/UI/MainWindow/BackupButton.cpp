/*
 * Drives one button that either starts or stops a backup run, depending on the model. The button
 * keeps no state of its own: each connected signal leads to refresh(), which derives text, tooltip
 * and enabled state afresh, and a click goes to act(), which asks the model again.
 */
#include "UI/MainWindow/BackupButton.h"

#include "App/AppModel.h"
#include "App/VolumeFactsCache.h"
#include "Settings/SlotLabels.h"
#include "UI/Common/PlainText.h"

BackupButton::BackupButton(AppModel &model, QWidget *parent) : ProminentButton(parent), model_(model) {
    setObjectName(QStringLiteral("backupButton"));
    setProminent(true);
    connect(this, &QPushButton::clicked, this, &BackupButton::act);
    const auto update = [this] { refresh(); };
    connect(&model_, &AppModel::isRunningChanged, this, update);
    connect(&model_.settings(), &ArchiveSettings::slotListChanged, this, update);
    connect(&model_.labels(), &SlotLabels::labelsChanged, this, update);
    connect(&model_.labels(), &SlotLabels::defaultLabelsChanged, this, update);
    connect(&model_.monitor(), &FolderMonitor::statusChanged, this, update);
    // The setup's problems read what the folders said on a worker, which comes after the question.
    connect(&VolumeFactsCache::shared(), &VolumeFactsCache::changed, this, update);
    refresh();
}

bool BackupButton::isStop() const {
    return model_.isRunning();
}

void BackupButton::refresh() {
    if (model_.isRunning()) {
        setText(QStringLiteral("Stop"));
        setToolTip(stopHelp);
        // Needed because the button may have been disabled by a setup problem before the run
        // began; a run must stay stoppable whatever refusalReasons() would say.
        setEnabled(true);
        return;
    }
    const QStringList reasons = model_.refusalReasons();
    setText(QStringLiteral("Backup Now"));
    setEnabled(reasons.isEmpty());
    PlainText::setToolTip(this, reasons.isEmpty() ? backupHelp : reasons.first());
}

void BackupButton::act() {
    // Decides by the model rather than by the button's text, so the click follows the run's
    // current state.
    if (model_.isRunning())
        model_.stop();
    else
        model_.startRun(RunTrigger::manual);
}
