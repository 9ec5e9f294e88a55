#pragma once

#include <QWidget>

// The small arrow on top of the beacon's bubbles that points up at the tray icon: a triangle from
// the middle of its top edge to its bottom corners, filled like the bubble; turned over, it points
// down at an icon below the bubble.
class BeaconArrow : public QWidget {
    Q_OBJECT
public:
    explicit BeaconArrow(QWidget *parent = nullptr);

    void setPointsDown(bool down);
    bool pointsDown() const { return pointsDown_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool pointsDown_ = false;
};
