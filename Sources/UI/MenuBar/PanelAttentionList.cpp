/*
 * Shows attention items as one line widget each and rebuilds all lines when the items change. The
 * layout itself is the record of the lines: lines() reads the widgets back from it, and setItems
 * uses their count to decide whether a rebuild is needed.
 */
#include "UI/MenuBar/PanelAttentionList.h"

#include "UI/Common/ElidedLabel.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/PanelStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PanelAttentionList::PanelAttentionList(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelAttentionList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    setVisible(false);
}

QList<QWidget *> PanelAttentionList::lines() const {
    QList<QWidget *> list;
    for (int i = 0; i < layout()->count(); ++i) {
        if (QWidget *widget = layout()->itemAt(i)->widget())
            list << widget;
    }
    return list;
}

void PanelAttentionList::setItems(const QList<PanelAttentionItem> &items) {
    // Equal items keep their widgets, which spares a rebuild on repeated updates. The count check
    // still forces one when a line widget has gone.
    if (items == items_ && lines().size() == items.size())
        return;
    items_ = items;
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    while (QLayoutItem *item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PanelAttentionItem &item : items_) {
        auto *line = new QWidget(this);
        line->setObjectName(item.id);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        const QColor tint = PanelStyle::color(item.tint, palette());
        row->addWidget(new SymbolView(item.systemImage, tint, 13, line));
        auto *text = new ElidedLabel(item.text, line);
        text->setElideMode(Qt::ElideRight);
        PanelStyle::callout(text, true);
        Tints::setTextColor(text, tint);
        row->addWidget(text, 1);
        PlainText::setToolTip(line, item.toolTip());
        layout()->addWidget(line);
    }
    // An empty list hides the widget, so the surrounding layout gives it no room.
    setVisible(!items_.isEmpty());
}
