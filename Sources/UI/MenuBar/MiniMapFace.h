#pragma once

#include <QWidget>

// The tiny picture of the station map on the flip button: a top box joined by dashed lines to two
// boxes below, all green.
class MiniMapFace : public QWidget {
    Q_OBJECT
public:
    explicit MiniMapFace(const QSizeF &size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF size_;
};
