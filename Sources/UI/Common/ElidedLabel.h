#pragma once

#include <QLabel>

// A one-line label that shortens its text with an ellipsis where it does not fit (in the middle by
// default) instead of growing. text() is always the whole text; it shows as plain text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode mode_ = Qt::ElideMiddle;
};
