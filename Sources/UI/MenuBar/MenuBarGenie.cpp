/*
 * Moves a full window into the tray icon and back by animating a ghost, a picture of the window,
 * while the real one is hidden or fully transparent. An application-wide event filter catches
 * closing windows and hands them to handleWillClose, while stow and showGrowing are called
 * directly. These paths need permission to animate, a snapshot and the icon's frame; without them
 * the window simply hides, closes or is left for the caller to show. showGrowing lists the window
 * in unstowing_ until endUnstow takes it out, which stops a second growth from starting meanwhile.
 */
#include "UI/MenuBar/MenuBarGenie.h"

#include "App/MenuBar/GhostGeometry.h"
#include "UI/MenuBar/GhostWindow.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/MenuBar/WindowGhost.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

namespace {

// Attempts 0 to 9 may each schedule another, which makes ten waits of 200 ms, or 2 s; attempt 10
// hides the window without a genie.
constexpr int stowRetryMs = 200;
constexpr int stowLastAttempt = 9;

// The object name must begin with "main"; popups, tool windows and dialogs are ruled out even when
// their name matches.
bool isFullWindow(const QWidget *window) {
    return window && window->isWindow() && window->objectName().startsWith(QLatin1String("main")) &&
           window->windowType() != Qt::Popup && window->windowType() != Qt::Tool &&
           !qobject_cast<const QDialog *>(window);
}

} // namespace

// The application object must exist before the first call, since it becomes the parent and deletes
// the genie when it goes.
MenuBarGenie &MenuBarGenie::shared() {
    static MenuBarGenie *genie = new MenuBarGenie(qApp);
    return *genie;
}

void MenuBarGenie::install() {
    if (installed_)
        return;
    installed_ = true;
    qApp->installEventFilter(this);
}

// Installed on the application, the filter sees the events of every object, so it tests the type
// first. It returns false in all cases, so the close itself goes on undisturbed.
bool MenuBarGenie::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow())
            handleWillClose(widget);
    }
    return false;
}

// Each retry starts from the top, so a window hidden in the meantime ends the chain, and the
// snapshot is taken afresh.
void MenuBarGenie::stow(QWidget *window, int attempt) {
    if (!window || !window->isVisible())
        return;
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    if (!environment.animationsAllowedFor(QStringLiteral("full window into the tray"))) {
        window->hide();
        return;
    }
    const std::optional<QPixmap> image = WindowGhost::snapshot(window);
    if (!image) {
        window->hide();
        return;
    }
    const std::optional<QRectF> item = WindowGhost::statusItemFrame();
    if (!item) {
        if (attempt > stowLastAttempt) {
            window->hide();
            return;
        }
        // The window may be deleted during the wait; the guarded pointer then turns the retry into
        // nothing.
        QPointer<QWidget> held(window);
        environment.after(stowRetryMs, this, [this, held, attempt] {
            if (held)
                stow(held, attempt + 1);
        });
        return;
    }
    // The snapshot was taken while the window was still visible; from here the ghost stands in for
    // it at the same frame.
    const QRectF frame(window->geometry());
    window->hide();
    GhostWindow *ghost = WindowGhost::makeGhost(*image, false, frame, GhostGeometry::genieCornerRadius);
    WindowGhost::genie(ghost, GhostGeometry::genieFrames(*item, frame));
}

// Only adds the ghost and does not hide the window, as the close under way does that. A window
// that stow has already hidden fails the visibility test and gets no second genie.
void MenuBarGenie::handleWillClose(QWidget *window) {
    if (isTerminating_ || MenuBarEnvironment::shared().reduceMotion() || !window || !window->isVisible())
        return;
    if (qobject_cast<QDialog *>(window) || window->parentWidget())
        return;
    if (!isFullWindow(window))
        return;
    if (!MenuBarEnvironment::shared().animationsAllowed())
        return;
    const std::optional<QRectF> item = WindowGhost::statusItemFrame();
    if (!item)
        return;
    const std::optional<QPixmap> image = WindowGhost::snapshot(window);
    if (!image)
        return;
    const QRectF frame(window->geometry());
    GhostWindow *ghost = WindowGhost::makeGhost(*image, false, frame, GhostGeometry::genieCornerRadius);
    WindowGhost::genie(ghost, GhostGeometry::genieFrames(*item, frame));
}

bool MenuBarGenie::isUnstowing(QWidget *window) const {
    return unstowing_.contains(QPointer<QWidget>(window));
}

bool MenuBarGenie::showGrowing(QWidget *window) {
    if (!window || window->isVisible() || isUnstowing(window) || isTerminating_)
        return false;
    if (!MenuBarEnvironment::shared().animationsAllowed())
        return false;
    const std::optional<QRectF> item = WindowGhost::statusItemFrame();
    if (!item)
        return false;
    unstowing_.append(window);
    // Made transparent before it is shown, so the window does not flash at full size ahead of the
    // ghost.
    window->setWindowOpacity(0);
    window->show();
    window->raise();
    window->activateWindow();
    QPointer<QWidget> held(window);
    const QRectF frame = *item;
    // Waits for a turn of the event loop, so that events posted by showing the window can be
    // handled before the snapshot.
    QTimer::singleShot(0, this, [this, held, frame] {
        if (held)
            unstow(held, frame);
    });
    return true;
}

void MenuBarGenie::endUnstow(QWidget *window) {
    unstowing_.removeAll(QPointer<QWidget>(window));
    // Null entries belong to windows deleted while they were growing.
    unstowing_.removeAll(QPointer<QWidget>());
}

void MenuBarGenie::unstow(QWidget *window, const QRectF &statusItem) {
    if (!window)
        return;
    const std::optional<QPixmap> image = WindowGhost::snapshot(window);
    if (!image) {
        // Without a picture there is no animation to restore the opacity later, so the window must
        // appear now.
        window->setWindowOpacity(1);
        endUnstow(window);
        return;
    }
    const QRectF frame(window->geometry());
    const GhostGeometry::GenieFrames frames = GhostGeometry::genieFrames(statusItem, frame);
    QPointer<GhostWindow> ghost =
        WindowGhost::makeGhost(*image, false, frames.sliver, GhostGeometry::genieCornerRadius);
    ghost->setWindowOpacity(0);
    QPointer<QWidget> held(window);
    // The window becomes opaque before the ghost goes, so there is no moment with neither on
    // screen.
    const auto finish = [this, held, ghost] {
        if (held)
            held->setWindowOpacity(1);
        WindowGhost::dismiss(ghost);
        endUnstow(held);
    };
    // Two legs: from the sliver to the column while fading in to genieSwoopAlpha, then from the
    // column to the window's frame at full opacity. If the ghost is gone after the first leg,
    // finish still runs, or the window would stay invisible.
    WindowAnimation::run({{ghost, frames.column, GhostGeometry::genieSwoopAlpha}},
                         GhostGeometry::unstowFirstMs, GhostGeometry::easeOut(), [ghost, frame, finish] {
                             if (!ghost) {
                                 finish();
                                 return;
                             }
                             WindowAnimation::run({{ghost, frame, 1.0}}, GhostGeometry::unstowSecondMs,
                                                  GhostGeometry::easeInOut(), finish);
                         });
}
