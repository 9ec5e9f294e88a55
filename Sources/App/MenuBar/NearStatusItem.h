#pragma once

#include <QRectF>

#include <optional>

// Whether a dragged window has come close enough to the tray icon to go back into the panel: the
// middle of its top edge within half its width plus the snap distance of the middle of the icon's
// bottom edge, and its top no lower than the snap distance under the icon. Never near without an
// icon on screen.
namespace NearStatusItem {

bool isNear(const QRectF &window, const std::optional<QRectF> &statusItem, double snapDistance);

} // namespace NearStatusItem
