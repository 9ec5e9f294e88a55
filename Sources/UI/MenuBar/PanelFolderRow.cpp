/*
 * Works out what one folder slot's row shows and rewrites its child widgets in place. Changes in
 * the settings, labels, folder monitor or volume cache run refresh, which ends in refreshBusy and
 * from there in updatePulse; the run and its progress enter at refreshBusy, and the motion
 * preference at updatePulse. The slot is read again by its id each time rather than kept. What
 * refresh leaves in symbol_ is also what the pulse draws from, so a status change during a pulse
 * shows at the animation's next step.
 */
#include "UI/MenuBar/PanelFolderRow.h"

#include "App/AppModel.h"
#include "App/ConnectionTagLook.h"
#include "App/VolumeFactsCache.h"
#include "Platform/MotionPreference.h"
#include "QuorLog/Log.h"
#include "Settings/SlotLabels.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/PanelStyle.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

PanelFolderRow::PanelFolderRow(AppModel &model, const SlotID &id, QWidget *parent)
    : QWidget(parent), model_(model), id_(id) {
    setObjectName(QStringLiteral("folderRow:") + id.raw);
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);

    auto *line = new QWidget(this);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    symbolView_ = new SymbolView(QStringLiteral("ellipsis.circle.fill"), Tints::yellow(), 14, line);
    symbolView_->setFixedWidth(16);
    row->addWidget(symbolView_);
    name_ = new ElidedLabel(QString(), line);
    name_->setObjectName(QStringLiteral("folderName"));
    name_->setElideMode(Qt::ElideRight);
    PanelStyle::callout(name_, true);
    row->addWidget(name_, 1);
    place_ = new ElidedLabel(QString(), line);
    place_->setObjectName(QStringLiteral("folderPlace"));
    place_->setElideMode(Qt::ElideMiddle);
    PanelStyle::callout(place_);
    Tints::setSecondary(place_);
    row->addWidget(place_, 0);
    row->addSpacing(6);
    column->addWidget(line);

    volume_ = PanelStyle::label(QString(), this);
    volume_->setObjectName(QStringLiteral("folderVolume"));
    volume_->setWordWrap(true);
    volume_->setContentsMargins(23, 0, 0, 0);
    PanelStyle::caption(volume_);
    Tints::setSecondary(volume_);
    column->addWidget(volume_);
    reason_ = new ElidedLabel(QString(), this);
    reason_->setObjectName(QStringLiteral("folderReason"));
    reason_->setElideMode(Qt::ElideRight);
    reason_->setContentsMargins(23, 0, 0, 0);
    PanelStyle::caption(reason_);
    Tints::setTextColor(reason_, Tints::red());
    column->addWidget(reason_);

    // One effect on the whole row dims the symbol and the texts together; refresh lowers it to
    // 0.55 for a slot that is off.
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1);
    setGraphicsEffect(opacity_);

    connect(&model.settings(), &ArchiveSettings::slotListChanged, this, &PanelFolderRow::refresh);
    connect(&model.labels(), &SlotLabels::labelsChanged, this, &PanelFolderRow::refresh);
    connect(&model.labels(), &SlotLabels::defaultLabelsChanged, this, &PanelFolderRow::refresh);
    connect(&model.monitor(), &FolderMonitor::statusChanged, this, &PanelFolderRow::refresh);
    // The cache is shared, so its signal also comes for other folders. A slot without a path
    // equals no path and is left alone.
    connect(&VolumeFactsCache::shared(), &VolumeFactsCache::changed, this, [this](const QString &path) {
        if (model_.settings().slot(id_).path == path)
            refresh();
    });
    connect(&model, &AppModel::isRunningChanged, this, &PanelFolderRow::refreshBusy);
    connect(&model, &AppModel::progressChanged, this, &PanelFolderRow::refreshBusy);
    if (const auto &motion = MenuBarEnvironment::shared().motion)
        connect(motion.get(), &MotionPreference::changed, this, &PanelFolderRow::updatePulse);
    refresh();
}

void PanelFolderRow::refresh() {
    const FolderSlot slot = model_.settings().slot(id_);
    const bool destination = id_ == SlotID::destination();
    // The destination has no off state in this row, even if its slot is not enabled.
    off_ = !destination && !slot.enabled;
    const auto found = model_.monitor().status().constFind(id_);
    const std::optional<FolderMonitor::Status> status = found == model_.monitor().status().cend()
                                                            ? std::nullopt
                                                            : std::optional<FolderMonitor::Status>(*found);
    // Filled only for a slot that is on and reported unavailable; a folder that is off shows no
    // reason, whatever the monitor says.
    std::optional<QString> reason;
    if (!off_ && status && status->kind == FolderMonitor::Status::Kind::unavailable)
        reason = status->reason;
    const QString shortLabel = model_.labels().shortLabel(id_);

    symbol_ = PanelFolderRowTexts::statusSymbol(off_, status);
    // During a pulse this full tint lasts until the animation's next step, which fades the new
    // symbol instead.
    symbolView_->setSymbol(symbol_.name, PanelStyle::color(symbol_.tint, palette()));
    // The place label is hidden for the destination, so its folder name stands here once it is
    // configured; other slots keep their short label.
    name_->setText(destination && slot.isConfigured() ? slot.folderName() : shortLabel);
    const bool onThisMac = slot.isOnThisMac();
    place_->setVisible(!destination);
    if (!destination)
        place_->setText(off_ ? QStringLiteral("off") : PanelFolderRowTexts::folderPlaceText(slot, onThisMac));
    volume_->setVisible(destination && slot.isConfigured());
    if (destination && slot.isConfigured()) {
        VolumeFactsCache &cache = VolumeFactsCache::shared();
        const QString path = slot.path.value_or(QString());
        // The facts may not be there yet. When they arrive, the cache's changed signal brings the
        // row back here.
        const std::optional<VolumeFactsCache::Facts> facts = cache.facts(path);
        volume_->setText(PanelFolderRowTexts::shownVolumeLine(
            facts ? std::optional<QString>(facts->volumeName) : std::nullopt, cache.isLate(path)));
    }
    reason_->setVisible(reason.has_value());
    // Cleared along with hiding, so that the label keeps no message from an earlier failure.
    reason_->setText(reason ? PanelFolderRowTexts::shownReason(*reason) : QString());

    const bool hasLocalPath = slot.localPath().has_value();
    QString connectionLabel;
    QString connectionHelp;
    if (slot.isConfigured()) {
        const ConnectionTagLook look = ConnectionTagLook::of(slot);
        connectionLabel = look.label;
        connectionHelp = look.help;
    }
    // The tooltip text is built from the full reason, while the label above shows the form that
    // shownReason gives.
    help_ = PanelFolderRowTexts::folderHelpText(slot, reason, shortLabel, connectionLabel, connectionHelp,
                                                hasLocalPath);
    PlainText::setToolTip(this, help_);
    opacity_->setOpacity(off_ ? 0.55 : 1.0);
    refreshBusy();
}

void PanelFolderRow::refreshBusy() {
    // Both conditions are needed: a progress entry left over after a run must not keep the row
    // busy.
    busy_ = model_.isRunning() && model_.progress().contains(id_);
    updatePulse();
}

double PanelFolderRow::shownOpacity() const {
    return opacity_->opacity();
}

bool PanelFolderRow::isPulsing() const {
    return pulse_ != nullptr;
}

// Keeps pulse_ set exactly while the row is busy and motion is allowed. Progress signals call this
// often, and the early return keeps them from starting the cycle over each time.
void PanelFolderRow::updatePulse() {
    const bool pulse = busy_ && !MenuBarEnvironment::shared().reduceMotion();
    if (pulse == (pulse_ != nullptr))
        return;
    if (!pulse) {
        delete pulse_;
        pulse_ = nullptr;
        // The animation may have stopped at a faded step, so the full tint is drawn again.
        symbolView_->setSymbol(symbol_.name, PanelStyle::color(symbol_.tint, palette()));
        return;
    }
    pulse_ = new QVariantAnimation(this);
    pulse_->setStartValue(1.0);
    // The tint falls from 1 to 0.35 at 600 ms and is back at 1 by 1200 ms; equal ends let the
    // endless loop repeat without a jump.
    pulse_->setKeyValueAt(0.5, 0.35);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(1200);
    pulse_->setLoopCount(-1);
    // The symbol's tint fades and returns; a second opacity effect inside the row's would not draw.
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        QColor tint = PanelStyle::color(symbol_.tint, palette());
        tint.setAlphaF(value.toDouble());
        symbolView_->setSymbol(symbol_.name, tint);
    });
    pulse_->start();
}

// Accepting the left press makes this row the receiver of the matching release, on which the click
// acts. An ignored press would pass on to the parent widget.
void PanelFolderRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PanelFolderRow::mouseReleaseEvent(QMouseEvent *event) {
    // Letting go outside the row cancels the click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        model_.revealInFinder(id_);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// The location is copied into the action when the menu is built, so a settings change while it is
// open does not alter what is copied. The menu belongs to the given parent unless the caller
// arranges otherwise, as contextMenuEvent does.
QMenu *PanelFolderRow::makeContextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    QAction *copy = menu->addAction(QStringLiteral("Copy Path"));
    const FolderSlot slot = model_.settings().slot(id_);
    copy->setEnabled(slot.isConfigured());
    const QString location = slot.locationText();
    connect(copy, &QAction::triggered, menu, [location] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(location);
    });
    return menu;
}

void PanelFolderRow::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = makeContextMenu(this);
    // popup returns at once, so the menu must outlive this call; deleting it on close keeps used
    // menus from piling up under the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
