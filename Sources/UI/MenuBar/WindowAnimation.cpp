/*
 * Drives a set of windows from their present geometry and opacity to given targets with a single
 * progress value. run() records the start values and starts a QVariantAnimation whose ticks go to
 * apply(). finish() is reached from the animation's end, from the watchdog or from an outside
 * caller; the first to arrive sets the end values, runs the completion and schedules deletion, and
 * later ones return at the flag.
 */
#include "UI/MenuBar/WindowAnimation.h"

#include "App/MenuBar/GhostGeometry.h"
#include "UI/MenuBar/MenuBarEnvironment.h"

#include <QVariantAnimation>

namespace {

QList<WindowAnimation *> &runningList() {
    static QList<WindowAnimation *> list;
    return list;
}

} // namespace

WindowAnimation::WindowAnimation(QList<Track> tracks, std::function<void()> completion)
    : tracks_(std::move(tracks)), completion_(std::move(completion)) {
    runningList().append(this);
}

WindowAnimation::~WindowAnimation() {
    // The list holds raw pointers, so an animation deleted without finishing has to leave it here;
    // after finish() this removes nothing.
    runningList().removeAll(this);
}

QList<WindowAnimation *> WindowAnimation::running() {
    return runningList();
}

WindowAnimation *WindowAnimation::run(QList<Step> steps, int durationMs, const QEasingCurve &curve,
                                      std::function<void()> completion) {
    QList<Track> tracks;
    for (const Step &step : steps) {
        if (!step.window)
            continue;
        tracks.append({step.window, QRectF(step.window->geometry()), step.toFrame,
                       step.window->windowOpacity(), step.toOpacity});
    }
    auto *animation = new WindowAnimation(std::move(tracks), std::move(completion));
    animation->animation_ = new QVariantAnimation(animation);
    animation->animation_->setStartValue(0.0);
    animation->animation_->setEndValue(1.0);
    animation->animation_->setDuration(std::max(1, durationMs));
    animation->animation_->setEasingCurve(curve);
    connect(animation->animation_, &QVariantAnimation::valueChanged, animation,
            [animation](const QVariant &value) { animation->apply(value.toDouble()); });
    connect(animation->animation_, &QVariantAnimation::finished, animation, &WindowAnimation::finish);
    // The watchdog may come due after the animation has finished and been deleted, hence the
    // guarded pointer and the check of the flag.
    QPointer<WindowAnimation> guard(animation);
    MenuBarEnvironment::shared().after(durationMs + GhostGeometry::watchdogSlackMs, animation, [guard] {
        if (guard && !guard->finished_)
            guard->finish();
    });
    animation->animation_->start();
    return animation;
}

void WindowAnimation::apply(double progress) {
    for (const Track &track : tracks_) {
        if (!track.window)
            continue;
        if (track.toFrame)
            track.window->setGeometry(
                GhostGeometry::interpolate(track.fromFrame, *track.toFrame, progress).toRect());
        // From 1 to 0 at progress 0.25 this gives 0.75; a step without a target opacity leaves the
        // window's own alone.
        if (track.toOpacity)
            track.window->setWindowOpacity(track.fromOpacity +
                                           (*track.toOpacity - track.fromOpacity) * progress);
    }
}

void WindowAnimation::finish() {
    if (finished_)
        return;
    // Set before stop(), so that a finished signal sent from there, or a further finish() call
    // made by the completion, does nothing.
    finished_ = true;
    if (animation_)
        animation_->stop();
    // Curves may overshoot on the way; the end is exact.
    for (const Track &track : tracks_) {
        if (!track.window)
            continue;
        if (track.toFrame)
            track.window->setGeometry(track.toFrame->toRect());
        if (track.toOpacity)
            track.window->setWindowOpacity(*track.toOpacity);
    }
    runningList().removeAll(this);
    // The completion runs last, from a local copy, when this animation is already off the running
    // list; it can start another animation and see only those still under way in running().
    // Deletion waits for the event loop.
    std::function<void()> completion = std::move(completion_);
    deleteLater();
    if (completion)
        completion();
}

void WindowAnimation::stallForTesting() {
    if (animation_) {
        // Signals are blocked before the stop so that no finished signal gets out; the flag stays
        // false, which leaves the ending to the watchdog.
        animation_->blockSignals(true);
        animation_->stop();
    }
}
