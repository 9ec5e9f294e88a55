/*
 * Covers the exchange of two real windows with two cross-fading ghosts. morph() takes both
 * pictures, lays the ghosts over the first window, makes the second transparent and only then
 * calls `swap`. One animation drives both ghosts to the overshoot frame, and with a positive
 * overshoot a second one brings the incoming ghost back to the target. When motion is not allowed
 * or a picture is missing, the exchange happens directly within the call.
 */
#include "UI/MenuBar/WindowMorph.h"

#include "App/MenuBar/GhostGeometry.h"
#include "UI/MenuBar/GhostWindow.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/MenuBar/WindowGhost.h"

#include <QPointer>
#include <QWidget>

namespace WindowMorph {

void morph(QWidget *from, QWidget *to, bool animated, double cornerRadius, int durationMs, double overshoot,
           const std::function<void(QWidget *from)> &swap, const std::function<void()> &completion) {
    // A null `to` gives an empty target that is never used: its snapshot is missing too, so the
    // direct path is taken.
    const QRectF target = to ? QRectF(to->geometry()) : QRectF();
    std::optional<QPixmap> fromImage;
    std::optional<QPixmap> toImage;
    const bool allowed =
        animated && MenuBarEnvironment::shared().animationsAllowedFor(QStringLiteral("window morph"));
    if (allowed) {
        fromImage = WindowGhost::snapshot(from);
        toImage = WindowGhost::snapshot(to);
    }
    if (!allowed || !fromImage || !toImage) {
        if (swap)
            swap(from);
        if (to)
            to->setWindowOpacity(1);
        if (completion)
            completion();
        return;
    }

    // Read before `swap`, which takes this window off the screen.
    const QRectF start(from->geometry());
    QPointer<GhostWindow> ghostA = WindowGhost::makeGhost(*fromImage, false, start, cornerRadius);
    QPointer<GhostWindow> ghostB = WindowGhost::makeGhost(*toImage, false, start, cornerRadius);
    ghostB->setWindowOpacity(0);
    QPointer<QWidget> second(to);
    to->setWindowOpacity(0);
    if (swap)
        swap(from);

    // Shared because std::function copies the lambda; a flag captured by value would be separate
    // in each copy and could not keep the ending to one run.
    auto finished = std::make_shared<bool>(false);
    const auto finish = [ghostA, ghostB, second, completion, finished] {
        if (*finished)
            return;
        *finished = true;
        // The real window turns opaque while the ghosts are still up, and they go last, so there
        // is no moment with neither on screen.
        if (second)
            second->setWindowOpacity(1);
        if (completion)
            completion();
        WindowGhost::dismiss(ghostA);
        WindowGhost::dismiss(ghostB);
    };
    const QRectF overshootFrame = GhostGeometry::overshootRect(start, target, overshoot);
    WindowAnimation::run({{ghostA, overshootFrame, 0.0}, {ghostB, overshootFrame, 1.0}}, durationMs,
                         GhostGeometry::morphCurve(), [ghostB, target, overshoot, finish] {
                             // With no overshoot, or with the incoming ghost already deleted,
                             // there is nothing to settle and the morph ends here.
                             if (overshoot > 0 && ghostB) {
                                 WindowAnimation::run({{ghostB, target, std::nullopt}},
                                                      GhostGeometry::morphSettleMs,
                                                      GhostGeometry::easeInOut(), finish);
                                 return;
                             }
                             finish();
                         });
}

} // namespace WindowMorph
