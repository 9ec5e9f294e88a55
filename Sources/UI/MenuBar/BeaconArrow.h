#pragma once

#include <QWidget>

// The small arrow on top of the beacon's bubbles that points up at the tray icon: a triangle from
// the middle of its top edge to its bottom corners, filled like the bubble; turned over, it points
// down at an icon below the bubble, or lying on its side at an icon beside it.
class BeaconArrow : public QWidget {
    Q_OBJECT
public:
    explicit BeaconArrow(QWidget *parent = nullptr);

    enum class Direction { up, down, left, right };

    void setPointsDown(bool down);
    bool pointsDown() const { return direction_ == Direction::down; }
    // Sideways (at an icon in a vertical panel) the arrow lies on its side, as deep as it was high.
    void setDirection(Direction direction);
    Direction direction() const { return direction_; }
    // The triangle in the arrow's own coordinates.
    QPolygonF triangle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Direction direction_ = Direction::up;
};
