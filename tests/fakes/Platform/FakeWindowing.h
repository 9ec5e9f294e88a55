/*
 * Answers windowing questions from public fields that can be changed between calls, and counts how
 * often the tray icon's place was asked for.
 */
#pragma once

#include "Platform/PlatformWindowing.h"

#include <QHash>

// Windowing whose answers the test sets; keep-on-top requests are recorded per window.
class FakeWindowing : public PlatformWindowing {
public:
    std::optional<QRect> trayIconGeometry() const override {
        ++trayLooks;
        return tray;
    }
    bool canPlaceWindows() const override { return placeable; }
    bool canMakeTranslucent() const override { return translucent; }
    // Only the last request per window is kept; a window never asked about has no entry.
    void setKeepOnTop(QWindow *window, bool on) override { keptOnTop[window] = on; }

    std::optional<QRect> tray;
    bool placeable = true;
    bool translucent = true;
    QHash<QWindow *, bool> keptOnTop;
    mutable int trayLooks = 0;
};
