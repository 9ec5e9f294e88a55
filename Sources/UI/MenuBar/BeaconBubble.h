#pragma once

#include <QPainterPath>
#include <QWidget>

class BeaconArrow;

// The body the beacon's bubbles share: a rounded panel under an arrow whose tip stands `arrowX`
// from the leading edge and points up at the tray icon; or, for a bubble standing above the icon (a
// tray at the bottom of the screen), over an arrow at its foot that points down at it; or, beside an
// icon in a vertical panel, with the arrow on the side facing the icon.
class BeaconBubble : public QWidget {
    Q_OBJECT
public:
    explicit BeaconBubble(double arrowX, QWidget *parent = nullptr);

    // Moves the arrow to the foot, and the room the content leaves for it with it.
    void setPointsDown(bool down);
    bool pointsDown() const { return pointsDown_; }
    // Puts the arrow on the left (`left`) or the right side, its tip `arrowY` from the top, and the
    // room for it with it.
    void setPointsSideways(bool left, double arrowY);

    // The bubble's outline: the rounded body and the arrow.
    QPainterPath outline() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeArrow();
    QRectF body() const;
    // Without a compositor the bubble's window is opaque; it takes the bubble's outline as its shape.
    void shapeWindow();
    void moveRoom(const QMargins &from, const QMargins &to);

    double arrowX_;
    double arrowY_ = 0;
    bool pointsDown_ = false;
    enum class Side { none, left, right };
    Side side_ = Side::none;
    BeaconArrow *arrow_;
};
