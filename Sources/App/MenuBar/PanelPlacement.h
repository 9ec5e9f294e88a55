#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the tray icon's panel opens: centred under the icon where the tray reports its place, else
// under the click, else at the top-right corner of the primary screen's free area; above the icon
// instead when it does not fit below (a tray at the bottom of the screen), and always inside the
// free area of the screen it opens on. Global coordinates, y downwards.
namespace PanelPlacement {

inline constexpr double gap = 4;

// `availableAreas`: the screens' free areas in the system's order, the primary one first.
QPointF topLeft(const QSizeF &size, const std::optional<QRectF> &icon, const std::optional<QPointF> &click,
                const QList<QRectF> &availableAreas);

} // namespace PanelPlacement
