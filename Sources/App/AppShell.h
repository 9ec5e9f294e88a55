#pragma once

#include <QString>

class LoginItem;
class UserDefaults;

// What the application shows when it starts and how it presents itself: whether it has a taskbar
// entry, which window (if any) shows at launch, and how a start with nothing but the tray icon
// points at it. These are the decisions and their log lines; the windows carry them out.
namespace AppShell {

enum class StartWindow { full, small, menuBar };

// "full", "small", "menuBar".
QString rawValue(StartWindow window);
// "full-size window", "panel-size window", "tray only".
QString logText(StartWindow window);

// "startWindow" when it holds one of the three values; else "showWindowAtLaunch" true gives the
// full window, false or absent the tray icon only.
StartWindow currentStartWindow(const UserDefaults &defaults);
// The older Boolean setting; a stored value of another type reads false.
bool showWindowAtLaunch(const UserDefaults &defaults);
// "showInDock"; absent or not a Boolean is false (tray icon only).
bool showsDockIcon(const UserDefaults &defaults);
// "taskbar entry on" / "taskbar entry off (tray only)", with " — the default, never changed" when no
// "showInDock" value is stored.
QString dockIconLine(bool show, const UserDefaults &defaults);
// "status bubble", "panel peek 1.2 s", "no announcement" or "pulse icon" for "hiddenStartStyle".
QString hiddenStartStyleText(const UserDefaults &defaults);

// A new computer: the panel-size start window unless one was chosen, open at login on, one log line.
void applyFirstStartDefaults(UserDefaults &defaults, LoginItem &loginItem);

// What the start shows.
struct StartDecision {
    enum class Show {
        nothing,
        // The full window after 0.6 s when no window shows by then (the panel-size window while the
        // admin lock is closed).
        fullWindow,
        panelWindow,
        // Tray-only starts and how they point at the tray icon.
        pulse,
        statusBubble,
        panelPeek,
    };
    Show show = Show::nothing;
    QString logLine;
};
// A start by the daily schedule shows nothing; otherwise the start window decides. `locked`: an
// admin password exists and the lock is closed.
StartDecision startDecision(const UserDefaults &defaults, bool scheduleStart, bool locked,
                            bool isRemoteStation);

// The seconds a panel peek holds the panel open.
inline constexpr double panelPeekHoldSeconds = 1.2;
// How long after a full-window start the window is checked for.
inline constexpr int openWindowCheckMs = 600;

} // namespace AppShell
