#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

// The mark of the control that keys act on, for the controls that draw themselves (and for the one
// whose fill is the colour the style marks focus with). Shown, as the style shows its own, once the
// person moves the focus with the keyboard in that window.
namespace FocusRing {

constexpr double width = 2;

bool shows(const QWidget *widget);
// A ring of the given colour just inside `bounds`, its corners rounded by `radius`.
void paint(QPainter &painter, const QRectF &bounds, double radius, const QColor &color);

} // namespace FocusRing
