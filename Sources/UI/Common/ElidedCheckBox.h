#pragma once

#include <QCheckBox>

// A check box whose one-line text is shortened with an ellipsis where the row has no room for it (in
// the middle by default) instead of widening the row. text() is always the whole text.
class ElidedCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(QString shownText READ shownText)
public:
    explicit ElidedCheckBox(QWidget *parent = nullptr);

    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The room the box, its spacing and the focus frame take beside the text.
    int chromeWidth() const;

    Qt::TextElideMode mode_ = Qt::ElideMiddle;
};
