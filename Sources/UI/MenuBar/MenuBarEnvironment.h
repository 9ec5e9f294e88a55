#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class DelayedCalls;
class FileRevealer;
class MotionPreference;
class PlatformWindowing;
class QWidget;
class UserDefaults;
class UserNotifier;

// What the menu-bar windows need of the rest of the application: the platform's windowing and
// motion preference, the application's defaults, timers, notifications, and the hooks into the
// application shell (the full window, the tray icon's panel, quitting). One per process, installed
// at start-up; tests install one of fakes. Main thread.
struct MenuBarEnvironment {
    std::shared_ptr<PlatformWindowing> windowing;
    std::shared_ptr<MotionPreference> motion;
    // The application's own domain: "popOutWindow.*", "windowSize.admin", "showHundredths".
    std::shared_ptr<UserDefaults> defaults;
    // Delayed steps, retries and the animations' watchdogs; Qt timers when null.
    std::shared_ptr<DelayedCalls> delays;
    // The launch beacon's stand-in where windows cannot be placed; none posts nothing.
    std::shared_ptr<UserNotifier> notifier;
    // The system clock when null; "now" of the day words.
    std::shared_ptr<Clock> clock;
    // Shows a sending station's folder in the file manager.
    std::shared_ptr<FileRevealer> revealer;

    // The full window; built first when `create` is true. Null when there is none.
    std::function<QWidget *(bool create)> mainWindow;
    // Brings the full window forward (the panel-size window while the admin lock is closed).
    std::function<void()> showFullWindow;
    // Notes that the full window was asked for when it grows out of the panel-size window instead of
    // through showFullWindow.
    std::function<void()> fullWindowRequested;
    // Ends the application.
    std::function<void()> quit;
    // The content of the menu-bar panel (inPanel) or of the panel-size window for this process's role.
    std::function<QWidget *(bool inPanel, QWidget *parent)> panelContent;
    // The tray icon's panel window (null while it was never made) and a click on the tray icon,
    // which opens the panel when it is closed and closes it when it is open. Without a tray icon
    // the click does nothing.
    std::function<QWidget *()> panelWindow;
    std::function<void()> clickStatusButton;

    static MenuBarEnvironment &shared();
    // Replaces the shared environment (tests put fakes in, and an empty one back).
    static void install(MenuBarEnvironment environment);

    bool reduceMotion() const;
    QDateTime now() const;
    // The view preference "showHundredths".
    bool showHundredths() const;
    // Windows may be animated: motion is not reduced and the desktop places and fades windows.
    bool animationsAllowed() const;
    // Logs (category "app") why `what` happens without animation, when it does.
    bool animationsAllowedFor(const QString &what) const;
    DelayedCalls &delayedCalls() const;
    // After `ms` on the main thread, unless `context` is gone.
    void after(int ms, QObject *context, std::function<void()> action) const;
};
