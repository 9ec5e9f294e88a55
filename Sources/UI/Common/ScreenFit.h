#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Keeping top-level windows on the screen they are on. A window or sheet that grows in place (a
// sheet's larger step, a panel whose content grows) would otherwise push its buttons past the
// screen's edge, where nobody can reach them.
namespace ScreenFit {

// The frame moved by the least amount that puts it inside the area; a frame larger than the area
// keeps its size and is aligned to the area's top-left corner, where its title and first
// controls are.
QRect keptWithin(const QRect &frame, const QRect &area);

// The wanted size, no larger than the area (and never below the minimum).
QSize boundedSize(const QSize &wanted, const QSize &minimum, const QRect &area);

// The available area of the screen the window is on (or the primary screen), or an empty rect.
QRect availableArea(const QWidget *window);

// Lowers the minimum size of the window and of everything in it, down to what a scroll area holds,
// to at most the limit (the free area less the window's frame): a floor made for a larger screen
// must not push the window's bottom row out of reach on a small one.
void fitMinimum(QWidget *window, const QSize &limit);

// Moves the top-level window now so that its frame lies within its screen's available area; a
// window larger than the area is made smaller first, down to its minimum size.
void keepOnScreen(QWidget *window);

// From now on, every time the window is shown or resized, when it is moved with a frame it did not
// have before (the window manager framing it), and when its screen or that screen's free area
// shrinks or the screen goes away, keepOnScreen runs on it.
void follow(QWidget *window);

} // namespace ScreenFit
