#pragma once

#include <QPixmap>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// A card with a front and a back that turns over about its vertical axis when `flipped` changes
// (both faces turn together), or cross-fades with Reduce Motion. While the back is up the card is
// at least as tall as the back (and `backMinHeight`); the back keeps its own ideal height.
class FlipCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int turnMs = 650;
    static constexpr int fadeMs = 250;

    // Takes ownership of both faces.
    FlipCard(bool flipped, std::optional<double> backMinHeight, QWidget *front, QWidget *back,
             QWidget *parent = nullptr);

    void setFlipped(bool flipped);
    bool flipped() const { return flipped_; }
    QWidget *front() const { return front_; }
    QWidget *back() const { return back_; }
    bool isTurning() const;
    // The front's turn now (0 front up, 180 back up).
    double angle() const { return angle_; }

    // The card's height for the faces' heights.
    static double heightFor(bool flipped, double frontHeight, double backHeight,
                            std::optional<double> backMinHeight);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutFaces();
    void showSettledFace();
    void drawFace(class QPainter &painter, const QPixmap &face, double angle, bool reduceMotion);

    bool flipped_;
    std::optional<double> backMinHeight_;
    QWidget *front_;
    QWidget *back_;
    double angle_;
    bool reduceMotion_ = false;
    QPixmap frontImage_;
    QPixmap backImage_;
    QVariantAnimation *turn_;
};
