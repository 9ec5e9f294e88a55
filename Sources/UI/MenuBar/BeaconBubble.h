#pragma once

#include <QWidget>

class BeaconArrow;

// The body the beacon's bubbles share: a rounded panel under an arrow whose tip stands `arrowX`
// from the leading edge and points up at the tray icon.
class BeaconBubble : public QWidget {
    Q_OBJECT
public:
    explicit BeaconBubble(double arrowX, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double arrowX_;
    BeaconArrow *arrow_;
};
