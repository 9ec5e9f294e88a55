/*
 * Opens and tucks away the tray icon's panel and flies pictures of windows from one place to
 * another. The panel is reached through hooks in the shared MenuBarEnvironment, and a call finds
 * nothing to do where a hook is unset. At launch flyIn retries until the tray icon has a frame,
 * then hands over to tuckPanelBack, which in turn waits while the pointer rests on the panel. No
 * state is kept here: the count of tries and the time waited travel in the arguments.
 */
#include "UI/MenuBar/PanelFlights.h"

#include "App/MenuBar/GhostGeometry.h"
#include "UI/MenuBar/GhostWindow.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/MenuBar/WindowGhost.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <optional>

namespace PanelFlights {

namespace {

constexpr int flyInRetryMs = 200;
// Counted from attempt 0, the last check comes at attempt 25, after 25 waits of 200 ms, so flyIn
// gives up after 5 s.
constexpr int flyInLastAttempt = 24;
constexpr int tuckRetryMs = 500;
constexpr double tuckMaxWait = 60;
constexpr int tuckRestoreMs = 300;

} // namespace

QWidget *panelWindow() {
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    return environment.panelWindow ? environment.panelWindow() : nullptr;
}

void clickStatusButton() {
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    if (environment.clickStatusButton)
        environment.clickStatusButton();
}

void flight(const QPixmap &image, bool aboveMenus, const QRectF &from, const QRectF &to,
            std::function<void()> completion, QWidget *fadeIn) {
    // The three chained animations outlive this call, so both widgets are held by QPointer and
    // read as null once deleted.
    QPointer<GhostWindow> ghost =
        WindowGhost::makeGhost(image, aboveMenus, from, GhostGeometry::windowCornerRadius);
    QPointer<QWidget> fading(fadeIn);
    const QRectF grown = GhostGeometry::grownAboutCentre(from, GhostGeometry::flightGrowFraction);
    WindowAnimation::run({{ghost, grown}}, GhostGeometry::flightGrowMs, GhostGeometry::easeOut(),
                         [ghost, to, completion, fading] {
                             WindowAnimation::run(
                                 {{ghost, to}}, GhostGeometry::flightMoveMs, GhostGeometry::flightCurve(),
                                 [ghost, completion, fading] {
                                     if (completion)
                                         completion();
                                     // The completion has already run here, so a window it reveals
                                     // is in place while the picture fades.
                                     QList<WindowAnimation::Step> steps{{ghost, std::nullopt, 0.0}};
                                     if (fading)
                                         steps.append({fading, std::nullopt, 1.0});
                                     WindowAnimation::run(steps, GhostGeometry::flightFadeMs,
                                                          GhostGeometry::easeInOut(), [ghost, fading] {
                                                              if (fading)
                                                                  fading->setWindowOpacity(1);
                                                              WindowGhost::dismiss(ghost);
                                                          });
                                 });
                         });
}

void flyIn(int attempt, double holdSeconds) {
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    if (WindowGhost::statusItemFrame() && environment.clickStatusButton) {
        QWidget *panel = panelWindow();
        if (!panel || !panel->isVisible())
            clickStatusButton();
        environment.after(int(std::lround(holdSeconds * 1000)), qApp, [] { tuckPanelBack(0); });
        return;
    }
    if (attempt > flyInLastAttempt)
        return;
    environment.after(flyInRetryMs, qApp, [attempt, holdSeconds] { flyIn(attempt + 1, holdSeconds); });
}

void tuckPanelBack(double waited) {
    QPointer<QWidget> panel = panelWindow();
    // An opacity of 0 marks a panel already on its way out; as the click toggles the panel,
    // another one could open it again.
    if (!panel || !panel->isVisible() || panel->windowOpacity() <= 0)
        return;
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    const QRectF frame(panel->geometry());
    // A margin of 4 on each side counts as the panel. Each recheck adds 0.5 s, so from 0 a resting
    // pointer holds it for 120 rechecks, then it is tucked away all the same.
    if (frame.adjusted(-4, -4, 4, 4).contains(QCursor::pos()) && waited < tuckMaxWait) {
        environment.after(tuckRetryMs, qApp, [waited] { tuckPanelBack(waited + 0.5); });
        return;
    }
    std::optional<QPixmap> image;
    // Taken before the panel turns transparent and is clicked away. Where motion is not wanted the
    // image stays empty and no ghost is made.
    if (!environment.reduceMotion() && environment.animationsAllowed())
        image = WindowGhost::snapshot(panel);
    panel->setWindowOpacity(0);
    clickStatusButton();
    // The opacity comes back after the click has had time to hide the panel, so that its next
    // opening is visible.
    environment.after(tuckRestoreMs, panel, [panel] {
        if (panel)
            panel->setWindowOpacity(1);
    });
    const std::optional<QRectF> item = WindowGhost::statusItemFrame();
    if (image && item) {
        GhostWindow *ghost = WindowGhost::makeGhost(*image, false, frame, GhostGeometry::windowCornerRadius);
        WindowGhost::genie(ghost, GhostGeometry::genieFrames(*item, frame));
    }
}

} // namespace PanelFlights
