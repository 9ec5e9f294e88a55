/*
 * Fills the shared bubble body with one row, a symbol beside a title and a subtitle, when it is
 * built. The arrow and the background come from BeaconBubble.
 */
#include "UI/MenuBar/LaunchBubble.h"

#include "App/MenuBar/LaunchBeaconLayout.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/PanelStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

LaunchBubble::LaunchBubble(double arrowX, QWidget *parent) : BeaconBubble(arrowX, parent) {
    setObjectName(QStringLiteral("LaunchBubble"));
    auto *row = new QHBoxLayout(this);
    // The top margin is 8 of padding plus 8 for the arrow's height. BeaconBubble moves that second
    // 8 when the arrow goes elsewhere, so it must stay equal to the arrow's height.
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
