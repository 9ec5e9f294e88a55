#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Which mouse presses in the panel-size window belong to its title strip: the top 34 points, but
// not the outer 5 points (the desktop's resize edges), not the close button with 4 points around
// it, and not the trailing area left to the content's header button. Window coordinates, origin at
// the top-left corner.
namespace TitleStripHitTest {

inline constexpr double stripHeight = 34;
inline constexpr double edge = 5;
inline constexpr double closeButtonMargin = 4;

enum class Outcome { ignore, resetSize, drag };

Outcome hit(const QPointF &point, const QSizeF &window, const std::optional<QRectF> &closeButton,
            int clickCount, double trailingClickWidth);

} // namespace TitleStripHitTest
