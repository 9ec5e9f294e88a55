#pragma once

class QFont;
class QString;
class QWidget;

// Room for a window's title in its title bar. The window manager cuts a title that is wider than the
// window leaves for it ("Can't cha… role now"); a dialog whose content is narrow grows to keep its
// whole title readable.
namespace TitleRoom {

// The width a window needs for its whole title: the title in the title bar's bold face, with room for
// the frame's icon and buttons beside it.
int width(const QString &title, const QFont &font);

// From now on, each time the window is shown it is made at least as wide as its title needs.
void keep(QWidget *window);

// Every dialog and alert of the application, from now on (installed once at start).
void watchDialogs();

} // namespace TitleRoom
