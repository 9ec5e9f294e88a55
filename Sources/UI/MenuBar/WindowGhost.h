#pragma once

#include "App/MenuBar/GhostGeometry.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

class GhostWindow;
class QWidget;

// The ghost windows of the animations: snapshots of windows flying between a window and the tray
// icon. Every ghost stays listed in liveGhosts() from its making until it is dismissed.
namespace WindowGhost {

// The tray icon's rectangle on screen; none when the tray does not report it.
std::optional<QRectF> statusItemFrame();
// A picture of the window as drawn; none when it has no area.
std::optional<QPixmap> snapshot(QWidget *window);
// A ghost showing the picture, already on screen at the frame.
GhostWindow *makeGhost(const QPixmap &image, bool aboveMenus, const QRectF &frame, double cornerRadius);
void dismiss(GhostWindow *ghost);
QList<GhostWindow *> liveGhosts();
// Dismisses every ghost (the end of an animation that was cut short).
void dismissAll();

// The genie into the tray icon: 0.38 s to the column while fading to 0.85, then 0.18 s into the
// sliver while fading out, then dismissed. `done` runs at the very end.
void genie(GhostWindow *ghost, const GhostGeometry::GenieFrames &frames, std::function<void()> done = {});

} // namespace WindowGhost
