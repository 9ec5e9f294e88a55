#pragma once

#include <QWidget>

class BeaconArrow;

// The body the beacon's bubbles share: a rounded panel under an arrow whose tip stands `arrowX`
// from the leading edge and points up at the tray icon; or, for a bubble standing above the icon (a
// tray at the bottom of the screen), over an arrow at its foot that points down at it.
class BeaconBubble : public QWidget {
    Q_OBJECT
public:
    explicit BeaconBubble(double arrowX, QWidget *parent = nullptr);

    // Moves the arrow to the foot, and the room the content leaves for it with it.
    void setPointsDown(bool down);
    bool pointsDown() const { return pointsDown_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeArrow();

    double arrowX_;
    bool pointsDown_ = false;
    BeaconArrow *arrow_;
};
