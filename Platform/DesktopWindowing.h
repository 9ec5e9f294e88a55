#pragma once

#include "Platform/PlatformWindowing.h"

#include <QString>

#include <functional>

// The windowing of the running Qt platform: X11 (xcb) places windows, and fades them where a
// compositing manager runs; Wayland does neither; the offscreen platform of the tests behaves as
// X11 with a compositor. The tray icon's rectangle comes from
// whoever owns the tray icon, through the provider it installs.
class DesktopWindowing : public PlatformWindowing {
public:
    using TrayGeometry = std::function<std::optional<QRect>()>;

    // `platformName` is the running Qt platform's name ("xcb", "wayland", "offscreen"…); the
    // application's own when empty.
    explicit DesktopWindowing(QString platformName = {});

    void setTrayGeometryProvider(TrayGeometry provider) { trayGeometry_ = std::move(provider); }

    std::optional<QRect> trayIconGeometry() const override;
    bool canPlaceWindows() const override;
    bool canMakeTranslucent() const override;
    void setKeepOnTop(QWindow *window, bool on) override;

    // With no platform chosen and an X11 display at hand, chooses xcb, so that a session that
    // offers both X11 and Wayland gives the windows their full behaviour. Call before the
    // application object exists.
    static void preferX11();
    // What preferX11() would choose for these environment values; none leaves the choice to Qt.
    static std::optional<QString> preferredPlatform(const QString &qpaPlatform, const QString &display);

    // Whether a compositing manager runs on the X11 screen the application is on (it owns the
    // screen's _NET_WM_CM_S<n> selection); true when the application is not on X11, where there is
    // no one to ask.
    static bool hasX11Compositor();

private:
    QString platformName() const;

    QString platformName_;
    TrayGeometry trayGeometry_;
};
