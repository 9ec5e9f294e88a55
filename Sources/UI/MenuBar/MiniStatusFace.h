#pragma once

#include <QWidget>

// The tiny picture of the status list on the flip button: three rows of a dot and a bar, the
// third dot orange.
class MiniStatusFace : public QWidget {
    Q_OBJECT
public:
    explicit MiniStatusFace(const QSizeF &size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF size_;
};
