/*
 * Builds a Remote Station's small window: a flip card with the transfer map on the front and the
 * status sections on the back, set with an action row inside a MenuBarPanel. The tray panel and
 * the panel-size window share the class, and inPanel_ decides the header drag, the unlock sheet,
 * the logged place and the hook behind the full-size button. Changes of the model's settings,
 * phase or link and of the admin lock all run one update that rewrites the header and the map. The
 * status sections get the model and a time function instead and are not part of that update.
 */
#include "UI/RemoteStation/RemoteStationPanelView.h"

#include "Admin/AdminLock.h"
#include "Platform/Clock.h"
#include "Platform/MotionPreference.h"
#include "QuorCore/AppVersionInfo.h"
#include "QuorLog/Log.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/Common/FlipCard.h"
#include "UI/Common/ReduceMotion.h"
#include "UI/FlowMap/TransferFlowMapView.h"
#include "UI/MenuBar/MenuBarPanel.h"
#include "UI/MenuBar/PanelActions.h"
#include "UI/RemoteStation/RemoteStationPanelActions.h"
#include "UI/RemoteStation/RemoteStationPanelSections.h"

#include <QVBoxLayout>

namespace {

// The text depends on the lock's state at the moment of the call, so refreshHeader() asks for it
// again after each lock change.
QString fullSizeHelp(const AdminLock &lock) {
    return lock.isLocked() ? QStringLiteral("Full size — needs the admin password")
                           : QStringLiteral("Full size — every setting");
}

} // namespace

RemoteStationPanelView::RemoteStationPanelView(RemoteStationModel &model,
                                               RemoteStationWindowServices services, bool inPanel,
                                               QWidget *parent)
    : QWidget(parent), model_(model), services_(std::move(services)), inPanel_(inPanel) {
    setObjectName(QStringLiteral("RemoteStationPanelView"));
    AdminLock &lock = services_.adminLock();
    // Read once, while the window is built: the sections keep this value even if the preference
    // changes later. The motion service wins over the general setting when there is one.
    const bool reduceMotion =
        services_.map.motion ? services_.map.motion->reduceMotion() : ReduceMotion::isOn();

    // The map is for display here, so its callbacks do nothing or return no value.
    map_ = new TransferFlowMapView(TransferFlowMap::Callbacks{[](const QString &) {},
                                                              [](TransferFlowMap::Style) {},
                                                              [](const QString &) { return std::nullopt; }},
                                   services_.map);
    map_->setObjectName(QStringLiteral("remoteStationMap"));
    auto *back = new QWidget;
    auto *backColumn = new QVBoxLayout(back);
    backColumn->setContentsMargins(0, 0, 0, 0);
    backColumn->setSpacing(10);
    // The time function holds its own shared pointer, which keeps the clock alive without reaching
    // back into this view. Without a clock it uses the system time.
    const std::shared_ptr<Clock> clock = services_.clock;
    sections_ = new RemoteStationPanelSections(
        model_, [clock] { return clock ? clock->now() : QDateTime::currentDateTime(); }, reduceMotion, back);
    backColumn->addWidget(sections_);
    backColumn->addStretch(1);
    card_ = new FlipCard(showingStatus_, std::nullopt, map_, back);
    actions_ = new RemoteStationPanelActions(model_, services_, inPanel_, showingStatus_, [this] { flip(); });

    MenuBarPanel::Config config;
    config.title = QStringLiteral("Kestrune");
    config.width = 340;
    // Both hooks must be set, since a drag that could start but not report its end would be
    // incomplete; otherwise the header gets no drag.
    if (inPanel_ && services_.tearOffDragChanged && services_.tearOffDragEnded)
        config.headerDrag =
            MenuBarPanel::HeaderDrag{services_.tearOffDragChanged, services_.tearOffDragEnded};
    config.headerButton =
        MenuBarPanel::HeaderButton{fullSizeSymbol, fullSizeHelp(lock), [this] { requestFullSize(); }};
    config.titleNote = RemoteStationTexts::panelTitleNote(AppVersionInfo::current().versionString());
    config.titleNoteHelp = AppVersionInfo::current().shownTitleLine();
    config.widestSubtitle = QStringLiteral("Needs attention");
    panel_ = new MenuBarPanel(config, card_, actions_, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);

    // Uses panel_ and map_, so it may run only after both have been created.
    const auto update = [this] {
        refreshHeader();
        refreshMap();
    };
    connect(&model_, &RemoteStationModel::settingsChanged, this, update);
    connect(&model_, &RemoteStationModel::phaseChanged, this, update);
    connect(&model_, &RemoteStationModel::linkChanged, this, update);
    // The lock is followed as well because the full-size button's help says whether a password is
    // needed.
    connect(&lock, &AdminLock::stateChanged, this, update);
    // In the panel-size window the unlock sheet opens over it; in the tray panel the unlock button
    // first pops the panel out.
    if (!inPanel_)
        AdminUnlockSheet::presentOnRequest(this, lock);
    // This calls the local lambda, which hides QWidget::update(). It fills the header and the map
    // once, before any signal has arrived.
    update();
}

QString RemoteStationPanelView::place() const {
    return inPanel_ ? QStringLiteral("remote station panel")
                    : QStringLiteral("remote station panel-size window");
}

void RemoteStationPanelView::flip() {
    // Nothing else in this class changes showingStatus_, so this call must come before the two
    // setters that read the flag. Both get the same value, which keeps the card's face and the
    // action row in step.
    PanelActions::flipStatusFace(showingStatus_, place());
    card_->setFlipped(showingStatus_);
    actions_->setShowingStatus(showingStatus_);
}

void RemoteStationPanelView::requestFullSize() {
    Log::shared().info(QStringLiteral("app"),
                       QStringLiteral("full size asked for from the remote station ") +
                           (inPanel_ ? QStringLiteral("tray panel") : QStringLiteral("panel-size window")));
    // The two places have different hooks: the tray panel uses growFromPanel, the panel-size
    // window openFullWindow. If the hook is empty, the press is only logged.
    const std::function<void()> &grow = inPanel_ ? services_.growFromPanel : services_.openFullWindow;
    if (grow)
        grow();
}

void RemoteStationPanelView::refreshHeader() {
    const RemoteStationTexts::PanelHeader header =
        RemoteStationTexts::panelHeader(model_.settings(), model_.phase(), model_.link());
    // Orange is the one tint passed on; with any other tint the panel gets none.
    panel_->setSubtitle(header.subtitle,
                        header.tint == RemoteStationTexts::Tint::orange
                            ? std::optional<PanelTint>(PanelTint::orange)
                            : std::nullopt,
                        header.help);
    AdminLock &lock = services_.adminLock();
    panel_->setHeaderButtonHelp(fullSizeHelp(lock));
}

void RemoteStationPanelView::refreshMap() {
    const RemoteStationSettings &settings = model_.settings();
    TransferFlowMap::Inputs inputs = TransferFlowMap::sample(
        settings.backupStation ? settings.backupStation->displayName : QStringLiteral("Backup Station"),
        {RemoteStationTexts::ownStationName(settings, services_.computerName)}, true,
        RemoteStationTexts::isSending(model_.phase()), QStringLiteral("DESTINATION"),
        QStringLiteral("SOURCE"));
    if (!settings.backupStation) {
        // A fresh Remote Station shows only this panel: it must not look as if a Backup Station were
        // chosen, and it says where to choose one.
        inputs.server.placeholder = true;
        inputs.server.name = QStringLiteral("No Backup Station chosen yet");
        inputs.server.caption = QStringLiteral("Send To ▸ Set Up…");
    }
    map_->setInputs(inputs.server, inputs.stations);
}
