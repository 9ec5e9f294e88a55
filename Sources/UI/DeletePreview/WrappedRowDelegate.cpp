#include "UI/DeletePreview/WrappedRowDelegate.h"

#include <QTreeView>

WrappedRowDelegate::WrappedRowDelegate(QTreeView *view) : QStyledItemDelegate(view), view_(view) {}

void WrappedRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(wrapRole).toBool())
        option->features |= QStyleOptionViewItem::WrapText;
}

QSize WrappedRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    if (!index.data(wrapRole).toBool())
        return QStyledItemDelegate::sizeHint(option, index);
    // The row spans every column: it wraps at the viewport's width less the indentation of its level.
    int depth = view_->rootIsDecorated() ? 1 : 0;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        ++depth;
    QStyleOptionViewItem wide = option;
    // The style wraps only inside a valid rectangle: the height is a bound, not a wish.
    wide.rect = QRect(0, 0, std::max(40, view_->viewport()->width() - view_->indentation() * depth), 1 << 16);
    return QStyledItemDelegate::sizeHint(wide, index);
}
