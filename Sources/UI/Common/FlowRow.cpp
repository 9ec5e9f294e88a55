/*
 * Arranges items from left to right and starts a new line when the next one does not fit. layOut()
 * does both the measuring for heightForWidth() and the placing for setGeometry(), so the height
 * reported for a width matches the lines placed at that width. Items that report themselves empty,
 * such as hidden widgets, take neither room nor spacing.
 */
#include "UI/Common/FlowRow.h"

#include <QWidget>

#include <algorithm>

FlowRow::FlowRow(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowRow::~FlowRow() {
    // The layout owns its items, but deleting an item leaves its widget alone. takeAt() returns
    // null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowRow::addItem(QLayoutItem *item) {
    items_.append(item);
}

QLayoutItem *FlowRow::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

int FlowRow::heightForWidth(int width) const {
    // The height of 0 does no harm: line breaks depend on the width only.
    return layOut(QRect(0, 0, width, 0), false);
}

QSize FlowRow::sizeHint() const {
    // Everything on one line.
    QSize size;
    int shown = 0;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The spacing goes before each shown item but the first: widths 40, 50 and 30 with a
        // spacing of 6 give 132.
        size.rwidth() += hint.width() + (shown++ > 0 ? horizontalSpacing_ : 0);
        size.setHeight(std::max(size.height(), hint.height()));
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowRow::minimumSize() const {
    // As narrow as its narrowest control allows; the height follows from the width given.
    QSize size;
    for (QLayoutItem *item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowRow::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    layOut(rect, true);
}

int FlowRow::layOut(const QRect &rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // One past the last column, unlike QRect::right(), so an item may end exactly here.
    const int right = area.x() + std::max(0, area.width());
    int y = area.y();
    int total = 0;
    // One line at a time: the items that fit side by side, then placed centred on the line's height.
    for (qsizetype first = 0; first < items_.size();) {
        QList<std::pair<QLayoutItem *, QSize>> line;
        int x = area.x();
        int height = 0;
        qsizetype next = first;
        for (; next < items_.size(); ++next) {
            QLayoutItem *item = items_[next];
            if (item->isEmpty())
                continue;
            int width = std::min(item->sizeHint().width(), std::max(0, area.width()));
            // The minimum width wins over a smaller hint, but not over the room there is: with 100
            // available, a hint of 80 and a minimum of 120 give 100.
            width = std::max(width, std::min(item->minimumSize().width(), std::max(0, area.width())));
            const int start = line.isEmpty() ? x : x + horizontalSpacing_;
            // In a width of 100 with a spacing of 6, items of 40 and 50 end at 96, and a third of
            // 30 would end at 132 and wraps. The first item of a line is taken without this test,
            // so each pass moves forward and the outer loop ends.
            if (!line.isEmpty() && start + width > right)
                break;
            const int itemHeight =
                item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            line.append({item, QSize(width, itemHeight)});
            x = start + width;
            height = std::max(height, itemHeight);
        }
        first = next;
        // Only empty items were left, so they add no line and no spacing.
        if (line.isEmpty())
            continue;
        if (place) {
            int at = area.x();
            for (const auto &[item, size] : line) {
                item->setGeometry(QRect(at, y + (height - size.height()) / 2, size.width(), size.height()));
                at += size.width() + horizontalSpacing_;
            }
        }
        // Spacing counts only between lines: heights 20 and 30 with a spacing of 4 make 54.
        total += (total > 0 ? verticalSpacing_ : 0) + height;
        y += height + verticalSpacing_;
    }
    const QMargins margins = contentsMargins();
    // The lines were measured inside the margins, so the margins are added back for the full
    // height.
    return total + margins.top() + margins.bottom();
}
