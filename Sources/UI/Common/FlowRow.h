#pragma once

#include <QLayout>
#include <QList>

// A row of controls that runs on to a further line where the width runs out (a small screen at a
// large scale), instead of widening its page past the window: each control keeps the width it asks
// for, and one wider than the whole row gets the row's width (a text that wraps then takes the
// lines it needs there). Lines are aligned to the leading edge, their controls centred on the line.
class FlowRow : public QLayout {
public:
    explicit FlowRow(QWidget *parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 6);
    ~FlowRow() override;
    FlowRow(const FlowRow &) = delete;
    FlowRow &operator=(const FlowRow &) = delete;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in the rectangle (or only measures, when `place` is false); the height used.
    int layOut(const QRect &rect, bool place) const;

    QList<QLayoutItem *> items_;
    int horizontalSpacing_;
    int verticalSpacing_;
};
