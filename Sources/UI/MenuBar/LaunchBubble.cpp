#include "UI/MenuBar/LaunchBubble.h"

#include "App/MenuBar/LaunchBeaconLayout.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/BeaconArrow.h"
#include "UI/MenuBar/PanelStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

LaunchBubble::LaunchBubble(double arrowX, QWidget *parent) : QWidget(parent), arrowX_(arrowX) {
    setObjectName(QStringLiteral("LaunchBubble"));
    arrow_ = new BeaconArrow(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8 + 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(new SymbolView(QStringLiteral("archivebox.fill"), Tints::accent(palette()), 22, this));
    auto *column = new QVBoxLayout();
    column->setSpacing(2);
    auto *title = PanelStyle::label(LaunchBeaconLayout::runningTitle, this);
    PanelStyle::headline(title);
    column->addWidget(title);
    auto *subtitle = PanelStyle::label(LaunchBeaconLayout::launchSubtitle, this);
    PanelStyle::caption(subtitle);
    Tints::setSecondary(subtitle);
    column->addWidget(subtitle);
    row->addLayout(column);
    row->addStretch(1);
}

void LaunchBubble::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrow_->move(int(arrowX_ - arrow_->width() / 2.0), 0);
}

void LaunchBubble::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, arrow_->height(), width(), height() - arrow_->height()), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(body, fill);
}
