#pragma once

#include <QRect>

#include <optional>

class QWindow;

// What the desktop lets the application do with its own top-level windows beyond showing them:
// where the tray icon sits, whether windows go where they are put and can be faded, and keeping a
// window above the others. Where a capability is missing, window code takes its no-animation
// branch (windows swap, show or hide at once). Main thread.
class PlatformWindowing {
public:
    virtual ~PlatformWindowing() = default;

    // The tray icon's rectangle in global coordinates; none when the tray does not report it (a
    // tray that shows icons over D-Bus, or no tray yet).
    virtual std::optional<QRect> trayIconGeometry() const = 0;
    // Top-level windows are placed where asked (X11 yes, Wayland no).
    virtual bool canPlaceWindows() const = 0;
    // Top-level windows can be translucent and change their opacity.
    virtual bool canMakeTranslucent() const = 0;
    // Keeps the window above other applications' windows, or lets it be stacked as any other.
    virtual void setKeepOnTop(QWindow *window, bool on) = 0;

    // Every capability that the animations need.
    bool canAnimateWindows() const { return canPlaceWindows() && canMakeTranslucent(); }
};
