/*
 * Lays out a launch bubble from top to bottom: a title, a line for each given folder, then a count
 * of those left out and a hint if some are unavailable. The constructor reads the model once, so a
 * later change of status does not reach the bubble. The child widgets let the mouse through, and a
 * left release over them arrives at the bubble's own handler, which runs the callback.
 */
#include "UI/MenuBar/StatusBubble.h"

#include "App/AppModel.h"
#include "App/MenuBar/LaunchBeaconLayout.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/PanelStyle.h"
#include "UI/MenuBar/StatusIconPainter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

StatusBubble::StatusBubble(AppModel *model, const QList<SlotID> &rows, int leftOut, bool anyUnavailable,
                           double arrowX, std::function<void()> onClick, QWidget *parent)
    : BeaconBubble(arrowX, parent), onClick_(std::move(onClick)) {
    setObjectName(QStringLiteral("StatusBubble"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Open Kestrune"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8 + 8, 12, 8);
    column->setSpacing(4);
    auto *header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(new SymbolView(QStringLiteral("archivebox.fill"), Tints::accent(palette()), 14, this));
    auto *title = PanelStyle::label(LaunchBeaconLayout::runningTitle, this);
    PanelStyle::subheadline(title, true);
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);
    if (model) {
        for (const SlotID &id : rows) {
            const auto found = model->monitor().status().constFind(id);
            // A folder without an entry becomes nullopt instead of a default status; the painter
            // then draws the yellow dots of a check in progress.
            const std::optional<FolderMonitor::Status> status =
                found == model->monitor().status().cend() ? std::nullopt
                                                          : std::optional<FolderMonitor::Status>(*found);
            const bool unavailable = status && status->kind == FolderMonitor::Status::Kind::unavailable;
            auto *line = new QHBoxLayout();
            line->setSpacing(6);
            auto *dot = new QLabel(this);
            dot->setPixmap(QPixmap::fromImage(StatusIconPainter::statusDotImage(status)).scaled(11, 11));
            line->addWidget(dot);
            const QString text = model->folderMenuLine(id);
            // Keeps the full text, even where the label below has to shorten it.
            rowTexts_ << text;
            auto *label = new ElidedLabel(text, this);
            // A line that is too long loses its middle, so the beginning and the end of the text
            // stay readable.
            label->setElideMode(Qt::ElideMiddle);
            PanelStyle::caption2(label, unavailable);
            if (unavailable)
                Tints::setTextColor(label, Tints::red());
            line->addWidget(label, 1);
            column->addLayout(line);
        }
        if (leftOut > 0) {
            auto *more = PanelStyle::label(LaunchBeaconLayout::moreLine(leftOut), this);
            PanelStyle::caption2(more);
            Tints::setSecondary(more);
            column->addWidget(more);
        }
        if (anyUnavailable) {
            auto *hint = PanelStyle::label(LaunchBeaconLayout::clickHint, this);
            PanelStyle::caption2(hint);
            Tints::setSecondary(hint);
            column->addWidget(hint);
        }
    }
    // Takes up the spare height, so that the lines stay together at the top.
    column->addStretch(1);
    // Has to follow the creation of the last child: findChildren returns only widgets that exist
    // now, and one added later would lack the attribute.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QStringList StatusBubble::rowTexts() const {
    return rowTexts_;
}

void StatusBubble::mouseReleaseEvent(QMouseEvent *event) {
    // Other buttons get QWidget's default handling, and so does a left click when the callback is
    // empty.
    if (event->button() == Qt::LeftButton && onClick_) {
        onClick_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
