/*
 * Builds the application's windows when they are first needed, then shows, hides and places them
 * for the start decision and for tray clicks. The hooks are looked up at each call and, where set,
 * stand in for the shell's own handling, so they must be in place before applyStartDecision() to
 * affect the start. Windows are held in QPointers: one destroyed elsewhere reads as null and is
 * built again on the next request. The taskbar setting reaches the full and panel-size windows
 * both when they are built and when it changes.
 */
#include "UI/App/WindowShell.h"

#include "Admin/AdminLock.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "UI/Common/ScreenFit.h"
#include "UI/MainWindow/MainWindow.h"
#include "UI/Role/MainWindowRoot.h"
#include "UI/Role/PanelRoot.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString kWindowShellCategory = QStringLiteral("app");

void log(const QString &line) {
    Log::shared().info(kWindowShellCategory, line);
}

bool isLocked() {
    return AdminLock::shared().isLocked();
}
} // namespace

WindowShell::WindowShell(const AppRole::LaunchState &state, std::shared_ptr<UserDefaults> defaults,
                         QObject *parent)
    : QObject(parent), state_(state), defaults_(std::move(defaults)) {}

// The windows built here have no parent, so Qt would not delete them along with the shell. One
// that is already gone reads as null, and deleting null does nothing.
WindowShell::~WindowShell() {
    delete panel_.data();
    delete popOut_.data();
    delete main_.data();
}

bool WindowShell::isMainWindow(const QWidget *window) {
    return window && window->isWindow() && window->objectName().startsWith(QLatin1String("main")) &&
           window->windowType() != Qt::Popup;
}

QWidget *WindowShell::mainWindow(bool create) {
    if (!main_ && create && makeMainWindow_) {
        QWidget *window = makeMainWindow_();
        applyTaskbarHint(window);
        main_ = window;
    }
    // Also reached when the factory returned null, so a caller that passes `create` still gets a
    // window.
    if (!main_ && create) {
        auto *window = new MainWindow();
        window->setCentralWidget(new MainWindowRoot(state_, mainContents_, window));
        applyTaskbarHint(window);
        main_ = window;
    }
    return main_;
}

void WindowShell::applyTaskbarHint(QWidget *window) {
    if (!window || !dockIconShown_)
        return;
    // A tool window has no taskbar entry on the common desktops.
    const bool wasVisible = window->isVisible();
    // Changing window flags hides a visible widget, so it has to be shown again afterwards.
    window->setWindowFlag(Qt::Tool, !*dockIconShown_);
    if (wasVisible)
        window->show();
}

// The stored setting starts out empty and so equals neither value: the first call is carried out
// and logged even for `false`, while a repeat of the same value does nothing.
void WindowShell::applyDockIcon(bool show, bool reshowWindows) {
    if (dockIconShown_ == show)
        return;
    QList<QWidget *> visible;
    for (QWidget *window : {main_.data(), popOut_.data()}) {
        if (window && window->isVisible())
            visible << window;
    }
    // Must be set before the loop below, because applyTaskbarHint() reads it.
    dockIconShown_ = show;
    for (QWidget *window : {main_.data(), popOut_.data()})
        applyTaskbarHint(window);
    if (defaults_)
        log(AppShell::dockIconLine(show, *defaults_));
    if (!reshowWindows)
        return;
    QPointer<WindowShell> self(this);
    QList<QPointer<QWidget>> windows(visible.cbegin(), visible.cend());
    // A window may be destroyed during the 100 ms, hence the QPointers. The shell as context
    // object cancels the call if it goes first, and `self` covers its destruction between two
    // windows of the loop.
    QTimer::singleShot(100, this, [self, windows] {
        for (const QPointer<QWidget> &window : windows) {
            if (self && window)
                self->bringForward(window);
        }
    });
}

void WindowShell::bringForward(QWidget *window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowShell::applyStartDecision(const AppShell::StartDecision &decision, bool trayAvailable) {
    log(decision.logLine);
    using Show = AppShell::StartDecision::Show;
    switch (decision.show) {
    case Show::nothing:
        return;
    case Show::fullWindow:
        showFullWindow();
        return;
    case Show::panelWindow:
        popOutOncePlaced(placeWaitSteps);
        return;
    case Show::pulse:
    case Show::statusBubble:
    case Show::panelPeek:
        // The pointers at the tray icon belong to the tray's own windows; without a tray the panel-size
        // window stands in for the tray.
        if (!trayAvailable) {
            log(QStringLiteral("no tray on this desktop — showing the panel-size window instead"));
            popOut();
        }
        return;
    }
}

void WindowShell::showFullWindow() {
    // Noted before the lock is checked, so the wish is kept even when the lock turns this request
    // into the panel-size window.
    fullWindowWanted_ = true;
    if (isLocked()) {
        popOut();
        return;
    }
    QWidget *window = mainWindow(true);
    if (hooks_.reveal && hooks_.reveal(window))
        return;
    bringForward(window);
}

void WindowShell::popOut() {
    if (hooks_.popOut) {
        hooks_.popOut();
        return;
    }
    if (!popOut_) {
        auto *window = new QWidget();
        window->setObjectName(QStringLiteral("popout"));
        window->setWindowTitle(QStringLiteral("Kestrune"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new PanelRoot(state_, false, {}, window));
        window->resize(360, 520);
        applyTaskbarHint(window);
        ScreenFit::follow(window);
        popOut_ = window;
    }
    bringForward(popOut_);
}

// Looks again every 100 ms until the place is known. Starting from 30 steps it waits about 3
// seconds at most, then opens the window anyway; without the hook it opens at once.
void WindowShell::popOutOncePlaced(int stepsLeft) {
    if (stepsLeft > 0 && hooks_.popOutPlaceKnown && !hooks_.popOutPlaceKnown()) {
        QTimer::singleShot(placeWaitStepMs, this, [this, stepsLeft] { popOutOncePlaced(stepsLeft - 1); });
        return;
    }
    popOut();
}

void WindowShell::togglePanel(const QPoint &near) {
    if (hooks_.togglePanel) {
        hooks_.togglePanel(near);
        return;
    }
    if (panel_ && panel_->isVisible()) {
        panel_->hide();
        return;
    }
    if (!panel_) {
        auto *panel = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        panel->setObjectName(QStringLiteral("menuBarPanel"));
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(new PanelRoot(state_, true, {}, panel));
        panel->resize(360, 420);
        panel_ = panel;
    }
    QRect area = ScreenFit::availableArea(QGuiApplication::primaryScreen());
    if (QScreen *screen = QGuiApplication::screenAt(near))
        area = ScreenFit::availableArea(screen);
    // Centres the panel on the click, then keeps it on that screen. With a panel 360 wide and a
    // screen spanning 0 to 1919, a click at x = 1900 gives 1720, which is clamped to 1559. The
    // inner std::max keeps the upper bound from falling below the lower one when the panel is
    // larger than the area, as std::clamp requires.
    QPoint topLeft(near.x() - panel_->width() / 2, near.y());
    if (!area.isEmpty()) {
        topLeft.setX(
            std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - panel_->width())));
        topLeft.setY(
            std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - panel_->height())));
    }
    panel_->move(topLeft);
    panel_->show();
}

bool WindowShell::statusItemClicked() {
    if (QWidget *popOut = popOutWindow(); popOut && popOut->isVisible())
        return false;
    QWidget *window = main_;
    // A fully transparent window counts as hidden, so the click is left to the panel.
    if (!window || !window->isVisible() || window->windowOpacity() <= 0)
        return false;
    // Searches all descendants, so a modal dialog opened from a nested view also keeps the window
    // from being tucked away.
    bool hasSheet = false;
    for (QDialog *dialog : window->findChildren<QDialog *>()) {
        hasSheet = hasSheet || (dialog->isVisible() && dialog->isModal());
    }
    if (hasSheet) {
        bringForward(window);
        log(QStringLiteral("tray click: full window has a sheet open → brought forward"));
        return true;
    }
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && window->isActiveWindow()) {
        if (hooks_.tuck)
            hooks_.tuck(window);
        else
            window->hide();
        // Once this lock is closed, the next showFullWindow() leads to the panel-size window until
        // it is opened again.
        AdminLock::shared().lock(QStringLiteral("window tucked into the tray"));
        log(QStringLiteral("tray click: full window in front → tucked into the tray"));
        return true;
    }
    bringForward(window);
    log(QStringLiteral("tray click: full window behind other windows → brought forward"));
    return true;
}
