#pragma once

#include <QWidget>

// The dashed cut line with scissors that shows while the panel's header is held: pull here to tear
// the panel off. Takes no mouse events.
class TearLine : public QWidget {
    Q_OBJECT
public:
    explicit TearLine(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
