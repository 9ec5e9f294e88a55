#pragma once

#include <QRadioButton>

class QLabel;

// A radio button whose text runs on to further lines where its row has no room for one (a small screen
// at a large scale), instead of widening the row past the window. text() is always the whole text,
// and a click anywhere on the button or its text chooses it.
class WrappingRadioButton : public QRadioButton {
    Q_OBJECT
public:
    WrappingRadioButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    // Where the text starts: past the button and the spacing beside it.
    int textLeft() const;
    int indicatorHeight() const;
    // The text's first line is centred on the button.
    int textTop() const;
    void placeLabel();

    QLabel *label_;
};
