/*
 * Makes, tracks and removes ghost windows, and finds the tray icon's rectangle. makeGhost() enters
 * each ghost in one list shared by the process, and dismiss() takes it out again. The list holds
 * guarded pointers, so a ghost destroyed some other way reads as null and liveGhosts() skips it.
 * genie() chains two animations, the second started by the first one's completion.
 */
#include "UI/MenuBar/WindowGhost.h"

#include "Platform/PlatformWindowing.h"
#include "UI/MenuBar/GhostWindow.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/WindowAnimation.h"

namespace WindowGhost {

namespace {

QList<QPointer<GhostWindow>> &ghosts() {
    static QList<QPointer<GhostWindow>> list;
    return list;
}

} // namespace

std::optional<QRectF> statusItemFrame() {
    const auto &windowing = MenuBarEnvironment::shared().windowing;
    if (!windowing)
        return std::nullopt;
    const std::optional<QRect> rect = windowing->trayIconGeometry();
    if (!rect)
        return std::nullopt;
    return QRectF(*rect);
}

std::optional<QPixmap> snapshot(QWidget *window) {
    if (!window || window->width() <= 0 || window->height() <= 0)
        return std::nullopt;
    const QPixmap image = window->grab();
    if (image.isNull())
        return std::nullopt;
    return image;
}

GhostWindow *makeGhost(const QPixmap &image, bool aboveMenus, const QRectF &frame, double cornerRadius) {
    auto *ghost = new GhostWindow(image, cornerRadius, aboveMenus);
    // Placed before it is shown, with the frame rounded to whole pixels, so the ghost does not
    // first appear elsewhere.
    ghost->setGeometry(frame.toRect());
    ghost->show();
    ghost->raise();
    ghosts().append(ghost);
    return ghost;
}

void dismiss(GhostWindow *ghost) {
    if (!ghost)
        return;
    ghosts().removeAll(QPointer<GhostWindow>(ghost));
    // Hiding takes the ghost off the screen at once, while the deferred deletion keeps the object
    // valid for code still running on it.
    ghost->hide();
    ghost->deleteLater();
}

QList<GhostWindow *> liveGhosts() {
    QList<GhostWindow *> list;
    for (const QPointer<GhostWindow> &ghost : ghosts()) {
        if (ghost)
            list << ghost;
    }
    return list;
}

void dismissAll() {
    // liveGhosts() returns a separate list, so dismiss() can remove entries from the shared one
    // during this loop.
    for (GhostWindow *ghost : liveGhosts())
        dismiss(ghost);
}

void genie(GhostWindow *ghost, const GhostGeometry::GenieFrames &frames, std::function<void()> done) {
    QPointer<GhostWindow> held(ghost);
    WindowAnimation::run({{ghost, frames.column, GhostGeometry::genieSwoopAlpha}},
                         GhostGeometry::genieSwoopMs, GhostGeometry::easeInOut(), [held, frames, done] {
                             // A ghost deleted during the swoop has nothing left to vanish, but
                             // `done` still runs so that the caller is not left waiting.
                             if (!held) {
                                 if (done)
                                     done();
                                 return;
                             }
                             // The first animation has already set its exact end values, so this
                             // one starts at the column and fades from the swoop's opacity to 0.
                             WindowAnimation::run({{held, frames.sliver, 0.0}}, GhostGeometry::genieVanishMs,
                                                  GhostGeometry::easeIn(), [held, done] {
                                                      dismiss(held);
                                                      if (done)
                                                          done();
                                                  });
                         });
}

} // namespace WindowGhost
