#pragma once

#include <QRect>

class QWidget;

// Where a sheet or dialog that changes its size while open stands: inside the free area of its screen
// with its frame (title bar, borders) included. A sheet keeps the corner it had when it grows, so a
// larger step would run past the screen's edge; and the window manager's answer to the new size can
// come after the sheet was moved back inside, naming the old corner again.
namespace SheetPlace {

// The free area of the window's screen less the window's frame: the largest the window itself may
// be. Before the window manager has framed it, the frame is not known and the whole area is given.
QRect roomFor(const QWidget *window);

// From now on, each time the open window changes its size, it is moved inside the free area, and
// moved back whenever the window manager puts it past the area's edge again in the moments after; a
// move of the person's own later on stays where it is.
void follow(QWidget *window);

} // namespace SheetPlace
