/*
 * Sorts a mouse press by ruling out one region after another; what is left drags the window, or
 * resets its size on a double click.
 */
#include "App/MenuBar/TitleStripHitTest.h"

namespace TitleStripHitTest {

Outcome hit(const QPointF &point, const QSizeF &window, const std::optional<QRectF> &closeButton,
            int clickCount, double trailingClickWidth) {
    if (!(point.y() < stripHeight))
        return Outcome::ignore;
    if (point.y() < edge || point.x() < edge || point.x() > window.width() - edge)
        return Outcome::ignore;
    if (closeButton &&
        closeButton->adjusted(-closeButtonMargin, -closeButtonMargin, closeButtonMargin, closeButtonMargin)
            .contains(point))
        return Outcome::ignore;
    // With width 340 and a trailing area of 40, x = 301 is ignored and 300 still drags.
    if (point.x() > window.width() - trailingClickWidth)
        return Outcome::ignore;
    return clickCount == 2 ? Outcome::resetSize : Outcome::drag;
}

} // namespace TitleStripHitTest
