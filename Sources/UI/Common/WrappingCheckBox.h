#pragma once

#include <QCheckBox>

class QLabel;

// A check box whose text runs on to further lines where its row has no room for one (a small screen
// at a large scale), instead of widening the row past the window. text() is always the whole text,
// and a click anywhere on the box or its text toggles it.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    WrappingCheckBox(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    // Where the text starts: past the box and the spacing beside it.
    int textLeft() const;
    int indicatorHeight() const;
    // The text's first line is centred on the box.
    int textTop() const;
    void placeLabel();

    QLabel *label_;
};
