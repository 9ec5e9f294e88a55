#pragma once

#include "App/MenuBar/PanelAttentionItem.h"

#include <QList>
#include <QWidget>

// The attention items above the folder rows: one line each, icon and text in the item's tint, the
// full text or help as tooltip. Takes no room when empty.
class PanelAttentionList : public QWidget {
    Q_OBJECT
public:
    explicit PanelAttentionList(QWidget *parent = nullptr);

    void setItems(const QList<PanelAttentionItem> &items);
    const QList<PanelAttentionItem> &items() const { return items_; }
    // The line widgets, in order; each carries its item's id as object name.
    QList<QWidget *> lines() const;

private:
    QList<PanelAttentionItem> items_;
};
