#pragma once

#include <QAbstractButton>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QVariantAnimation;

// One pill of a PillTabs bar: its title, semibold in the text colour while selected, regular in
// the secondary colour otherwise. It is checkable so assistive technology reads it as selected.
class PillTabButton : public QAbstractButton {
    Q_OBJECT
public:
    PillTabButton(int value, const QString &title, QWidget *parent = nullptr);

    int value() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int value_;
};

// A capsule-shaped tab bar: one pill per item in the given order; the selected pill sits on a
// white capsule that slides to the newly selected pill. The bar keeps its ideal size.
class PillTabs : public QWidget {
    Q_OBJECT
public:
    struct Item {
        int value;
        QString title;
    };

    static constexpr int spacing = 2;
    static constexpr int padding = 2;
    static constexpr int pillHorizontalPadding = 14;
    static constexpr int pillVerticalPadding = 4;
    static constexpr int slideMs = 220;

    explicit PillTabs(QWidget *parent = nullptr);

    // Keeps the selection when its value is still among the items.
    void setItems(const QList<Item> &items);
    const QList<Item> &items() const { return items_; }
    // Selects without a signal (the owner changed its own state).
    void setSelection(int value);
    int selection() const { return selection_; }
    QList<PillTabButton *> pills() const { return pills_; }
    PillTabButton *pill(int value) const;

    // The fill of the selected capsule in a light or dark colour scheme.
    static QColor selectedFill(bool dark);
    // Where the selected capsule is drawn now, in the bar's coordinates.
    QRectF capsuleRect() const;

signals:
    // A pill was clicked; the selection is already the new value.
    void selectionChanged(int value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void select(int value, bool animated);
    QRectF targetRect() const;

    QList<Item> items_;
    QList<PillTabButton *> pills_;
    int selection_ = 0;
    QHBoxLayout *layout_;
    // Where the capsule starts its slide; it ends on the selected pill wherever that pill is by
    // then, so a pill that moves during or after the slide (a tab added) never leaves it behind.
    QRectF slideStart_;
    double slideProgress_ = 1;
    QVariantAnimation *slide_;
};
