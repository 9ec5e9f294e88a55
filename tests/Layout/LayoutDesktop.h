#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

// The desktop a layout test runs on, as its main started it, and the screens the test lays the
// windows out on there.
namespace LayoutDesktop {

enum class Kind { sway, xwayland, openbox, i3 };

// From KESTRUNE_LAYOUT_DESKTOP ("sway", "xwayland", "openbox", "i3"); sway when unset.
Kind kind();
const char *name(Kind kind);

// A screen of so many pixels at a scale.
struct Screen {
    QSize pixels;
    double scale = 1;
    QString text() const;
};

// The screens the windows are checked on within the run. Native sway changes its output while the
// application runs: every size at every scale (or those KESTRUNE_LAYOUT_SCREENS names, as
// "800x600@1.5 1024x600@1"); an X server keeps the size and scale it started with.
QList<Screen> screens();
// Gives the desktop the screen; false when it does not take it in time.
bool use(const Screen &screen);

// Why the window's frame, title bar included, does not lie inside the part of the screen that panels
// and bars leave free; nothing when it does. Waits, within a limit, for the window to be placed.
std::optional<QString> misplaced(QWidget *window);

} // namespace LayoutDesktop
