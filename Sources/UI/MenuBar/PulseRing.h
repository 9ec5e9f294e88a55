#pragma once

#include <QRegion>
#include <QWidget>

class QVariantAnimation;

// Three rings that expand from the tray icon and fade, one after another, once.
class PulseRing : public QWidget {
    Q_OBJECT
public:
    PulseRing(bool reduceMotion, QWidget *parent = nullptr);

    static constexpr int ringDelayMs = 450;
    static constexpr int ringMs = 1100;
    // The scale and opacity of ring `index` at `elapsedMs` after it showed.
    static std::pair<double, double> ringState(int index, double elapsedMs, bool reduceMotion);
    // Where the visible rings lie within `bounds` at `elapsedMs`.
    static QRegion ringsRegion(const QRect &bounds, double elapsedMs, bool reduceMotion);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Without a compositor the ring's window is opaque; it takes the visible rings as its shape.
    void shapeWindow();

    bool reduceMotion_;
    double elapsed_ = 0;
    QVariantAnimation *animation_ = nullptr;
};
