#pragma once

#include <QStyledItemDelegate>

class QTreeView;

// Draws the rows marked with wrapRole (a section's summary, spanning the whole row) word-wrapped
// over the view's full width, and sizes them for that width, so that a long sentence is never cut.
// Every other row is drawn as usual, its text elided as the view says.
class WrappedRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int wrapRole = Qt::UserRole + 40;

    explicit WrappedRowDelegate(QTreeView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    QTreeView *view_;
};
