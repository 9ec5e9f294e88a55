#pragma once

#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// Moves top-level windows' frames and opacities together over a duration along a timing curve,
// then runs its completion once, on the main thread. Its end always comes: should the animation
// not report its end within its duration and one second more, a watchdog finishes it (windows at
// their final frames and opacities, completion run). Deletes itself when finished.
class WindowAnimation : public QObject {
    Q_OBJECT
public:
    struct Step {
        Step(QWidget *w, std::optional<QRectF> frame = std::nullopt,
             std::optional<double> opacity = std::nullopt)
            : window(w), toFrame(frame), toOpacity(opacity) {}
        QPointer<QWidget> window;
        std::optional<QRectF> toFrame;
        std::optional<double> toOpacity;
    };

    // Starts at once from the windows' present frames and opacities.
    static WindowAnimation *run(QList<Step> steps, int durationMs, const QEasingCurve &curve,
                                std::function<void()> completion);

    void finish();
    bool isFinished() const { return finished_; }
    // The animations now running, in order of start.
    static QList<WindowAnimation *> running();
    // Stops the ticking without finishing, as an animation whose end never comes; tests only.
    void stallForTesting();

private:
    struct Track {
        QPointer<QWidget> window;
        QRectF fromFrame;
        std::optional<QRectF> toFrame;
        double fromOpacity = 1;
        std::optional<double> toOpacity;
    };

    WindowAnimation(QList<Track> tracks, std::function<void()> completion);
    ~WindowAnimation() override;
    void apply(double progress);

    QList<Track> tracks_;
    std::function<void()> completion_;
    QVariantAnimation *animation_ = nullptr;
    bool finished_ = false;
};
