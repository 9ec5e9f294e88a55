/*
 * Puts the station card and the action row into one panel and keeps its header in step with the
 * model. Signals from the model, its settings, labels and health, the sending stations and the
 * admin lock all lead to refreshHeader(), which works everything out anew from one PanelFacts. The
 * flip button takes its own path: the action row calls flip(), which passes the new face to the
 * card and back to the action row.
 */
#include "UI/MenuBar/StatusPanel.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "App/MenuBar/PanelAttention.h"
#include "App/MenuBar/PanelFacts.h"
#include "App/MenuBar/PanelTexts.h"
#include "QuorCore/AppVersionInfo.h"
#include "Settings/SlotLabels.h"
#include "UI/MenuBar/MenuBarPanel.h"
#include "UI/MenuBar/PanelActions.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/SmallViewActions.h"
#include "UI/MenuBar/StationMapOrStatus.h"
#include "UI/MenuBar/StatusPopOut.h"

#include <QVBoxLayout>

StatusPanel::StatusPanel(AppModel &model, QWidget *parent) : StatusPanel(model, true, parent) {}

// The protected form lets a subclass build the same content outside the tray panel, with another
// object name and without the tear-off drag.
StatusPanel::StatusPanel(AppModel &model, bool inPanel, QWidget *parent)
    : QWidget(parent), model_(model), inPanel_(inPanel) {
    setObjectName(inPanel ? QStringLiteral("StatusPanel") : QStringLiteral("PopOutStatusView"));
    card_ = new StationMapOrStatus(model, false, inPanel);
    actions_ = new SmallViewActions(&model, inPanel, false, [this] { flip(); });

    MenuBarPanel::Config config;
    config.title = PanelTexts::title;
    config.width = PanelTexts::panelWidth;
    // Outside the panel headerDrag stays unset, as there is nothing to tear off.
    if (inPanel) {
        config.headerDrag = MenuBarPanel::HeaderDrag{
            [](const QPointF &global) { StatusPopOut::shared().controller().tearOffDragChanged(global); },
            [] { StatusPopOut::shared().controller().tearOffDragEnded(); }};
    }
    config.headerButton = PanelActions::fullSizeHeaderButton(inPanel);
    config.titleNote = PanelTexts::titleNote(AppVersionInfo::current().versionString());
    config.titleNoteHelp = AppVersionInfo::current().shownTitleLine();
    config.maxContentWidth = PanelTexts::maxContentWidth;
    panel_ = new MenuBarPanel(config, card_, actions_, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);

    // Runs at once on each signal, not queued. With this as the context object, the connections
    // end with the widget.
    const auto later = [this] { refreshHeader(); };
    connect(&model, &AppModel::isRunningChanged, this, later);
    connect(&model.settings(), &ArchiveSettings::slotListChanged, this, later);
    connect(&model.labels(), &SlotLabels::labelsChanged, this, later);
    connect(&model.health(), &BackupHealth::nowChanged, this, later);
    connect(&model.health(), &BackupHealth::historyChanged, this, later);
    if (SendingWatch *sending = model.sending())
        connect(sending, &SendingWatch::stationsChanged, this, later);
    connect(&AdminLock::shared(), &AdminLock::stateChanged, this, later);
    refreshHeader();
}

QString StatusPanel::place() const {
    return QStringLiteral("panel");
}

void StatusPanel::flip() {
    // showingStatus_ is read again after this call, so card and action row get the same value.
    PanelActions::flipStatusFace(showingStatus_, place());
    card_->setFlipped(showingStatus_);
    actions_->setShowingStatus(showingStatus_);
}

void StatusPanel::refreshHeader() {
    const PanelFacts facts = PanelFacts::of(model_);
    const std::optional<QString> headline = PanelAttention::panelHeadline(facts);
    // Attention items tint the headline only between runs: with two items waiting, it is orange
    // when idle and untinted during a backup.
    const bool orange = !facts.isRunning && !PanelAttention::panelAttentionItems(facts).isEmpty();
    panel_->setSubtitle(headline, orange ? std::optional<PanelTint>(PanelTint::orange) : std::nullopt,
                        PanelTexts::panelHeadlineHelp(facts));
    panel_->setHeaderButtonHelp(PanelTexts::fullSizeHelp(AdminLock::shared().isLocked()));
    // Listeners hear of a changed text only, not of a new tint or help text. The first refresh
    // runs inside the constructor, before a caller can have connected.
    if (headline != headline_) {
        headline_ = headline;
        emit headlineChanged();
    }
}
