/*
 * Puts top-level windows into a frameless full-screen state and restores them afterwards. A table
 * keyed by window holds what is needed to undo this, and having an entry there is what being in
 * kiosk mode means: enter adds it before changing the window, and leave removes it before
 * restoring. A modifier attached to a view finds the view's window through events and calls these
 * two when its on/off value or the window changes. Several steps wait for a later event-loop turn,
 * so they hold guarded pointers and test them again when they run.
 */
#include "QuorUIKit/KioskFullScreen.h"

#include "QuorLog/Log.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

namespace {

class EscapeFilter;

// What leave() needs to undo enter(). Flags, state and geometry are those from before the change.
// The screen connections and the filter hang on qApp and would outlive the window unless released.
struct Saved {
    Qt::WindowFlags flags;
    Qt::WindowStates state;
    QRect geometry;
    QList<QMetaObject::Connection> screenConnections;
    QMetaObject::Connection destroyedConnection;
    EscapeFilter *escapeFilter = nullptr;
};

// Both tables are touched on the main thread only.
QHash<const QWidget *, Saved> &savedByWindow() {
    static QHash<const QWidget *, Saved> table;
    return table;
}

// Windows told to leave the desktop's full screen whose queued entry has not run yet. A further
// enter() for one of them returns instead of queuing a second entry.
QSet<const QWidget *> &pendingExits() {
    static QSet<const QWidget *> table;
    return table;
}

// A null focus widget fails all four casts and so counts as not editing.
bool isEditingText(const QWidget *focus) {
    return qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus) ||
           qobject_cast<const QPlainTextEdit *>(focus) || qobject_cast<const QAbstractSpinBox *>(focus);
}

// Watches the application's key presses for an Escape meant for the kiosk window itself.
class EscapeFilter : public QObject {
public:
    // Owned by the application too, so that one retired just before it quits is not left behind.
    EscapeFilter(QWidget *window, std::function<void()> action, QString category)
        : QObject(qApp), window_(window), action_(std::move(action)), category_(std::move(category)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || !window_)
            return false;
        // A filter on the application also sees events meant for other windows and for objects
        // that aren't widgets. Comparing top-level windows lets the kiosk window's children count
        // and leaves separate dialogs out.
        const auto *target = qobject_cast<QWidget *>(watched);
        if (!target || target->window() != window_)
            return false;
        // A dialog over the window takes its own Escape.
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window_)
            return false;
        // An Escape pressed in a text or number field is left to that field.
        if (isEditingText(window_->focusWidget()))
            return false;
        if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        Log::shared().info(category_, QStringLiteral("kiosk: Esc pressed — leaving"));
        // The action may end kiosk mode, which lets go of this filter and its action: a copy runs.
        if (const std::function<void()> action = action_)
            action();
        // Consumes the press, so neither the widget it was meant for nor its parents receive it.
        return true;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> action_;
    QString category_;
};

// Stops the filter at once; it is deleted from the event loop, since it may be the one running now
// (Escape's action ended kiosk mode).
void retireEscapeFilter(EscapeFilter *filter) {
    if (!filter)
        return;
    qApp->removeEventFilter(filter);
    filter->deleteLater();
}

// The primary screen stands in when the window has none. With no screen at all the result is null,
// which callers have to test for.
QScreen *screenOf(const QWidget *window) {
    QScreen *screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

void refit(QWidget *window) {
    if (QScreen *screen = screenOf(window))
        window->setGeometry(screen->geometry());
}

// Whole values below 1e15 get one decimal, so 1920 becomes "1920.0"; other finite values get 17
// significant digits, enough to read back the same double.
QString number(double v) {
    if (!std::isfinite(v))
        return QString::number(v);
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(v, 'f', 1);
    return QString::number(v, 'g', 17);
}

} // namespace

QString KioskWindowController::describe(const QRectF &r) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
}

// False while a window is still waiting in pendingExits, because its entry is made only when
// enter() runs again.
bool KioskWindowController::isInKiosk(const QWidget *window) {
    return savedByWindow().contains(window);
}

void KioskWindowController::enter(QWidget *window, std::function<void()> onEscape,
                                  const QString &logCategory) {
    if (!window || savedByWindow().contains(window))
        return;
    // Still on its way out of the desktop's full screen: the request waits for that like the first.
    if ((window->windowState() & Qt::WindowFullScreen) || pendingExits().contains(window)) {
        Log::shared().info(logCategory, QStringLiteral("kiosk: leaving native full screen first"));
        if (pendingExits().contains(window))
            return;
        pendingExits().insert(window);
        // The raw pointer serves only as the key to remove, which works even if the window has
        // been deleted; the guarded one tells whether there is still a window to enter.
        const QWidget *key = window;
        QPointer<QWidget> guarded(window);
        window->showNormal();
        // The state change reaches the window manager asynchronously; enter once it has been sent.
        QTimer::singleShot(0, qApp, [key, guarded, onEscape = std::move(onEscape), logCategory]() mutable {
            // Has to come before enter(), which would otherwise find the mark and return.
            pendingExits().remove(key);
            if (guarded)
                enter(guarded, std::move(onEscape), logCategory);
        });
        return;
    }

    // The table receives a copy of this, so the connections, the filter and the old window values
    // must all be stored in it before the insert below.
    Saved saved;
    QPointer<QWidget> guarded(window);
    const auto refitLater = [guarded] {
        if (guarded)
            refit(guarded);
    };
    const auto watchScreen = [&saved, refitLater](QScreen *screen) {
        saved.screenConnections << QObject::connect(screen, &QScreen::geometryChanged, qApp, refitLater);
    };
    saved.screenConnections << QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, refitLater);
    saved.screenConnections << QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, refitLater);
    saved.screenConnections << QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, qApp,
                                                refitLater);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    if (onEscape) {
        saved.escapeFilter = new EscapeFilter(window, std::move(onEscape), logCategory);
        qApp->installEventFilter(saved.escapeFilter);
    }
    // Read before the window is changed, or leave() would restore the kiosk look. Full screen
    // can't be part of this state, since such windows took the branch above.
    saved.flags = window->windowFlags();
    saved.state = window->windowState();
    saved.geometry = window->geometry();
    // A window closed for good while in kiosk mode takes its entry with it.
    const QWidget *key = window;
    // When destroyed is emitted the widget part is already gone, so key is used only for the
    // lookup and never dereferenced.
    saved.destroyedConnection = QObject::connect(window, &QObject::destroyed, qApp, [key] {
        const auto it = savedByWindow().find(key);
        if (it == savedByWindow().end())
            return;
        for (const auto &c : it->screenConnections)
            QObject::disconnect(c);
        retireEscapeFilter(it->escapeFilter);
        savedByWindow().erase(it);
    });
    // Entered before the window is changed, so an enter() reached through the events that follow
    // returns at once.
    savedByWindow().insert(window, saved);

    // Changing the flags hides the window, so showFullScreen() is needed to bring it back as well
    // as to set the state.
    window->setWindowFlags(saved.flags | Qt::FramelessWindowHint);
    QScreen *screen = screenOf(window);
    if (screen)
        window->setGeometry(screen->geometry());
    window->showFullScreen();
    window->raise();
    window->activateWindow();
    Log::shared().info(logCategory, QStringLiteral("kiosk full screen ON — screen ") +
                                        (screen ? describe(screen->geometry()) : QStringLiteral("?")) +
                                        QStringLiteral(" window ") + describe(window->geometry()));
}

void KioskWindowController::leave(QWidget *window, const QString &logCategory) {
    const auto it = savedByWindow().find(window);
    if (!window || it == savedByWindow().end())
        return;
    // Copied, because erasing ends the entry's life. Erasing first also makes a nested leave() do
    // nothing, and with the screen connections cut no refit can override the geometry restored
    // below.
    const Saved saved = *it;
    savedByWindow().erase(it);
    for (const auto &c : saved.screenConnections)
        QObject::disconnect(c);
    QObject::disconnect(saved.destroyedConnection);
    retireEscapeFilter(saved.escapeFilter);
    // This hides the window once more; show() below brings it back after state and geometry are
    // restored.
    window->setWindowFlags(saved.flags);
    window->setWindowState(saved.state);
    window->setGeometry(saved.geometry);
    window->show();
    window->raise();
    window->activateWindow();
    Log::shared().info(logCategory,
                       QStringLiteral("kiosk full screen OFF — window ") + describe(window->geometry()));
}

KioskFullScreenModifier::KioskFullScreenModifier(QWidget *view, bool isOn, std::function<void()> onEscape,
                                                 const QString &logCategory)
    : QObject(view), view_(view), isOn_(isOn), onEscape_(std::move(onEscape)), logCategory_(logCategory) {
    // A view that is already visible sends no Show event, so its window is reported from here, one
    // turn later. A hidden view is picked up by the filter when it is shown.
    view->installEventFilter(this);
    if (view->isVisible())
        QTimer::singleShot(0, this, &KioskFullScreenModifier::reportWindow);
}

KioskFullScreenModifier *KioskFullScreenModifier::kioskFullScreen(QWidget *view, bool isOn,
                                                                  const QString &logCategory) {
    return new KioskFullScreenModifier(view, isOn, {}, logCategory);
}

KioskFullScreenModifier *KioskFullScreenModifier::kioskFullScreen(QWidget *view, bool isPresented,
                                                                  std::function<void(bool)> setPresented,
                                                                  bool exitOnEscape,
                                                                  const QString &logCategory) {
    // The handler needs the modifier itself and so is set after construction. That is early
    // enough: the constructor only queues its report, so enter() can't have run yet.
    auto *modifier = new KioskFullScreenModifier(view, isPresented, {}, logCategory);
    if (exitOnEscape) {
        QPointer<KioskFullScreenModifier> guarded(modifier);
        modifier->onEscape_ = [guarded, setPresented = std::move(setPresented)] {
            // The owner's callback may delete the view and the modifier with it, hence the guard.
            // If it has already called setOn(false), the call below finds no change and returns.
            if (setPresented)
                setPresented(false);
            if (guarded)
                guarded->setOn(false);
        };
    }
    return modifier;
}

KioskFullScreenModifier::~KioskFullScreenModifier() {
    // The view is going away: its window leaves kiosk mode a moment later.
    scheduleDeferredLeave();
}

void KioskFullScreenModifier::setOn(bool on) {
    if (on == isOn_)
        return;
    isOn_ = on;
    // Without a known window only the value is kept; windowChanged applies it once the window is
    // found.
    if (!window_)
        return;
    if (on)
        KioskWindowController::enter(window_, onEscape_, logCategory_);
    else
        KioskWindowController::leave(window_, logCategory_);
}

bool KioskFullScreenModifier::eventFilter(QObject *watched, QEvent *event) {
    if (watched == view_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::ParentChange:
            // The window is known one event-loop turn after the view has moved into it.
            QTimer::singleShot(0, this, &KioskFullScreenModifier::reportWindow);
            break;
        case QEvent::Hide:
            scheduleDeferredLeave();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void KioskFullScreenModifier::reportWindow() {
    // The view may have been hidden or deleted since this report was queued.
    if (!view_ || !view_->isVisible())
        return;
    windowChanged(view_->window());
}

void KioskFullScreenModifier::windowChanged(QWidget *window) {
    if (window == window_)
        return;
    // Nothing is done to the previous window here: moving a visible view hides it first, and that
    // Hide has queued a check which remembers the old window.
    window_ = window;
    if (!window)
        return;
    // Kiosk mode belongs to the window, not to a modifier, so one that is off ends it even if
    // another began it.
    if (isOn_)
        KioskWindowController::enter(window, onEscape_, logCategory_);
    else
        KioskWindowController::leave(window, logCategory_);
}

// Waits 300 ms because moving a view or changing its window's flags also hides it for a moment.
// The timer captures no modifier, which may be in its destructor, and has the window as its
// context, so it lapses if the window is deleted.
void KioskFullScreenModifier::scheduleDeferredLeave() {
    QPointer<QWidget> window = window_;
    if (!window)
        return;
    QPointer<QWidget> view = view_;
    const QString category = logCategory_;
    QTimer::singleShot(300, window, [window, view, category] {
        if (!window)
            return;
        // Still in the same window (hidden and shown again, or rebuilt): it stays.
        if (view && view->window() == window)
            return;
        KioskWindowController::leave(window, category);
    });
}
