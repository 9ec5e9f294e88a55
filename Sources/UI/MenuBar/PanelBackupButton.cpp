/*
 * Derives the button's whole look from the model's current facts in refresh, which runs once at
 * construction and again on each connected change.
 */
#include "UI/MenuBar/PanelBackupButton.h"

#include "App/AppModel.h"
#include "App/MenuBar/PanelFacts.h"
#include "App/MenuBar/PanelTexts.h"
#include "Settings/SlotLabels.h"

PanelBackupButton::PanelBackupButton(AppModel &model, QWidget *parent)
    : ProminentButton(parent), model_(model) {
    setObjectName(QStringLiteral("PanelBackupButton"));
    // isStop_ comes from the last refresh, so a click does what the label says.
    connect(this, &QPushButton::clicked, this, [this] {
        if (isStop_)
            model_.stop();
        else
            model_.startRun(RunTrigger::manual);
    });
    const auto later = [this] { refresh(); };
    connect(&model, &AppModel::isRunningChanged, this, later);
    connect(&model.settings(), &ArchiveSettings::slotListChanged, this, later);
    connect(&model.labels(), &SlotLabels::labelsChanged, this, later);
    // sending() may be null; the button then follows the other signals alone.
    if (SendingWatch *sending = model.sending())
        connect(sending, &SendingWatch::stationsChanged, this, later);
    refresh();
}

void PanelBackupButton::refresh() {
    const PanelTexts::BackupButton look = PanelTexts::backupButton(PanelFacts::of(model_));
    isStop_ = look.isStop;
    // Must come before setShortcut: in Qt, setting a button's text replaces its shortcut with the
    // text's mnemonic, or clears it.
    setText(look.title);
    setEnabled(look.enabled);
    setToolTip(look.toolTip.value_or(QString()));
    setProminent(!look.isStop);
    // Return backs up; Stop takes no shortcut.
    setShortcut(look.isStop ? QKeySequence() : QKeySequence(Qt::Key_Return));
}
