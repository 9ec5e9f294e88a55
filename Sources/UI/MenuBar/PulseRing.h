#pragma once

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

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool reduceMotion_;
    double elapsed_ = 0;
    QVariantAnimation *animation_ = nullptr;
};
