/*
 * Shows one send folder as a row of status mark, name, detail and arrow. Model state reaches the
 * widgets through refresh(): it gathers the folder's result, its problem flag, the settings and
 * the phase, lets folderRowLook() decide the look, and applies it. The constructor calls it last,
 * because it touches the widgets, effects and animation made before. Two opacity effects work
 * apart from each other: one dims the whole row, the other pulses the mark alone.
 */
#include "UI/RemoteStation/RemoteFolderPanelRow.h"

#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/LineLimitedLabel.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/PanelStyle.h"
#include "UI/RemoteStation/RemoteTints.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVariantAnimation>

RemoteFolderPanelRow::RemoteFolderPanelRow(RemoteStationModel &model, const SendFolder &folder,
                                           bool reduceMotion, QWidget *parent)
    : QWidget(parent), model_(model), folder_(folder), reduceMotion_(reduceMotion) {
    setObjectName(QStringLiteral("RemoteFolderPanelRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto *markFrame = new QWidget(this);
    // The slot has a fixed width, so the name starts at the same place whichever symbol the mark
    // shows.
    markFrame->setFixedWidth(16);
    auto *markLayout = new QHBoxLayout(markFrame);
    markLayout->setContentsMargins(0, 0, 0, 0);
    mark_ = new SymbolView(QStringLiteral("checkmark.circle.fill"), Tints::green(), 13, markFrame);
    markLayout->addWidget(mark_, 0, Qt::AlignCenter);
    markFade_ = new QGraphicsOpacityEffect(mark_);
    // The effect stays off while nothing pulses, so the mark is drawn as usual.
    markFade_->setEnabled(false);
    mark_->setGraphicsEffect(markFade_);
    row->addWidget(markFrame);
    name_ = new ElidedLabel(QString(), this);
    name_->setObjectName(QStringLiteral("folderName"));
    static_cast<ElidedLabel *>(name_)->setElideMode(Qt::ElideRight);
    PanelStyle::callout(name_, true);
    // The name gets its room first; the detail takes what is left and loses its middle.
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(name_);
    // A result ("sent 5 (1.5 MB), already there 3, …, deleted 0") is read as a whole: it wraps onto
    // the lines it needs instead of losing its middle.
    detail_ = new LineLimitedLabel(4, this);
    detail_->setObjectName(QStringLiteral("folderDetail"));
    PanelStyle::callout(detail_);
    Tints::setSecondary(detail_);

    row->addWidget(detail_, 1);
    auto *arrow = new SymbolView(QStringLiteral("arrow.right"), Tints::secondary(palette()), 10, this);
    row->addWidget(arrow);

    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    pulse_ = new QVariantAnimation(this);
    // One round takes 1200 ms: full opacity at 0, 0.35 at 600 ms and full again at 1200 ms. Start
    // and end are equal, so the endless loop has no jump.
    pulse_->setStartValue(1.0);
    pulse_->setKeyValueAt(0.5, 0.35);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(1200);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { markFade_->setOpacity(value.toDouble()); });

    connect(&model_, &RemoteStationModel::folderResultChanged, this, &RemoteFolderPanelRow::refresh);
    connect(&model_, &RemoteStationModel::phaseChanged, this, &RemoteFolderPanelRow::refresh);
    connect(&model_, &RemoteStationModel::settingsChanged, this, &RemoteFolderPanelRow::refresh);
    refresh();
}

// The row keeps its own copy of the folder, so a changed folder has to be handed in here; the next
// look-up of the result then uses the new id.
void RemoteFolderPanelRow::setFolder(const SendFolder &folder) {
    folder_ = folder;
    refresh();
}

bool RemoteFolderPanelRow::isPulsing() const {
    return pulse_->state() == QAbstractAnimation::Running;
}

double RemoteFolderPanelRow::rowOpacity() const {
    return fade_->isEnabled() ? fade_->opacity() : 1.0;
}

void RemoteFolderPanelRow::refresh() {
    // A folder without an entry gives no result at all, which folderRowLook() can tell apart from
    // an entry with an empty text.
    const auto found = model_.folderResult().constFind(folder_.id);
    const std::optional<QString> result =
        found == model_.folderResult().cend() ? std::nullopt : std::optional<QString>(found.value());
    const RemoteStationTexts::FolderRowLook look = RemoteStationTexts::folderRowLook(
        model_.settings(), folder_, result, model_.folderHasProblem(folder_.id),
        RemoteStationTexts::isSending(model_.phase()), reduceMotion_);
    mark_->setSymbol(look.symbol, RemoteTints::color(look.tint, palette()));
    name_->setText(look.name);
    detail_->setText(look.detail);
    if (look.detailIsOff) {
        // The width is pinned to the text plus 2 pixels to spare, so a text 40 pixels wide gets 42
        // and the name can use the rest.
        detail_->setFixedWidth(detail_->fontMetrics().horizontalAdvance(look.detail) + 2);
    } else {
        // setFixedWidth() set both the minimum and the maximum, so both are released here;
        // otherwise a longer detail would stay squeezed into the earlier width.
        detail_->setMinimumWidth(0);
        detail_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    PlainText::setToolTip(this, look.help);
    // The effect is on only for a dimmed row: 0.5 turns it on, 1.0 turns it off, and rowOpacity()
    // then reports 1.0.
    fade_->setEnabled(look.opacity < 1.0);
    fade_->setOpacity(look.opacity);
    // The animation is touched only when pulsing begins or ends. A refresh in the middle of a
    // pulse leaves its rhythm alone.
    if (look.pulses && !isPulsing()) {
        markFade_->setEnabled(true);
        pulse_->start();
    } else if (!look.pulses && isPulsing()) {
        pulse_->stop();
        // Stopping can catch the mark at any point of a round, such as 0.35, so full opacity is
        // put back before the effect is turned off.
        markFade_->setOpacity(1.0);
        markFade_->setEnabled(false);
    }
}
