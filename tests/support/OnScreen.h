#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Every window a test shows (top-level windows, sheets, popovers, bubbles, menus) must lie inside the
// available area of its screen (the work area: the screen less the taskbars), its frame included where
// the platform gives one. A window that runs past the area's edge hides its buttons from a person.
namespace OnScreen {

// Where the window's frame leaves its screen's available area, or an empty text when it lies inside
// (a hidden window, or one that says it leaves the screen on purpose, is inside).
QString escape(const QWidget *window);

// The frame that is checked and the area it must lie in (a full-screen window: its geometry and the
// whole screen).
QRect frame(const QWidget *window);
QRect area(const QWidget *window);

// For the rare test that puts a window off the screen on purpose (to see it brought back, say): the
// watch leaves this one window alone from now on.
void allowOffScreen(QWidget *window);

// Watches every window the test binary shows, for the whole run: a window is checked on the turn of
// the event loop after it was shown, moved or resized (so a window placed in two steps is judged
// where it ends up), and every window still open is checked when each test ends. A window off its
// screen fails the running test, once per window and place.
void watchEveryWindow();

} // namespace OnScreen
