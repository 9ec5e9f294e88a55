#pragma once

#include <QRect>
#include <QSize>

class QScreen;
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

// The part of the area (logical pixels) whose every window frame, once Qt has turned it into the
// screen's pixels at the given device pixel ratio, still lies inside the area's own device pixels.
QRect insideDevicePixels(const QRect &area, qreal ratio);

// Room a Wayland client leaves for what the compositor does not tell it of: panels and a title bar.
inline constexpr QSize waylandRoom{16, 80};

// Whether the platform lets a client only size its windows, never place them or learn the work area
// (Wayland).
bool sizesOnly();

// Whether the screen is one of a Wayland compositor's, reached on X11 through its Xwayland.
bool underXwayland(const QScreen *screen);

// The available area of the screen the window is on (or the primary screen), or an empty rect; at a
// fractional scale, only what lies inside it in the screen's own pixels (insideDevicePixels). Under
// Wayland, or through Xwayland, where the area is the whole output, less waylandRoom.
QRect availableArea(const QWidget *window);
QRect availableArea(const QScreen *screen);

// Lowers the minimum size of the window and of everything in it, down to what a scroll area holds,
// to at most the limit (the free area less the window's frame): a floor made for a larger screen
// must not push the window's bottom row out of reach on a small one.
void fitMinimum(QWidget *window, const QSize &limit);

// The area a window made smaller to fit is fitted into: a pixel short of the free area each way. A
// window whose frame fills the work area when it is mapped is taken for one too large by some window
// managers (xfwm4), which maximise it and from then on keep it at their size and place.
QRect fittingArea(const QRect &area);

// Whether the window is still to be framed by the window manager (an X11 window with a frame that
// has not been shown yet): its title bar's height is not known.
bool framedLater(const QWidget *window);

// Gives a window that is about to be framed for the first time a size that, with the frame it will
// get (as large as the last one learnt), fits the free area; its minimum gives way as far as needed.
// Size only: its place is the window manager's. A window mapped larger than the work area is
// maximised by some window managers (xfwm4), which then keep it at that size and place, past the
// screen's edges, whatever is asked later.
void fitBeforeFraming(QWidget *window);

// Moves the top-level window now so that its frame lies within its screen's available area; a
// window larger than the area is made smaller first, down to its minimum size.
void keepOnScreen(QWidget *window);

// From now on, every time the window is shown or resized, when it is moved with a frame it did not
// have before (the window manager framing it), and when its screen or that screen's free area
// shrinks or the screen goes away, keepOnScreen runs on it.
void follow(QWidget *window);

} // namespace ScreenFit
