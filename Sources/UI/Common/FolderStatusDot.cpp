/*
 * Paints a small filled circle whose colour and tooltip come from a rule, worked out from the
 * monitor's status, the slot's settings and the monitor's since date. Signals of the monitor and
 * the settings lead to refresh(), which stores the new rule and asks for a repaint; painting reads
 * just the stored rule and the enabled state.
 */
#include "UI/Common/FolderStatusDot.h"

#include "App/AppModel.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Tints.h"

#include <QPainter>

FolderStatusDot::FolderStatusDot(AppModel &model, const SlotID &id, QWidget *parent)
    : QWidget(parent), model_(model), id_(id) {
    setFixedSize(diameter, diameter);
    connect(&model_.monitor(), &FolderMonitor::statusChanged, this, &FolderStatusDot::refresh);
    connect(&model_.monitor(), &FolderMonitor::sinceChanged, this, &FolderStatusDot::refresh);
    connect(&model_.settings(), &ArchiveSettings::slotListChanged, this, &FolderStatusDot::refresh);
    refresh();
}

QColor FolderStatusDot::colour(FolderStatusDotRule::Colour colour) {
    switch (colour) {
    case FolderStatusDotRule::Colour::yellow:
        return Tints::yellow();
    case FolderStatusDotRule::Colour::green:
        return Tints::green();
    case FolderStatusDotRule::Colour::red:
        return Tints::red();
    case FolderStatusDotRule::Colour::gray:
        return Tints::gray();
    }
    // Reached only by a value outside the enumerators above.
    return Tints::gray();
}

void FolderStatusDot::refresh() {
    const auto &statuses = model_.monitor().status();
    const auto found = statuses.constFind(id_);
    const std::optional<FolderMonitor::Status> status =
        found == statuses.cend() ? std::nullopt : std::optional<FolderMonitor::Status>(found.value());
    const auto since = model_.monitor().since().constFind(id_);
    const std::optional<QDateTime> sinceDate =
        since == model_.monitor().since().cend() ? std::nullopt : std::optional<QDateTime>(since.value());
    const FolderStatusDotRule rule = FolderStatusDotRule::of(status, model_.settings().slot(id_), sinceDate);
    // An equal rule needs no repaint. While the tooltip is still empty the work goes on, so the
    // first refresh sets it even when the computed rule equals the default one.
    if (rule == rule_ && !toolTip().isEmpty())
        return;
    rule_ = rule;
    // The reason can quote a share or station name.
    PlainText::setToolTip(this, rule_.toolTip);
    update();
}

void FolderStatusDot::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = colour(rule_.colour);
    if (!isEnabled())
        fill.setAlphaF(0.45);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(rect()));
}
